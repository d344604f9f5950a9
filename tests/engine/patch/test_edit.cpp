// Patch edit executor and change map.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

constexpr uint8_t OSC = METAPATCH_SECTION_OSC;
constexpr uint8_t FX = METAPATCH_SECTION_FX;
constexpr uint8_t MOD = METAPATCH_SECTION_MOD;
constexpr uint8_t MAP = METAPATCH_SECTION_MAPPINGS;
constexpr uint8_t GEN = METAPATCH_SECTION_GENERAL;

constexpr uint8_t kSine = 34, kTriangle = 35, kSquare = 36, kSaw = 37, kVa = 38;
constexpr uint8_t kLfoSimple = 1, kSmooth = 18;

struct Fixture
{
    metapatch_t image{};
    metapatch_change_map_t map{};

    Fixture()
    {
        metapatch_set_defaults(&image);
        metapatch_change_map_clear(&map);
    }
    uint8_t* slot(uint8_t section, uint8_t n)
    {
        return metapatch_find_slot_bytes(&image, section, n);
    }
    uint8_t* mapping(uint8_t n) { return slot(MAP, n); }
    void set(uint8_t section, uint8_t n, uint8_t k, uint8_t value)
    {
        const metapatch_edit_t edit{METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, n, k, value)};
        metapatch_apply_edit(&image, &edit, &map);
    }
    void run(uint8_t kind, uint8_t section, uint8_t a, uint8_t b)
    {
        const metapatch_edit_t edit{kind, metapatch_edit_slots_argument(section, a, b)};
        metapatch_apply_edit(&image, &edit, &map);
    }
    // Writes a used mapping directly (no executor).
    void aim(uint8_t m, uint8_t source, uint8_t module, uint8_t param, uint8_t sidechain = 0)
    {
        uint8_t* b = mapping(m);
        b[0] = source;
        b[1] = module;
        b[2] = param;
        b[9] = sidechain;
    }
    std::string changed() const
    {
        std::string out;
        for (size_t i = 0; i < 64; ++i)
            if (map.entries[i] != ' ')
                out += std::to_string(i) + ":" +
                       (map.entries[i] == '!' ? std::string("!") : std::to_string(map.entries[i])) + " ";
        return out;
    }
    void clear_map() { metapatch_change_map_clear(&map); }
};

TEST(ChangeMap, PositionsAndMergeRule)
{
    EXPECT_EQ(metapatch_change_map_position(GEN, 5), 5);
    EXPECT_EQ(metapatch_change_map_position(GEN, 6), 6);
    EXPECT_EQ(metapatch_change_map_position(GEN, 7), 7);
    EXPECT_EQ(metapatch_change_map_position(OSC, 2), 10);
    EXPECT_EQ(metapatch_change_map_position(FX, 0), 11);
    EXPECT_EQ(metapatch_change_map_position(MOD, 15), 31);
    EXPECT_EQ(metapatch_change_map_position(MAP, 31), 63);
    EXPECT_EQ(metapatch_change_map_position(OSC, 3), METAPATCH_CHANGE_NO_POSITION);
    EXPECT_EQ(metapatch_change_map_position(5, 0), METAPATCH_CHANGE_NO_POSITION);

    // The published tables: (section, slot) to position and back; they differ
    // from the module numbers only at 5, 6 and 7.
    int positions = 0;
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
        for (uint8_t slot = 0; slot < METAPATCH_MAX_SLOTS; ++slot)
        {
            const uint8_t position = metapatch_change_index_table[section * METAPATCH_MAX_SLOTS + slot];
            EXPECT_EQ(position, metapatch_change_map_position(section, slot));
            if (position == METAPATCH_CHANGE_NO_POSITION)
                continue;
            ++positions;
            EXPECT_EQ(metapatch_change_coords_table[position], metapatch_make_module_coords(section, slot));
        }
    EXPECT_EQ(positions, 64);
    for (uint8_t position = 0; position < 64; ++position)
        EXPECT_EQ(position == 5 || position == 6 || position == 7,
                  metapatch_change_coords_table[position] != metapatch_module_coords_table[position])
            << int(position);

    struct Row
    {
        uint8_t a, b, merged;
    };
    const Row rows[] = {{' ', ' ', ' '}, {' ', 3, 3}, {3, ' ', 3}, {3, 3, 3},   {3, 4, '!'},
                        {'!', ' ', '!'}, {' ', '!', '!'}, {'!', '!', '!'}, {'!', 3, '!'}, {40, 40, '!'}};
    for (const Row& r : rows)
        EXPECT_EQ(metapatch_change_merge(r.a, r.b), r.merged) << int(r.a) << " " << int(r.b);

    metapatch_change_map_t a, b;
    metapatch_change_map_clear(&a);
    metapatch_change_map_clear(&b);
    a.entries[8] = 1;
    b.entries[8] = 2;
    b.entries[9] = 3;
    metapatch_change_map_merge(&a, &b);
    EXPECT_EQ(a.entries[8], '!');
    EXPECT_EQ(a.entries[9], 3);
    EXPECT_EQ(a.entries[10], ' ');
}

TEST(SetParameter, ValuesAreHeldInsideTheirTypes)
{
    Fixture f;
    // Glide type (2 options) holds 1: 127 clamps to the last option, 1, which
    // is stored and marked all the same.
    f.set(GEN, METAPATCH_GENERAL_PATCH, 5, 127);
    EXPECT_EQ(f.image.bytes[5], 1);
    EXPECT_EQ(f.changed(), "0:5 ");
    f.set(GEN, METAPATCH_GENERAL_PATCH, 1, 127); // colour: 9 options
    EXPECT_EQ(f.image.bytes[1], 8);
    f.set(GEN, METAPATCH_GENERAL_ARP, 4, 0); // repeats 1..8
    EXPECT_EQ(f.slot(GEN, METAPATCH_GENERAL_ARP)[4], 1);
    f.set(GEN, METAPATCH_GENERAL_ARP, 4, 200);
    EXPECT_EQ(f.slot(GEN, METAPATCH_GENERAL_ARP)[4], 8);
    f.set(GEN, METAPATCH_GENERAL_PATCH, 0, 255); // 7-bit: at most 127
    EXPECT_EQ(f.image.bytes[0], 127);
}

TEST(SetParameter, ChangeMapMarksOneParameterOrTheWholeSlot)
{
    Fixture f;
    f.set(GEN, METAPATCH_GENERAL_PATCH, 0, 127); // the stored value: nothing happens
    EXPECT_EQ(f.changed(), "");
    f.set(GEN, METAPATCH_GENERAL_PATCH, 2, 70);
    EXPECT_EQ(f.changed(), "0:2 ");
    f.set(GEN, METAPATCH_GENERAL_PATCH, 2, 71);
    EXPECT_EQ(f.changed(), "0:2 ");
    f.set(GEN, METAPATCH_GENERAL_PATCH, 3, 60);
    EXPECT_EQ(f.changed(), "0:! ");

    f.clear_map();
    f.set(GEN, METAPATCH_GENERAL_ARP, 1, 3);
    f.set(GEN, METAPATCH_GENERAL_MACROS, 11, 30);
    f.set(GEN, METAPATCH_GENERAL_MACROS2, 0, 30);
    EXPECT_EQ(f.changed(), "5:1 6:11 7:0 ");

    // Outside the kind, the slot, or a slot without a kind: nothing.
    f.clear_map();
    f.set(OSC, 0, 1, 5);             // empty oscillator: one parameter
    f.set(GEN, 8, 0, 5);             // no general slot 8
    f.slot(FX, 0)[0] = 99;           // names no kind
    f.set(FX, 0, 1, 1);
    f.set(GEN, METAPATCH_GENERAL_PATCH, 8, 5); // beyond Patch's 8 parameters
    EXPECT_EQ(f.changed(), "");
    EXPECT_EQ(f.slot(FX, 0)[1], 0);
}

TEST(SetParameter, KindChangeResetsParametersAndCarriesMappings)
{
    // Sine -> sawtooth: pitch source, semitone and fine keep their values; a
    // mapping to the semitone (list position 1 in both) keeps position 1.
    {
        Fixture f;
        f.set(OSC, 0, 0, kSine);
        f.set(OSC, 0, 1, 2);
        f.set(OSC, 0, 2, 70);
        f.aim(0, 2, 8, 1);
        f.clear_map();
        f.set(OSC, 0, 0, kSaw);
        const uint8_t* osc = f.slot(OSC, 0);
        EXPECT_EQ(osc[0], kSaw);
        EXPECT_EQ(osc[1], 2);
        EXPECT_EQ(osc[2], 70);
        EXPECT_EQ(f.mapping(0)[2], 1);
        EXPECT_EQ(f.changed(), "8:! 32:! ");
    }
    // Empty -> square: every parameter takes the new kind's default.
    {
        Fixture f;
        std::memset(f.slot(OSC, 1) + 1, 9, 19);
        f.set(OSC, 1, 0, kSquare);
        const uint8_t* osc = f.slot(OSC, 1);
        EXPECT_EQ(osc[1], 1);
        EXPECT_EQ(osc[2], 64);
        EXPECT_EQ(osc[3], 64);
        EXPECT_EQ(osc[4], 64);
        EXPECT_EQ(osc[5], 9); // beyond the square's parameters: kept
    }
    // Square -> VA: byte 4 changes type (pulse width -> waveform) and is reset.
    {
        Fixture f;
        f.set(OSC, 0, 0, kSquare);
        f.set(OSC, 0, 4, 10);
        f.set(OSC, 0, 0, kVa);
        EXPECT_EQ(f.slot(OSC, 0)[4], metapatch_osc_kinds[kVa].params[4].default_value);
    }
    // Destination positions. Square: 32, 2, 3, 4. Sine and triangle: 32, 2, 3.
    struct Row
    {
        const char* what;
        uint8_t from, to, position, carried;
    };
    const Row rows[] = {
        {"parameter kept", kSquare, kSine, 2, 2},
        {"parameter gone", kSquare, kSine, 3, METAPATCH_MISSING_DESTINATION},
        {"extra kept", kSquare, kTriangle, 0, 0},
        {"extra gone", kSquare, 0, 0, METAPATCH_MISSING_DESTINATION},
        {"beyond old, inside new", kSine, kSquare, 3, 3},
        {"beyond both", kSine, kSquare, 5, METAPATCH_MISSING_DESTINATION},
        {"vanished stays vanished", kSine, kSquare, 127, METAPATCH_MISSING_DESTINATION},
    };
    for (const Row& r : rows)
    {
        Fixture f;
        f.slot(OSC, 2)[0] = r.from;
        f.aim(5, 3, 10, r.position);
        f.aim(6, 0, 10, r.position); // unused: left alone
        f.set(OSC, 2, 0, r.to);
        EXPECT_EQ(f.mapping(5)[2], r.carried) << r.what;
        EXPECT_EQ(f.mapping(6)[2], r.position) << r.what;
        EXPECT_EQ(f.map.entries[37], '!') << r.what;
        EXPECT_EQ(f.map.entries[38], ' ') << r.what;
    }
    // A slot whose byte names no kind takes no parameter, its kind byte included.
    Fixture f;
    f.slot(OSC, 2)[0] = 99;
    f.set(OSC, 2, 0, kSine);
    EXPECT_EQ(f.slot(OSC, 2)[0], 99);
    EXPECT_EQ(f.changed(), "");
}

TEST(SetParameter, MappingDestinationIsKeptConsistent)
{
    Fixture f;
    f.set(OSC, 0, 0, kSine);
    f.set(MAP, 0, 0, 1);
    f.set(MAP, 0, 1, 8);  // oscillator 1
    f.set(MAP, 0, 2, 60); // beyond the sine's 3 destinations
    EXPECT_EQ(f.mapping(0)[2], 2);
    f.set(MAP, 0, 1, 9); // an empty oscillator slot: no destinations
    EXPECT_EQ(f.mapping(0)[1], 9);
    EXPECT_EQ(f.mapping(0)[2], 0);
    f.set(MAP, 0, 2, 5);
    EXPECT_EQ(f.mapping(0)[2], 0);

    // A module number beyond the patch leaves the mapping at module 0, parameter 0.
    f.set(MAP, 0, 1, 8);
    f.set(MAP, 0, 2, 1);
    f.clear_map();
    f.set(MAP, 0, 1, 70);
    EXPECT_EQ(f.mapping(0)[1], 0);
    EXPECT_EQ(f.mapping(0)[2], 0);
    EXPECT_EQ(f.changed(), "32:! ");

    // The matrix (module 5) has a long list; the Patch (module 0) a short one.
    f.set(MAP, 0, 1, 5);
    f.set(MAP, 0, 2, 64);
    const uint8_t matrix_count = static_cast<uint8_t>(metapatch_general_kinds[METAPATCH_GENERAL_MACROS].destination_count);
    EXPECT_EQ(f.mapping(0)[2], matrix_count - 1);
    f.set(MAP, 0, 1, 0);
    const uint8_t patch_count = static_cast<uint8_t>(metapatch_general_kinds[0].destination_count);
    EXPECT_EQ(f.mapping(0)[2], std::min<uint8_t>(matrix_count - 1, patch_count - 1));
}

TEST(MoveAndSwap, MovingModulatorsRewritesSourcesAndDestinations)
{
    Fixture f;
    f.slot(MOD, 0)[0] = kLfoSimple;
    f.slot(MOD, 1)[0] = kSmooth;
    f.slot(MOD, 1)[1] = METAPATCH_VALUE_SOURCE_MOD1 + 0; // smooths modulator 1
    f.slot(MOD, 2)[0] = kLfoSimple;
    f.slot(MOD, 5)[0] = kSmooth;
    f.slot(MOD, 5)[1] = METAPATCH_VALUE_SOURCE_MOD1 + 2; // smooths modulator 3
    f.aim(0, METAPATCH_VALUE_SOURCE_MOD1 + 0, 0, 0, METAPATCH_VALUE_SOURCE_MOD1 + 2);
    f.aim(1, 2, 16, 0); // aimed at modulator 1's rate
    f.aim(2, 2, 20, 0); // aimed at modulator 5: does not move
    f.run(METAPATCH_EDIT_MOVE, MOD, 0, 2);

    EXPECT_EQ(f.slot(MOD, 2)[0], kLfoSimple);
    EXPECT_EQ(f.slot(MOD, 0)[0], kSmooth);
    EXPECT_EQ(f.slot(MOD, 1)[0], kLfoSimple);
    EXPECT_EQ(f.mapping(0)[0], 14); // modulator 1 is now modulator 3
    EXPECT_EQ(f.mapping(0)[9], 13); // modulator 3 is now modulator 2
    EXPECT_EQ(f.mapping(1)[1], 18);
    EXPECT_EQ(f.mapping(2)[1], 20);
    EXPECT_EQ(f.slot(MOD, 0)[1], 14); // the smooth that moved to slot 1 follows modulator 1
    EXPECT_EQ(f.slot(MOD, 5)[1], 13);
    EXPECT_EQ(f.changed(), "16:! 17:! 18:! 21:1 32:! 33:! ");
}

TEST(MoveAndSwap, SwappingEffectsRewritesOnlyTheirMappings)
{
    Fixture f;
    f.slot(FX, 0)[0] = 34; // reverb
    f.slot(FX, 1)[0] = 10; // vca
    f.slot(MOD, 0)[0] = kSmooth;
    f.slot(MOD, 0)[1] = METAPATCH_VALUE_SOURCE_MOD1 + 1;
    f.aim(0, 2, 11, 1);
    f.aim(1, 13, 12, 0);
    f.aim(2, 2, 13, 0);
    f.run(METAPATCH_EDIT_SWAP, FX, 0, 1);
    EXPECT_EQ(f.slot(FX, 0)[0], 10);
    EXPECT_EQ(f.slot(FX, 1)[0], 34);
    EXPECT_EQ(f.mapping(0)[1], 12);
    EXPECT_EQ(f.mapping(1)[1], 11);
    EXPECT_EQ(f.mapping(1)[0], 13); // a modulator source: not an effect reference
    EXPECT_EQ(f.mapping(2)[1], 13);
    EXPECT_EQ(f.slot(MOD, 0)[1], 13);
    EXPECT_EQ(f.changed(), "11:! 12:! 32:! 33:! ");

    // Swapping modulators exchanges their outputs everywhere.
    f.clear_map();
    f.slot(MOD, 3)[0] = kLfoSimple;
    f.aim(4, 12, 0, 0, 15);
    f.run(METAPATCH_EDIT_SWAP, MOD, 0, 3);
    EXPECT_EQ(f.mapping(4)[0], 15);
    EXPECT_EQ(f.mapping(4)[9], 12);
    EXPECT_EQ(f.slot(MOD, 3)[1], 13); // the smooth, now in slot 4, still reads modulator 2
}

TEST(MoveAndSwap, CommandsThatDoNotApplyChangeNothing)
{
    Fixture f;
    f.slot(OSC, 0)[0] = kSine;
    const metapatch_t before = f.image;
    f.run(METAPATCH_EDIT_MOVE, GEN, 0, 3); // general section: not copyable
    f.run(METAPATCH_EDIT_SWAP, GEN, 0, 3);
    f.run(METAPATCH_EDIT_MOVE, OSC, 1, 1);
    f.run(METAPATCH_EDIT_MOVE, OSC, 0, 3); // outside the section
    f.run(METAPATCH_EDIT_SWAP, FX, 5, 0);
    f.run(METAPATCH_EDIT_MOVE, 7, 0, 1);
    f.run(0, OSC, 0, 1);
    f.run(6, OSC, 0, 1);
    EXPECT_EQ(std::memcmp(&before, &f.image, sizeof(before)), 0);
    EXPECT_EQ(f.changed(), "");
}

TEST(MoveAndSwap, MovingMappingsFollowsMappingDestinations)
{
    Fixture f;
    f.aim(0, 2, 35, 0); // mapping 1 modulates mapping 4's amount
    f.aim(3, 3, 0, 3);
    f.run(METAPATCH_EDIT_MOVE, MAP, 3, 1);
    EXPECT_EQ(f.mapping(1)[0], 3);
    EXPECT_EQ(f.mapping(0)[1], 33);
    EXPECT_EQ(f.changed(), "32:! 33:! 34:! 35:! ");
}

TEST(ReplaceAndReset, WholeImageAndDefaults)
{
    Fixture f;
    metapatch_t other{};
    metapatch_set_defaults(&other);
    other.bytes[METAPATCH_OSC_OFFSET] = kSaw;
    const metapatch_edit_t replace{METAPATCH_EDIT_REPLACE, reinterpret_cast<uintptr_t>(other.bytes)};
    metapatch_apply_edit(&f.image, &replace, &f.map);
    EXPECT_EQ(std::memcmp(&f.image, &other, sizeof(other)), 0);
    for (uint8_t e : f.map.entries)
        EXPECT_EQ(e, '!');

    f.clear_map();
    f.set(GEN, 0, 2, 80);
    f.clear_map();
    const metapatch_edit_t reset{METAPATCH_EDIT_RESET, metapatch_edit_set_argument(GEN, 0, 2, 0)};
    metapatch_apply_edit(&f.image, &reset, &f.map);
    EXPECT_EQ(f.image.bytes[2], 64);
    EXPECT_EQ(f.changed(), "0:2 ");

    // Resetting a kind byte empties the slot.
    f.clear_map();
    const metapatch_edit_t reset_kind{METAPATCH_EDIT_RESET, metapatch_edit_set_argument(OSC, 0, 0, 0)};
    metapatch_apply_edit(&f.image, &reset_kind, &f.map);
    EXPECT_EQ(f.image.bytes[METAPATCH_OSC_OFFSET], 0);
    EXPECT_EQ(f.changed(), "8:! ");
}

TEST(AddMapping, ComposesElevenBytesInTheFirstFreeMapping)
{
    Fixture f;
    f.set(OSC, 1, 0, kSquare);
    f.aim(0, 1, 0, 0);
    // Square's list: 32, 2, 3, 4; pulse width (4) is position 3.
    f.clear_map();
    ASSERT_TRUE(metapatch_add_mapping(&f.image, 4, OSC | (1 << 8) | (4 << 16), 100, &f.map, 12, 90));
    const uint8_t expected[11] = {4, 9, 3, 100, 0, 127, 64, 0, 127, 12, 90};
    EXPECT_EQ(std::memcmp(f.mapping(1), expected, 11), 0);
    EXPECT_EQ(f.changed(), "33:! "); // the caller's map shows the new mapping

    // No sidechain: 0 and 64. An extra destination by its number.
    ASSERT_TRUE(metapatch_add_mapping(&f.image, 5, OSC | (1 << 8) | (32 << 16), 20, nullptr, 0, 90));
    const uint8_t expected2[11] = {5, 9, 0, 20, 0, 127, 64, 0, 127, 0, 64};
    EXPECT_EQ(std::memcmp(f.mapping(2), expected2, 11), 0);

    // A destination the kind does not offer writes nothing.
    const metapatch_t before = f.image;
    f.clear_map();
    EXPECT_TRUE(metapatch_add_mapping(&f.image, 5, OSC | (1 << 8) | (1 << 16), 20, &f.map, 0, 0)); // pitch source
    EXPECT_TRUE(metapatch_add_mapping(&f.image, 5, OSC | (0 << 8) | (2 << 16), 20, &f.map, 0, 0)); // empty slot
    EXPECT_EQ(std::memcmp(&before, &f.image, sizeof(before)), 0);
    EXPECT_EQ(f.changed(), "");

    // All 32 in use: false, nothing changes.
    for (uint8_t m = 0; m < 32; ++m)
        f.mapping(m)[0] = 1;
    const metapatch_t full = f.image;
    EXPECT_FALSE(metapatch_add_mapping(&f.image, 4, OSC | (1 << 8) | (4 << 16), 100, &f.map, 0, 0));
    EXPECT_EQ(std::memcmp(&full, &f.image, sizeof(full)), 0);
}

} // namespace

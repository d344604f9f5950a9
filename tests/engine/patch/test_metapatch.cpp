// Patch image layout, module numbers, defaults, the canonical empty patch and names.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// General slot defaults (16 bytes each; unused bytes 0) and the mapping defaults.
const uint8_t general_defaults[8][16] = {
    {127, 0, 64, 64, 0, 1, 0, 0},                     // Patch
    {0, 0, 127, 0, 0, 0, 1, 0, 127, 127, 64, 0},       // Velocity envelope
    {127, 127, 127, 0, 127, 127, 64, 0},               // Mix (Main bus)
    {127, 127, 127, 0, 0, 0, 64, 0},                   // Mix (Aux bus)
    {0, 13, 32, 38, 64, 64},                           // Reverb
    {0, 6, 32, 64, 1, 76, 64, 0},                      // Arpeggiator
    {0},                                               // Matrix
    {0},                                               // Matrix (alt.)
};
// Each of the 32 mapping slots is 11 bytes long and gets this same default row; the slots start at
// 608, so they end at 608 + 32 * 11 = 960.
const uint8_t mapping_defaults[11] = {0, 0, 0, 127, 0, 127, 64, 0, 127, 0, 64};

// The image metapatch_set_defaults must make of an all-zero image.
metapatch_t defaults_from_zero()
{
    // The zero image matters: oscillator, effect and modulator bytes (128 to 607) stay 0, and an
    // empty kind leaves them untouched by the defaults.
    metapatch_t image{};
    // General slot s covers bytes 16 * s to 16 * s + 15, so the eight slots fill 0 to 127 exactly.
    // The zero tail of each row is copied too.
    for (int slot = 0; slot < 8; ++slot)
        std::memcpy(image.bytes + 16 * slot, general_defaults[slot], 16);
    for (int m = 0; m < 32; ++m)
        std::memcpy(image.bytes + 608 + 11 * m, mapping_defaults, 11);
    return image;
}

// Reads at most 17 bytes and stops at the first zero, so a field with no terminator gives a
// 17-character string instead of running past the field.
std::string name_of(const uint8_t* field)
{
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), 17));
}
} // namespace

// Each section must start where the previous one ends: 128 + 3 * 20 = 188, 188 + 5 * 20 = 288, 288
// + 16 * 20 = 608 and 608 + 32 * 11 = 960, which must equal METAPATCH_IMAGE_SIZE.
TEST(MetapatchLayout, SectionsTileTheImage)
{
    struct Row
    {
        const char* id;
        const char* label;
        uint16_t offset;
        uint8_t slots, bytes, kinds, typed, copyable;
    };
    const Row rows[] = {
        {"general", "General", 0, 8, 16, 8, 0, 0},   {"osc", "Oscillators", 128, 3, 20, 61, 1, 1},
        {"fx", "Effects", 188, 5, 20, 36, 1, 1},     {"mod", "Modulators", 288, 16, 20, 48, 1, 1},
        {"mappings", "Mappings", 608, 32, 11, 1, 0, 1},
    };
    size_t end = 0;
    // The rows are in section order and are matched to the family table by index, one row for each
    // section.
    for (uint8_t s = 0; s < METAPATCH_SECTION_COUNT; ++s)
    {
        const Row& r = rows[s];
        const metapatch_family_t& f = metapatch_families[s];
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(f.id, r.id);
        EXPECT_STREQ(f.label, r.label);
        EXPECT_EQ(metapatch_section_offsets[s], r.offset);
        EXPECT_EQ(metapatch_get_section_offset(s), r.offset);
        EXPECT_EQ(f.slot_count, r.slots);
        EXPECT_EQ(f.bytes_per_slot, r.bytes);
        EXPECT_EQ(f.kind_count, r.kinds);
        EXPECT_EQ(f.has_type_byte, r.typed);
        EXPECT_EQ(f.copyable, r.copyable);
        EXPECT_EQ(metapatch_section_offsets[s], end) << "sections follow each other";
        // end becomes the offset the next section must start at, and after the last section it is
        // the image size.
        end = metapatch_section_offsets[s] + f.slot_count * f.bytes_per_slot;
    }
    EXPECT_EQ(end, METAPATCH_IMAGE_SIZE);
    // The mapping family points at a single shared kind descriptor, while the general family
    // points at its kinds array.
    EXPECT_EQ(metapatch_families[4].kinds, &metapatch_mapping_kind);
    EXPECT_EQ(metapatch_families[0].kinds, metapatch_general_kinds);
}

// Module numbers run through the sections in order: 0-7 general, 8-10 oscillators, 11-15 effects,
// 16-31 modulators, 32-63 mappings. General slots 5, 6 and 7 are permuted, so module 5 is slot 6,
// module 6 is slot 7 and module 7 is slot 5.
TEST(MetapatchModuleNumbers, TablesGoBothWays)
{
    struct Row
    {
        uint8_t module, section, slot;
    };
    const Row rows[] = {{0, 0, 0},  {4, 0, 4},  {5, 0, 6},   {6, 0, 7},   {7, 0, 5},  {8, 1, 0},  {10, 1, 2},
                        {11, 2, 0}, {15, 2, 4}, {16, 3, 0},  {31, 3, 15}, {32, 4, 0}, {63, 4, 31}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(int(r.module));
        EXPECT_EQ(metapatch_module_coords_table[r.module], metapatch_make_module_coords(r.section, r.slot));
        // The reverse table is a 5 x 32 grid indexed by section * 32 + slot, whatever each
        // section's real slot count is.
        EXPECT_EQ(metapatch_module_index_table[r.section * 32 + r.slot], r.module);
        EXPECT_EQ(metapatch_module_index(r.section, r.slot), r.module);
    }

    // Every module number names a distinct slot that maps back to it; all other cells are 0.
    std::vector<bool> named(5 * 32, false);
    // 8 + 3 + 5 + 16 + 32 = 64, so the 64 module numbers must claim every real slot exactly once.
    for (uint8_t m = 0; m < 64; ++m)
    {
        const metapatch_module_coords_t c = metapatch_module_coords(m);
        const uint8_t section = metapatch_coords_section(c), slot = metapatch_coords_slot(c);
        ASSERT_LT(section, METAPATCH_SECTION_COUNT);
        ASSERT_LT(slot, metapatch_families[section].slot_count);
        EXPECT_FALSE(named[section * 32 + slot]);
        named[section * 32 + slot] = true;
        EXPECT_EQ(metapatch_module_index_table[section * 32 + slot], m);
    }
    // Unclaimed grid cells hold 0, which is also module 0, so only metapatch_module_index can
    // report that no module is there.
    for (size_t cell = 0; cell < named.size(); ++cell)
    {
        if (!named[cell])
        {
            EXPECT_EQ(metapatch_module_index_table[cell], 0) << "cell " << cell;
        }
    }

    // Slot 8 is past the general section's 8 slots, slot 3 is past the 3 oscillators, and section
    // 5 is past the last section.
    EXPECT_EQ(metapatch_module_index(0, 8), METAPATCH_NO_MODULE);
    EXPECT_EQ(metapatch_module_index(1, 3), METAPATCH_NO_MODULE);
    EXPECT_EQ(metapatch_module_index(5, 0), METAPATCH_NO_MODULE);
    EXPECT_EQ(metapatch_module_coords(64), 0xFFFF);
}

TEST(MetapatchDefaults, ZeroImageGetsEveryKindsDefaults)
{
    metapatch_t image{};
    metapatch_set_defaults(&image);
    const metapatch_t expected = defaults_from_zero();
    // The bytes are compared one at a time so that a failure names the offset that differs.
    for (size_t i = 0; i < METAPATCH_IMAGE_SIZE; ++i)
        EXPECT_EQ(image.bytes[i], expected.bytes[i]) << "byte " << i;
}

TEST(MetapatchDefaults, OnlyKindBytesChangeInTypedSlots)
{
    metapatch_t image;
    for (size_t i = 0; i < METAPATCH_IMAGE_SIZE; ++i)
        image.bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0x7F);
    image.bytes[128] = 34;  // oscillator 1: sine
    image.bytes[148] = 37;  // oscillator 2: sawtooth
    image.bytes[168] = 0;   // oscillator 3: empty
    image.bytes[188] = 100; // effect 1: no such kind
    image.bytes[288] = 1;   // modulator 1: simple LFO
    const metapatch_t before = image;

    metapatch_set_defaults(&image);

    for (size_t osc = 0; osc < 3; ++osc)
    {
        const size_t at = 128 + 20 * osc;
        // For a recognised oscillator kind, including empty, only the first byte of the slot
        // changes (to 0). Its other 19 bytes keep the pattern.
        EXPECT_EQ(image.bytes[at], 0) << "oscillator " << osc;
        for (size_t b = 1; b < 20; ++b)
            EXPECT_EQ(image.bytes[at + b], before.bytes[at + b]) << "oscillator " << osc << " byte " << b;
    }
    // Kind 100 is not recognised, so the whole effect slot, kind byte included, must come back
    // unchanged.
    for (size_t b = 0; b < 20; ++b)
        EXPECT_EQ(image.bytes[188 + b], before.bytes[188 + b]) << "effect slot with an unknown kind is untouched";
    EXPECT_EQ(image.bytes[288], 0);
    for (size_t b = 1; b < 20; ++b)
        EXPECT_EQ(image.bytes[288 + b], before.bytes[288 + b]);

    // General slots: their parameters take the defaults, the unused bytes stay.
    const uint8_t used_bytes[8] = {8, 12, 8, 8, 6, 8, 15, 14};
    for (size_t slot = 0; slot < 8; ++slot)
        for (size_t b = 0; b < 16; ++b)
        {
            const size_t at = 16 * slot + b;
            // Only the leading parameter bytes are reset. In the reverb slot (6 used bytes), byte
            // 16 * 4 + 6 = 70 keeps its pattern value of 109.
            EXPECT_EQ(image.bytes[at], b < used_bytes[slot] ? general_defaults[slot][b] : before.bytes[at])
                << "general slot " << slot << " byte " << b;
        }
    // Mapping slots have no kind byte, so every one of them is rewritten in full with the mapping
    // defaults.
    for (size_t m = 0; m < 32; ++m)
        EXPECT_EQ(0, std::memcmp(image.bytes + 608 + 11 * m, mapping_defaults, 11)) << "mapping " << m;
}

TEST(MetapatchEmpty, CanonicalEmptyPatchByteForByte)
{
    metapatch_record_t record;
    // Filling with 0xAA first means any byte that metapatch_init_empty leaves unwritten shows up
    // as a mismatch.
    std::memset(&record, 0xAA, sizeof(record));
    metapatch_init_empty(&record);

    // The empty patch is the zero-image defaults plus a sine on oscillator 1 (kind 34 and its
    // first three parameters), modulator 1 set to kind 1 with byte 289 = 64, and the first three
    // mapping slots filled in.
    metapatch_t expected = defaults_from_zero();
    const uint8_t osc1[] = {34, 1, 64, 64};
    std::memcpy(expected.bytes + 128, osc1, sizeof(osc1));
    expected.bytes[288] = 1;
    expected.bytes[289] = 64;
    const uint8_t mappings[3][11] = {
        {1, 0, 0, 127, 0, 127, 64, 0, 127, 0, 64},  // expression -> Patch expression
        {2, 5, 0, 127, 0, 127, 64, 0, 127, 0, 64},  // Control A -> Matrix morph
        {3, 0, 3, 64, 0, 127, 64, 0, 127, 12, 70},  // Control B -> Patch fine, sidechain MOD1
    };
    std::memcpy(expected.bytes + 608, mappings, sizeof(mappings));

    for (size_t i = 0; i < METAPATCH_IMAGE_SIZE; ++i)
        EXPECT_EQ(record.image.bytes[i], expected.bytes[i]) << "byte " << i;
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(name_of(record.name), "(empty)");
    // "(empty)" has seven characters, so bytes 7 up to the field's end must be zero padding.
    for (size_t i = 7; i < METAPATCH_NAME_FIELD; ++i)
        EXPECT_EQ(record.name[i], 0) << "name byte " << i;
    EXPECT_TRUE(metapatch_is_empty(&record));
}

// Record offsets: the image is 0-959, the reserved byte is 960 and the name starts at 961. Mapping
// n's first byte is at 608 + 11 * (n - 1), so mappings 2, 3 and 4 start at 619, 630 and 641.
TEST(MetapatchEmpty, IsEmptyTestsTheDistinguishingBytes)
{
    struct Row
    {
        size_t offset; // record offset
        uint8_t value;
        bool empty;
    };
    const Row rows[] = {
        {961, 'X', false},  // name
        {968, 'x', false},  // "(empty)x"
        {1, 3, false},      // colour
        {128, 37, false},   // oscillator 1 sawtooth
        {148, 34, false},   // oscillator 2 in use
        {188, 7, false},    // effect 1 in use
        {288, 0, true},     // modulator 1 empty
        {288, 2, false},    // modulator 1 another kind
        {308, 1, false},    // modulator 2 in use
        {619, 0, true},     // mapping 2 free
        {619, 3, true},     // mapping 2 from Control B
        {619, 1, false},    // mapping 2 from expression
        {619, 12, false},   // mapping 2 from a modulator
        {641, 1, false},    // mapping 4 in use
        {0, 3, true},       // volume is not tested
        {630, 0, true},     // mapping 3 source is not tested
        {960, 5, true},     // the reserved byte
        {977, 'Z', true},   // past the name's end
    };
    for (const Row& r : rows)
    {
        metapatch_record_t record;
        metapatch_init_empty(&record);
        // The change is written through a raw byte view of the record, which relies on the offsets
        // above.
        reinterpret_cast<uint8_t*>(&record)[r.offset] = r.value;
        EXPECT_EQ(metapatch_is_empty(&record), r.empty) << "byte " << r.offset << " = " << int(r.value);
    }
    // A null record counts as not empty.
    EXPECT_FALSE(metapatch_is_empty(nullptr));
}

TEST(MetapatchName, CopyKeepsUpToSixteenCharacters)
{
    struct Row
    {
        const char* source; // up to 17 bytes of the field; the rest is 0
        uint8_t byte16;     // the field's 17th byte
        const char* copied;
    };
    const Row rows[] = {
        {"", 0, ""},
        {"Pad", 0, "Pad"},
        {"Fifteen chars!!", 0, "Fifteen chars!!"},
        {"Sixteen chars!!!", 0, "Sixteen chars!!!"},
        {"Sixteen chars!!!", 'Q', "Sixteen chars!!!"}, // a stray 17th byte is never copied
    };
    for (const Row& r : rows)
    {
        uint8_t field[17] = {};
        // The source is copied without its terminator. The zero-initialised field provides the
        // padding, and byte 16 is then set on its own.
        std::memcpy(field, r.source, std::strlen(r.source));
        field[16] = r.byte16;
        uint8_t out[17];
        // The output is prefilled with 0xEE so that any byte the copy leaves unwritten fails the
        // zero check below.
        std::memset(out, 0xEE, sizeof(out));
        // The copy returns the number of characters kept, at most 16, even when byte 16 of the
        // field is not zero.
        EXPECT_EQ(metapatch_copy_name(out, field), std::strlen(r.copied));
        EXPECT_EQ(name_of(out), r.copied);
        // Every byte from the end of the copied name through the 17th must be cleared, which shows
        // the copy pads the output.
        for (size_t i = std::strlen(r.copied); i < 17; ++i)
            EXPECT_EQ(out[i], 0) << r.source << " byte " << i;
    }
}

TEST(MetapatchName, GetNameGivesAllSixteenCharactersAndTheColour)
{
    metapatch_record_t record;
    metapatch_init_empty(&record);
    std::memcpy(record.name, "Glass Harmonica!", 16);
    // The colour is taken from image byte 1, the same byte metapatch_is_empty checks.
    record.image.bytes[1] = 6;

    metapatch_name_t out;
    std::memset(&out, 0xEE, sizeof(out));
    metapatch_get_name(&record, &out);
    // STREQ needs a terminator right after the 16 characters, even though the output was prefilled
    // with 0xEE.
    EXPECT_STREQ(out.name, "Glass Harmonica!");
    EXPECT_EQ(out.color, 6);

    // Initialising again resets both the name and the colour byte to 0.
    metapatch_init_empty(&record);
    metapatch_get_name(&record, &out);
    EXPECT_STREQ(out.name, "(empty)");
    EXPECT_EQ(out.color, 0);
}

// Autofill Matrix and its mapping writer, Compactify Patch, Unmap Matrix, and
// the bank-wide commands on the persistent state.
#include "../files/editor_core_fixtures.h"
#include "patch_command_fixtures.h"
#include "editor/commands/OPEBankCommands.h"
#include "editor/commands/OPEPatchCommands.h"
#include "engine/patch/factory_bank.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
uint8_t* slot(metapatch_t& p, uint8_t section, uint8_t s)
{
    return metapatch_find_slot_bytes(&p, section, s);
}

std::vector<uint8_t> mapping(metapatch_t& p, uint8_t k)
{
    return std::vector<uint8_t>(slot(p, MAP, k), slot(p, MAP, k) + 11);
}

void setKind(metapatch_t& p, uint8_t section, uint8_t s, uint8_t kind)
{
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    const metapatch_edit_t e{METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, s, 0, kind)};
    metapatch_apply_edit(&p, &e, &map);
}

metapatch_change_map_t cleared()
{
    metapatch_change_map_t m;
    metapatch_change_map_clear(&m);
    return m;
}

int usedMappings(metapatch_t& p)
{
    int n = 0;
    for (uint8_t k = 0; k < 32; ++k)
        n += slot(p, MAP, k)[0] != 0 ? 1 : 0;
    return n;
}
} // namespace

TEST(AddMatrixMapping, WritesTheMappingAndMarksItsSlot)
{
    metapatch_t p = canonicalImage();
    metapatch_change_map_t changes = cleared();
    // Reverb time (general slot 4, parameter 3): the fourth mapping slot.
    EXPECT_TRUE(addMatrixMapping(p, 32, metapatch_pack_param_coords({G, 4, 3}), 127, changes, 0, 0));
    EXPECT_EQ(mapping(p, 3), mappingTo(32, 4, 2, 127)); // sidechain amount 64 without a sidechain
    EXPECT_EQ(changes.entries[32 + 3], METAPATCH_CHANGE_WHOLE);
    // With a sidechain its amount is kept.
    EXPECT_TRUE(addMatrixMapping(p, 30, metapatch_pack_param_coords({G, 4, 4}), 64, changes, 46, 96));
    EXPECT_EQ(mapping(p, 4), mappingTo(30, 4, 3, 64, 46, 96));

    // A parameter that is no destination, and an empty slot: nothing written, true.
    metapatch_change_map_t none = cleared();
    const metapatch_t before = p;
    EXPECT_TRUE(addMatrixMapping(p, 33, metapatch_pack_param_coords({G, 4, 0}), 127, none, 0, 0));
    EXPECT_TRUE(addMatrixMapping(p, 33, metapatch_pack_param_coords({FX, 3, 2}), 127, none, 0, 0));
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0);
    const metapatch_change_map_t untouched = cleared();
    EXPECT_EQ(std::memcmp(&none, &untouched, sizeof none), 0);

    // All 32 in use: false.
    for (uint8_t k = 0; k < 32; ++k)
        slot(p, MAP, k)[0] = 1;
    EXPECT_FALSE(addMatrixMapping(p, 33, metapatch_pack_param_coords({G, 4, 3}), 127, none, 0, 0));
}

TEST(AutofillMatrix, CanonicalPatchMapsTheReverb)
{
    metapatch_t p = canonicalImage();
    metapatch_change_map_t changes = cleared();
    autofillMatrix(p, changes);
    EXPECT_EQ(mapping(p, 3), mappingTo(32, 4, 2, 127)); // Geometry: reverb time
    EXPECT_EQ(mapping(p, 4), mappingTo(33, 4, 3, 127)); // Material: reverb diffusion
    EXPECT_EQ(mapping(p, 5), mappingTo(34, 4, 4, 0));   // Decay: reverb damping, full negative
    EXPECT_EQ(mapping(p, 6), mappingTo(38, 4, 0, 96));  // Space: reverb send
    EXPECT_EQ(usedMappings(p), 7);
    for (uint8_t k = 3; k < 7; ++k)
        EXPECT_EQ(changes.entries[32 + k], METAPATCH_CHANGE_WHOLE);
    EXPECT_EQ(changes.entries[32 + 7], METAPATCH_CHANGE_NONE);

    // A second fill adds nothing: every macro it would map is in use.
    const metapatch_t once = p;
    metapatch_change_map_t again = cleared();
    autofillMatrix(p, again);
    EXPECT_EQ(std::memcmp(&once, &p, sizeof p), 0);

    // With every mapping slot in use nothing changes.
    metapatch_t full = canonicalImage();
    for (uint8_t k = 0; k < 32; ++k)
        slot(full, MAP, k)[0] = 6;
    const metapatch_t fullBefore = full;
    autofillMatrix(full, again);
    EXPECT_EQ(std::memcmp(&fullBefore, &full, sizeof full), 0);
}

TEST(AutofillMatrix, ExciterResonatorFilterAndDryWetEffects)
{
    // Oscillator 1 a wind (exciter: timbre, color), oscillator 2 a resonator oscillator, effects:
    // a modal resonator, a ladder filter, an EQ, a drive and two chorus-like effects.
    metapatch_t p = canonicalImage();
    setKind(p, OSC, 0, 2);  // wind
    setKind(p, OSC, 1, 13); // modal resonator oscillator: a second source
    setKind(p, FX, 0, 25);  // chorus (dry/wet 1)
    setKind(p, FX, 1, 1);   // modal resonator
    setKind(p, FX, 2, 8);   // ladder filter
    setKind(p, FX, 3, 16);  // cross-fader with drive, byte 4 (dry/wet) 127: its parameter 2
    setKind(p, FX, 4, 26);  // phaser (dry/wet 2)
    // Macro 11 (Space) is already used as a sidechain: it is left alone.
    slot(p, MAP, 2)[9] = 38;
    metapatch_change_map_t changes = cleared();
    autofillMatrix(p, changes);
    const std::vector<std::vector<uint8_t>> expected = {
        mappingTo(28, 8, 1, 127),        // Timbre: wind timbre
        mappingTo(30, 8, 1, 64, 46, 96), // Chaos: wind timbre, randomised
        mappingTo(29, 8, 2, 127),        // Color: wind color
        mappingTo(30, 8, 2, 64, 46, 96), // Chaos on the color too
        mappingTo(31, 12, 5, 127),       // Position: the resonator effect's position
        mappingTo(32, 12, 2, 127),       // Geometry: structure
        mappingTo(33, 12, 3, 127),       // Material: brightness
        mappingTo(34, 12, 4, 0),         // Decay: damping
        mappingTo(35, 13, 2, 127),       // Resonate: the filter's resonance
        mappingTo(36, 14, 0, 127),       // Drive: the cross-fader's gain
        mappingTo(37, 13, 0, 0),         // Body: the filter's dry/wet (no EQ)
        mappingTo(39, 2, 1, 127),        // Source 2: OSC2 level
        mappingTo(40, 11, 1, 127),       // FX 1: the chorus's dry/wet
        mappingTo(41, 15, 1, 127),       // FX 2: the phaser's dry/wet
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(mapping(p, static_cast<uint8_t>(3 + i)), expected[i]) << "mapping " << 3 + i;
    EXPECT_EQ(usedMappings(p), 3 + static_cast<int>(expected.size()));
}

TEST(AutofillMatrix, StopsWhenTheMappingsRunOut)
{
    metapatch_t p = canonicalImage();
    for (uint8_t k = 3; k < 30; ++k)
        slot(p, MAP, k)[0] = 6; // two slots left
    metapatch_change_map_t changes = cleared();
    autofillMatrix(p, changes);
    EXPECT_EQ(mapping(p, 30), mappingTo(32, 4, 2, 127));
    EXPECT_EQ(mapping(p, 31), mappingTo(33, 4, 3, 127));
}

TEST(CompactifyPatch, MovesUsedSlotsForwardAndReferencesFollow)
{
    metapatch_t p = canonicalImage();
    setKind(p, FX, 1, 7);  // filter in effect 2
    setKind(p, FX, 3, 25); // chorus in effect 4
    setKind(p, MOD, 4, 5); // envelope in modulator 5
    ASSERT_TRUE(metapatch_add_mapping(&p, 16, metapatch_pack_param_coords({FX, 3, 4}), 100, nullptr, 0, 64)); // mod 5 -> chorus time
    slot(p, MAP, 10)[0] = 2; // a used mapping further down
    slot(p, MAP, 10)[1] = 0;
    metapatch_change_map_t changes = cleared();
    compactifyPatch(p, changes);

    EXPECT_EQ(slot(p, FX, 0)[0], 7);
    EXPECT_EQ(slot(p, FX, 1)[0], 25);
    for (uint8_t fx = 2; fx < 5; ++fx)
        EXPECT_EQ(slot(p, FX, fx)[0], 0);
    EXPECT_EQ(slot(p, MOD, 0)[0], 1);
    EXPECT_EQ(slot(p, MOD, 1)[0], 5);
    // The mapping follows both: its source is now modulator 2, its destination effect 2.
    EXPECT_EQ(slot(p, MAP, 3)[0], 13);
    EXPECT_EQ(slot(p, MAP, 3)[1], 12);
    EXPECT_EQ(slot(p, MAP, 4)[0], 2); // mapping 11 moved up to mapping 5
    EXPECT_EQ(usedMappings(p), 5);
    EXPECT_EQ(changes.entries[11], METAPATCH_CHANGE_WHOLE);

    // A patch without holes, and slots whose kind names nothing, are left as they are.
    const metapatch_t compact = p;
    compactifyPatch(p, changes);
    EXPECT_EQ(std::memcmp(&compact, &p, sizeof p), 0);
    metapatch_t odd = canonicalImage();
    slot(odd, FX, 2)[0] = 40; // outside the effect kinds
    const metapatch_t oddBefore = odd;
    compactifyPatch(odd, changes);
    EXPECT_EQ(std::memcmp(&oddBefore, &odd, sizeof odd), 0);
}

TEST(UnmapMatrix, FreesEveryMappingInvolvingAMacro)
{
    metapatch_t p = canonicalImage();
    const std::vector<std::vector<uint8_t>> rows = {
        mappingTo(2, 0, 0, 127, 30, 90), // Control A with macro 3 as sidechain: freed
        mappingTo(28, 5, 0, 127),        // macro 1 to the matrix morph: freed
        mappingTo(3, 5, 0, 127),         // Control B to the matrix: kept
        mappingTo(41, 0, 2, 64),         // macro 14: freed
        mappingTo(42, 0, 2, 64, 27, 1),  // poly source with modulator 16 as sidechain: kept
    };
    for (size_t i = 0; i < rows.size(); ++i)
        std::copy(rows[i].begin(), rows[i].end(), slot(p, MAP, static_cast<uint8_t>(3 + i)));
    metapatch_change_map_t changes = cleared();
    unmapMatrix(p, changes);
    const bool freed[] = {true, true, false, true, false};
    for (size_t i = 0; i < rows.size(); ++i)
    {
        std::vector<uint8_t> expected = rows[i];
        if (freed[i])
            expected[0] = 0; // the slot is free; its other bytes stay
        EXPECT_EQ(mapping(p, static_cast<uint8_t>(3 + i)), expected) << i;
        EXPECT_EQ(changes.entries[32 + 3 + i], freed[i] ? METAPATCH_CHANGE_WHOLE : METAPATCH_CHANGE_NONE);
    }
    EXPECT_EQ(slot(p, MAP, 1)[0], 2); // the canonical Control A mapping stays
}

TEST(BankCommands, ReplaceAndResetTheBank)
{
    auto state = std::make_unique<OrvaneStateBlock>();
    std::memset(state.get(), 0, sizeof(OrvaneStateBlock));
    for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
        state->bank[i] = randomConsistentPatch(static_cast<uint32_t>(i));
    state->bankIndex = 57;
    state->currentPatch = randomConsistentPatch(999);
    const auto userTunings = state->userTunings[3];

    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    resetBankInState(*state);
    EXPECT_EQ(state->bankIndex, 0u);
    for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
        ASSERT_EQ(std::memcmp(&state->bank[i], &empty, sizeof empty), 0);
    EXPECT_EQ(std::memcmp(&state->currentPatch, &empty, sizeof empty), 0);

    auto factory = std::make_unique<OPEBank>();
    ASSERT_EQ(metapatch_load_factory_bank(factory->data()), 200u);
    state->bankIndex = 12;
    resetBankToFactoryInState(*state);
    EXPECT_EQ(state->bankIndex, 0u);
    EXPECT_EQ(std::memcmp(state->bank, factory->data(), sizeof(OPEBank)), 0);
    EXPECT_EQ(std::memcmp(&state->currentPatch, &(*factory)[0], sizeof empty), 0);

    auto imported = std::make_unique<OPEBank>();
    for (uint32_t i = 0; i < imported->size(); ++i)
        (*imported)[i] = randomConsistentPatch(500 + i);
    state->bankIndex = 199;
    replaceBankInState(*state, *imported);
    EXPECT_EQ(state->bankIndex, 0u);
    EXPECT_EQ(std::memcmp(state->bank, imported->data(), sizeof(OPEBank)), 0);
    EXPECT_EQ(std::memcmp(&state->currentPatch, &(*imported)[0], sizeof empty), 0);
    EXPECT_EQ(std::memcmp(&state->userTunings[3], &userTunings, sizeof userTunings), 0);
}

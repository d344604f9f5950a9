// The effect section of the catalogue: kind records, parameter lists and the
// kind-list type fx_type. The expectations are written out independently of
// the catalogue's own tables, so a slip in either shows up here.
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
using catalogue_text::text;
using catalogue_text::words;

// Checks the effect section of the catalogue against tables written out here. One table has a row
// per effect kind with its texts, stable identifier, category, cost and modulation destinations. A
// second lists each kind's parameters by id, value type and default in byte order. Each test walks
// metapatch_fx_kinds by kind index and compares records field by field, with SCOPED_TRACE naming
// the kind and parameter on failure. Further tests check rules no table states: layouts invert
// display positions, flagged parameters are destinations, and fx_type mirrors the kinds in its
// options, stable-id lookup and categories. kNone marks the one kind without a category.
constexpr uint8_t kNone = 255;

// Expected record of one effect kind; kFxKinds is read by position, so the row at index k must
// describe kind k of metapatch_fx_kinds.
struct fx_kind_row_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    // Stable identifier carried in identity byte 3 and used by the stable-id lookup; across the
    // rows each value from 0 to 35 appears exactly once.
    uint8_t stable_id;
    // Index into the category list given above kFxKinds; the none row uses kNone and is absent
    // from every category's member list in the categories test.
    uint8_t category;
    // Both branches are checked: noise_gate has 0 and must have a cost function, while none also
    // has 0 but must not.
    float cost; // 0 where the cost comes from a cost function
    // Parameter bytes the kind offers for modulation, in the catalogue's order. A value at or
    // above METAPATCH_DESTINATION_EXTRA names an extra instead. The FM operator row lists 32,
    // which cannot be a byte of its 12 parameters, so it must fall in that extra range.
    std::vector<uint8_t> destinations;
};

// Index = kind index. Categories: 0 physical modeling, 1 filter, 2 dynamics,
// 3 mix, 4 timbre, 5 cross-modulation, 6 modulation, 7 delay.
const std::vector<fx_kind_row_t> kFxKinds = {
    {"none", "None", "None", "", 0, kNone, 0, {}},
    {"modal_resonator", "Modal resonator", "Modal", "Vibrating structure simulator", 1, 0, 0, {2, 3, 4, 5, 6, 7, 10, 11}},
    {"string_resonator", "String resonator", "String", "Vibrating string", 2, 0, 0, {2, 3, 4, 5, 6, 7, 10, 11}},
    {"snare_drum", "Snare drum", "Snare", "A physical model of a snare drum", 21, 0, 29, {2, 3, 4, 5, 6, 7}},
    {"formant_filter", "Dirty formant filter", "FOFlt", "Old-school FoF-based formant filter", 30, 0, 8.4f, {2, 3, 4, 5}},
    {"comb_filter", "Comb filter", "CmbFlt", "Old-school comb filter", 34, 0, 4, {2, 3, 4, 6, 7}},
    {"filter_bank", "Filter bank", "FltBnk", "A bank of four band-pass filters (BP2 SVF)", 35, 0, 6,
     {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {"filter_svf", "State-variable filter", "SVF", "Two-stage resonant filter", 3, 1, 5.4f, {2, 4, 5, 6}},
    {"filter_ladder", "Ladder filter", "Ladder", "Four-stage resonant filter", 4, 1, 7, {2, 4, 5, 6}},
    {"simple_eq", "Simple EQ", "EQ", "Simple equalizer", 5, 1, 3, {2, 3, 4, 5, 6, 7, 8}},
    {"vca", "VCA", "VCA", "Voltage-controlled amplifier (decreases the level of its input signal)", 17, 2, 0.4f, {2}},
    {"tremolo", "Tremolo", "Treml", "Change the amplitude of the input in a periodic way", 26, 2, 2, {2, 3}},
    {"noise_gate", "Noise gate", "Gate", "Attenuates the input when the signal is below a threshold", 29, 2, 0,
     {2, 4, 5, 6, 7, 8, 9}},
    {"compressor", "Compressor", "Comp", "Compress the input signal", 28, 2, 0, {2, 4, 5, 6, 7, 8, 9}},
    {"booster", "Dynamics booster", "Boost", "Tame or boost the signal by compressing it", 27, 2, 6, {2, 3}},
    {"crossfader", "Cross-fader", "XFader", "Balances between two inputs", 15, 3, 1, {2}},
    {"crossfader_drive", "Cross-fader with drive", "XFadeD", "Cross-fader with drive controls", 16, 3, 0, {2, 3, 4, 5}},
    {"rotary_speaker_stereo", "Rotary speaker (stereo)", "RotryS",
     "Simulation of a stereo rotary speaker (affects both buses)", 24, 3, 5.4f, {2, 3}},
    {"saturating_amplifier", "Amplifier", "AMP", "A saturating amplifier", 18, 4, 0, {2, 3}},
    {"drive", "Overdrive", "Drive", "Saturates without increasing volume", 19, 4, 0, {2, 3}},
    {"bitcrusher", "Bitcrusher", "Crush", "Reduces the resolution of the audio signal", 31, 4, 3.6f, {2, 3, 4}},
    {"crossfolder", "Cross-folder", "XFold", "Wavefolds two inputs together", 11, 5, 0, {2, 3, 4, 5}},
    {"ringmod", "Ring modulator", "RingMod", "Ring-modulates two inputs together", 12, 5, 0, {2, 3, 4, 5}},
    {"xormod", "XOR modulator", "XOR", "XORs two inputs together bit by bit", 13, 5, 0, {2, 3, 4, 5}},
    {"cmpmod", "CMP modulator", "CMP", "Cross-modulates two inputs with digital comparison operators", 14, 5, 0,
     {2, 3, 4, 5}},
    {"chorus", "Chorus", "Chorus", "Thickens the input", 6, 6, 4.2f, {2, 3, 4, 5, 6, 7}},
    {"phaser", "Phaser", "Phaser", "Six-stage phase shifter", 7, 6, 4.6f, {2, 3, 4, 5}},
    {"pitch_shifter", "Pitch-shifter", "PShiftr", "Transposes the input", 8, 6, 11, {2, 3, 4, 5}},
    {"rotary_speaker", "Rotary speaker", "Rotary", "Simulation of a rotary speaker", 25, 6, 5.4f, {2, 3}},
    {"fm_operator", "FM Operator", "FM Op", "An oscillator that can be used to build complex FM structures", 23, 6, 0,
     {32, 2, 3, 4, 6, 7, 8, 9}},
    {"delay", "Delay", "Delay", "Delay line with feedback and damping", 9, 7, 4.4f, {2, 3, 4, 5, 6}},
    {"delay_sync", "Delay (sync)", "Delay.S", "Delay line with feedback and damping (synced to the tempo)", 22, 7, 4.4f,
     {2, 3, 5, 6}},
    {"pingpong_delay", "Ping-pong delay", "PngDly", "Ping-pong stereo delay line (uses both buses)", 32, 7, 7.2f,
     {1, 2, 3, 4, 5, 6}},
    {"pingpong_delay_sync", "Ping-pong delay (sync)", "PingDlS",
     "Ping-pong stereo delay line (uses both buses, synced to the tempo)", 33, 7, 7.2f, {1, 2, 3, 5, 6}},
    {"reverb", "Reverb", "Reverb", "Mono reverberation effect", 10, 7, 13, {2, 3, 4, 5, 6}},
    {"granular_processor", "Granular processor", "Grains",
     "Creates audio textures by combining short segments of the input", 20, 7, 0, {2, 3, 4, 5, 6, 8, 9, 11, 12}},
};

// Compares each kind record with its row: texts, zeroed presentation bytes, cost and cost
// function, identity bytes, destinations and extras.
TEST(CatalogueFx, KindRecordsMatchTheKindTable)
{
    // ASSERT rather than EXPECT, so a table of the wrong length stops the test before either side
    // is indexed past its end.
    ASSERT_EQ(kFxKinds.size(), size_t{METAPATCH_FX_KIND_COUNT});
    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
    {
        SCOPED_TRACE(kFxKinds[k].id);
        const metapatch_module_t& m = metapatch_fx_kinds[k];
        const fx_kind_row_t& e = kFxKinds[k];
        EXPECT_EQ(text(m.id), e.id);
        EXPECT_EQ(text(m.name), e.name);
        EXPECT_EQ(text(m.short_name), e.short_name);
        EXPECT_EQ(text(m.description), e.description);
        // The three presentation bytes are zero for every effect kind.
        EXPECT_EQ(m.presentation[0], 0u);
        EXPECT_EQ(m.presentation[1], 0u);
        EXPECT_EQ(m.presentation[2], 0u);
        // EXPECT_FLOAT_EQ allows for rounding in values such as 8.4f and 5.4f.
        EXPECT_FLOAT_EQ(m.cost, e.cost);
        // A cost of 0 on a kind other than `none` is computed by a cost function.
        EXPECT_EQ(m.cost_function != nullptr, e.cost == 0 && k != 0);
        // Identity is four bytes: section, kind index, a zero, then stable id. For reverb that is
        // the FX section, 34, 0, 10.
        EXPECT_EQ(m.identity[0], METAPATCH_SECTION_FX);
        EXPECT_EQ(m.identity[1], k);
        EXPECT_EQ(m.identity[2], 0);
        EXPECT_EQ(m.identity[3], e.stable_id);
        // ASSERT, because the loop below reads m.destinations up to the expected count.
        ASSERT_EQ(m.destination_count, e.destinations.size());
        // A kind with no destinations, such as none, may leave the pointer null; any other kind
        // must set it.
        EXPECT_TRUE(m.destination_count == 0 || m.destinations != nullptr);
        for (size_t j = 0; j < e.destinations.size(); ++j)
            EXPECT_EQ(m.destinations[j], e.destinations[j]) << "destination " << j;

        // Only the FM operator carries an extra destination: the expression level.
        if (k == 29)
        {
            ASSERT_EQ(m.extra_count, 1u);
            EXPECT_EQ(text(m.extras[0].id), "expression");
            EXPECT_EQ(text(m.extras[0].name), "Expression");
            EXPECT_EQ(text(m.extras[0].short_name), "Expr");
            // Unlike parameters, which the layout test requires to have help text, this extra has
            // a null description.
            EXPECT_EQ(m.extras[0].description, nullptr);
            // Compared by address: the extra must use the shared default type object itself.
            EXPECT_EQ(m.extras[0].type, &metapatch_type_default);
        }
        else
        {
            // Every other kind, none included, has no extras. So only row 29 may list a
            // destination in the extra range.
            EXPECT_EQ(m.extra_count, 0u);
        }
    }
}

// Turns a type id into the address of its catalogue type object. Types are therefore compared by
// identity, and two types with equal ranges still count as different.
#define T(id) &metapatch_type_##id

// Expected parameter list of one kind; the ids, types and defaults are parallel, and position i
// describes byte i of the effect.
struct param_row_t
{
    // The test looks the module up by this field, not by the row's position in kParams.
    uint8_t kind;
    // Passed to words to get the id list; its count must equal the sizes of types and defaults.
    const char* ids; // in byte order
    std::vector<const metapatch_type_t*> types;
    // Compared with default_value; separately, the layout test requires every default to lie
    // within its type's min and max.
    std::vector<uint64_t> defaults;
};

// Every parameter of every kind: id, value type and default in byte order.
const std::vector<param_row_t> kParams = {
    {0, "type", {T(fx_type)}, {0}},
    {1, "type bus send dry_wet structure brightness damping position voices pitch_source semitone fine quality",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(default), T(default),
      T(modal_resonator_voice_count), T(pitch_source), T(pitch_semitone), T(pitch_fine), T(modal_resonator_quality)},
     {0, 0, 127, 64, 64, 64, 64, 64, 1, 1, 64, 64, 0}},
    {2, "type bus send dry_wet structure brightness damping position voices pitch_source semitone fine",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(default), T(default),
      T(string_resonator_voice_count), T(pitch_source), T(pitch_semitone), T(pitch_fine)},
     {0, 0, 127, 64, 0, 64, 64, 64, 1, 1, 64, 64}},
    {3, "type bus send dry_wet tuning buzz damping distance",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(bidirectional), T(default)},
     {0, 0, 127, 64, 64, 25, 114, 0}},
    {4, "type bus send dry_wet vowel age",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default)},
     {0, 0, 127, 64, 64, 64}},
    {5, "type bus send dry_wet feedback pitch_source semitone fine",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(pitch_source), T(pitch_semitone), T(pitch_fine)},
     {0, 0, 127, 64, 64, 1, 64, 64}},
    // The fine tunings take the fine-pitch type (see the report on the filter bank).
    {6,
     "type bus pitch_source dry_wet semitone_1 semitone_2 semitone_3 semitone_4 fine_1 fine_2 fine_3 fine_4 "
     "resonance_1 resonance_2 resonance_3 resonance_4 level_1 level_2 level_3 level_4",
     {T(fx_type), T(bus), T(pitch_source), T(fx_dry_wet), T(pitch_semitone), T(pitch_semitone), T(pitch_semitone),
      T(pitch_semitone), T(pitch_fine), T(pitch_fine), T(pitch_fine), T(pitch_fine), T(default), T(default),
      T(default), T(default), T(gain), T(gain), T(gain), T(gain)},
     {0, 0, 1, 127, 64, 64, 64, 64, 64, 64, 64, 64, 32, 32, 32, 32, 32, 32, 32, 32}},
    {7, "type bus dry_wet mode cutoff resonance keyfollow",
     {T(fx_type), T(bus), T(fx_dry_wet), T(filter_svf_mode), T(filter_cutoff), T(default), T(keyfollow)},
     {0, 0, 127, 0, 64, 0, 64}},
    {8, "type bus dry_wet mode cutoff resonance keyfollow",
     {T(fx_type), T(bus), T(fx_dry_wet), T(filter_ladder_mode), T(filter_cutoff), T(default), T(keyfollow)},
     {0, 0, 127, 0, 64, 0, 64}},
    {9, "type bus send dry_wet low_pass high_pass peak peak_q peak_gain",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(default), T(default), T(default)},
     {0, 0, 127, 64, 127, 127, 127, 0, 64}},
    {10, "type bus level", {T(fx_type), T(bus), T(default)}, {0, 0, 64}},
    {11, "type bus speed amount", {T(fx_type), T(bus), T(default), T(default)}, {0, 0, 64, 64}},
    {12, "type bus dry_wet sidechain threshold attack hold release hysteresis attenuation inverted lookahead",
     {T(fx_type), T(bus), T(fx_dry_wet), T(boolean), T(compressor_threshold), T(noise_gate_attack_time),
      T(noise_gate_hold_time), T(noise_gate_release_time), T(noise_gate_hysteresis), T(compressor_threshold),
      T(boolean), T(noise_gate_lookahead)},
     {0, 0, 127, 0, 64, 4, 64, 89, 64, 0, 0, 0}},
    {13, "type bus dry_wet sidechain threshold ratio attack release knee_width makeup_gain lookahead",
     {T(fx_type), T(bus), T(fx_dry_wet), T(boolean), T(compressor_threshold), T(compressor_ratio),
      T(compressor_attack_time), T(compressor_release_time), T(compressor_knee_width), T(compressor_makeup_gain),
      T(compressor_lookahead)},
     {0, 0, 127, 0, 95, 64, 4, 32, 0, 0, 0}},
    {14, "type bus sensitivity boost", {T(fx_type), T(bus), T(default), T(booster_amount)}, {0, 0, 64, 64}},
    {15, "type bus mix", {T(fx_type), T(bus), T(default)}, {0, 0, 64}},
    {16, "type bus gain gain2 dry_wet mix oversampling",
     {T(fx_type), T(bus), T(gain), T(gain), T(fx_dry_wet), T(default), T(oversampling)},
     {0, 0, 32, 32, 127, 64, 0}},
    {17, "type input_bus speed amount", {T(fx_type), T(bus_with_both), T(default), T(default)}, {0, 0, 64, 64}},
    {18, "type bus dry_wet gain oversampling", {T(fx_type), T(bus), T(fx_dry_wet), T(gain), T(oversampling)},
     {0, 0, 64, 32, 0}},
    {19, "type bus dry_wet drive oversampling", {T(fx_type), T(bus), T(fx_dry_wet), T(default), T(oversampling)},
     {0, 0, 64, 64, 0}},
    {20, "type bus dry_wet depth reduction",
     {T(fx_type), T(bus), T(fx_dry_wet), T(bitcrusher_depth), T(bitcrusher_reduction)},
     {0, 0, 64, 64, 0}},
    {21, "type bus dry_wet gain gain2 fold oversampling",
     {T(fx_type), T(bus), T(fx_dry_wet), T(gain), T(gain), T(default), T(oversampling)},
     {0, 0, 64, 32, 32, 64, 0}},
    {22, "type bus dry_wet gain gain2 boost analog oversampling",
     {T(fx_type), T(bus), T(fx_dry_wet), T(gain), T(gain), T(default), T(boolean), T(oversampling)},
     {0, 0, 64, 32, 32, 64, 0, 0}},
    {23, "type bus dry_wet gain gain2 bits oversampling",
     {T(fx_type), T(bus), T(fx_dry_wet), T(gain), T(gain), T(default), T(oversampling)},
     {0, 0, 64, 32, 32, 64, 0}},
    {24, "type bus dry_wet gain gain2 comparison_operator oversampling",
     {T(fx_type), T(bus), T(fx_dry_wet), T(gain), T(gain), T(default), T(oversampling)},
     {0, 0, 64, 32, 32, 64, 0}},
    {25, "type bus send dry_wet time feedback modulation_rate modulation_amount",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(chorus_time), T(default), T(chorus_rate), T(default)},
     {0, 0, 127, 64, 64, 0, 64, 0}},
    {26, "type bus send dry_wet rate feedback",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(chorus_rate), T(default)},
     {0, 0, 127, 64, 64, 0}},
    {27, "type bus send dry_wet pitch time",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(pitch_octave), T(pitch_shifter_time)},
     {0, 0, 127, 64, 64, 64}},
    {28, "type bus speed amount", {T(fx_type), T(bus), T(default), T(fx_dry_wet)}, {0, 0, 64, 64}},
    {29, "type bus modulation_index scale waveform pitch_source semitone fine selfmod damping through_zero oversampling",
     {T(fx_type), T(bus), T(default), T(fm_operator_scale), T(va_waveform), T(pitch_source), T(pitch_semitone),
      T(pitch_fine), T(default), T(default), T(boolean), T(oversampling)},
     {0, 0, 64, 8, 0, 1, 64, 64, 0, 0, 1, 0}},
    {30, "type bus send dry_wet time feedback damping",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(delay_time), T(default), T(default)},
     {0, 0, 127, 64, 64, 64, 64}},
    {31, "type bus send dry_wet time feedback damping",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(time_sync), T(default), T(default)},
     {0, 0, 127, 64, 6, 64, 64}},
    {32, "type send dry_wet balance time feedback damping",
     {T(fx_type), T(default), T(fx_dry_wet), T(bus_balance), T(delay_time), T(default), T(default)},
     {0, 127, 64, 0, 64, 64, 64}},
    {33, "type send dry_wet balance time feedback damping",
     {T(fx_type), T(default), T(fx_dry_wet), T(bus_balance), T(time_sync), T(default), T(default)},
     {0, 127, 64, 0, 6, 64, 64}},
    {34, "type bus send dry_wet time diffusion damping",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(default)},
     {0, 0, 127, 64, 38, 64, 64}},
    {35, "type bus send dry_wet position size density random shape diffusion reverse pitch feedback",
     {T(fx_type), T(bus), T(default), T(fx_dry_wet), T(default), T(default), T(default), T(boolean), T(default),
      T(default), T(boolean), T(pitch_octave), T(default)},
     {0, 0, 127, 64, 64, 64, 64, 0, 13, 0, 0, 64, 0}},
};

#undef T

// Compares every parameter's id, type, default, byte position and owning kind with kParams.
TEST(CatalogueFx, ParameterListsMatchTheKindParts)
{
    ASSERT_EQ(kParams.size(), size_t{METAPATCH_FX_KIND_COUNT});
    for (const param_row_t& row : kParams)
    {
        const metapatch_module_t& m = metapatch_fx_kinds[row.kind];
        SCOPED_TRACE(text(m.id));
        // The three ASSERTs that follow catch a malformed row before types and defaults are
        // indexed with i.
        const std::vector<std::string> ids = words(row.ids);
        ASSERT_EQ(ids.size(), row.types.size());
        ASSERT_EQ(ids.size(), row.defaults.size());
        // The catalogue's count must match before m.params is read, so a missing or extra
        // parameter stops this kind's checks.
        ASSERT_EQ(m.param_count, ids.size());
        // Each parameter takes the byte at its own index, so no kind may have more parameters than
        // the section has bytes. The filter bank's 20 is the largest here.
        ASSERT_LE(m.param_count, size_t{METAPATCH_FX_BYTES});
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const metapatch_param_t& p = m.params[i];
            SCOPED_TRACE(ids[i]);
            EXPECT_EQ(text(p.id), ids[i]);
            EXPECT_EQ(p.type, row.types[i]);
            EXPECT_EQ(p.default_value, row.defaults[i]);
            // Byte position equals list index, so the order of the id string is the byte order of
            // a stored effect.
            EXPECT_EQ(p.byte_position, i);
            // Each parameter names its owning kind, so a parameter record can be traced back to
            // its module.
            EXPECT_EQ(p.kind_index, row.kind);
        }
    }
}

// Names fixed by the kind Parts, spot-checked where the same id carries
// different names in different kinds.
TEST(CatalogueFx, GivenNamesAreKept)
{
    // One spot check: a kind, a parameter byte and the display name expected there.
    struct name_case_t
    {
        uint8_t kind;
        uint8_t byte;
        const char* name;
    };
    // The same id can carry different names. structure is "Harmonic structure" in the modal
    // resonator but "Structure" in the string resonator, and the snare's distance byte is named
    // "Position".
    const name_case_t cases[] = {
        {0, 0, "Type"},           {34, 1, "Bus"},          {34, 2, "Send"},
        {34, 3, "Dry/wet"},       {1, 4, "Harmonic structure"}, {2, 4, "Structure"},
        {1, 8, "Voice count"},    {1, 9, "Pitch source"},  {1, 10, "Pitch (semitones)"},
        {1, 11, "Pitch (fine)"},  {1, 12, "Quality"},      {30, 4, "Delay time"},
        {31, 4, "Delay time"},    {7, 3, "Filter mode"},   {8, 4, "Cutoff frequency"},
        {8, 6, "Keyfollow"},      {9, 7, "Peak Q"},        {9, 8, "Peak gain"},
        {19, 4, "Oversampling"},  {10, 2, "Level"},        {25, 6, "Modulation rate"},
        {25, 7, "Modulation amount"}, {27, 5, "Window time"}, {3, 4, "Head tuning"},
        {3, 7, "Position"},       {35, 7, "Randomize grains"}, {35, 10, "Reverse grains"},
        {35, 8, "Grain shape"},   {34, 5, "Diffusion"},
    };
    // int() makes the byte print as a number rather than a character; the kind id labels the
    // failure.
    for (const name_case_t& c : cases)
        EXPECT_EQ(text(metapatch_fx_kinds[c.kind].params[c.byte].name), c.name)
            << metapatch_fx_kinds[c.kind].id << " byte " << int(c.byte);

    // Help texts the Parts give.
    EXPECT_EQ(text(metapatch_fx_kinds[14].params[2].description), "Whether the booster reacts to soft signals.");
    // Byte 4 of the comb filter is feedback; its help text shows the direction of the range.
    EXPECT_EQ(text(metapatch_fx_kinds[5].params[4].description), "Negative -> Positive");
    EXPECT_EQ(text(metapatch_fx_kinds[4].params[4].description), "A -> E -> I -> O -> U");
    EXPECT_EQ(text(metapatch_fx_kinds[4].params[5].description), "Old -> Young");
    EXPECT_EQ(text(metapatch_fx_kinds[20].params[3].description), "The resolution of the output signal");
    EXPECT_EQ(text(metapatch_fx_kinds[20].params[4].description), "The downsampling factor of the output signal");
    // Byte 2 of the tremolo is speed; byte 3 of the rotary speaker below is amount, whose type is
    // fx_dry_wet.
    EXPECT_EQ(text(metapatch_fx_kinds[11].params[2].description), "The speed at which the amplitude changes");
    EXPECT_EQ(text(metapatch_fx_kinds[28].params[3].description), "The intensity of the effect");
}

// Texts, display positions and layouts of every parameter record.
TEST(CatalogueFx, RecordsAreCompleteAndLayoutsInvertPositions)
{
    // Walks every parameter of every kind, checking texts, display positions, default ranges and
    // the layout table that maps positions back to parameters.
    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
    {
        const metapatch_module_t& m = metapatch_fx_kinds[k];
        SCOPED_TRACE(text(m.id));
        // Every kind needs a layout, even none with its single parameter.
        ASSERT_NE(m.layout, nullptr);
        // Positions seen so far in this kind; a second parameter on the same cell makes insert
        // return false and fails.
        std::set<uint8_t> positions;
        for (size_t i = 0; i < m.param_count; ++i)
        {
            const metapatch_param_t& p = m.params[i];
            SCOPED_TRACE(text(p.id));
            ASSERT_NE(p.name, nullptr);
            ASSERT_NE(p.short_name, nullptr);
            // Every parameter must have help text, unlike the FM operator's extra.
            ASSERT_NE(p.description, nullptr);
            EXPECT_GT(std::strlen(p.name), 0u);
            EXPECT_GT(std::strlen(p.description), 0u);
            // Short names run from 1 to 8 characters.
            EXPECT_GE(std::strlen(p.short_name), 1u);
            EXPECT_LE(std::strlen(p.short_name), 8u);
            // ASSERT so that layout is never indexed past its 32 cells.
            ASSERT_LT(p.display_position, 32);
            EXPECT_TRUE(positions.insert(p.display_position).second) << "position shared";
            // The layout inverts display positions: the cell at a parameter's position holds its
            // byte index. Parameter 0 sits at cell 0, so layout[0] is 0.
            EXPECT_EQ(m.layout[p.display_position], i);
            // Defaults lie in the type's range.
            EXPECT_GE(p.default_value, p.type->min);
            // Both bounds come from the parameter's own type, so a default valid for one type can
            // fail on another.
            EXPECT_LE(p.default_value, p.type->max);
        }
        // Second pass over all cells: any cell no parameter occupies must hold 32, one past the
        // last cell index. For none this is every cell except 0.
        for (uint8_t cell = 0; cell < 32; ++cell)
        {
            if (positions.count(cell) == 0)
            {
                EXPECT_EQ(m.layout[cell], 32) << "cell " << int(cell);
            }
        }
        // Parameter 0 is the kind selector, top left.
        EXPECT_EQ(text(m.params[0].id), "type");
        EXPECT_EQ(text(m.params[0].name), "Type");
        EXPECT_EQ(m.params[0].type, &metapatch_type_fx_type);
        // Default 0 is the index of none, the first kind.
        EXPECT_EQ(m.params[0].default_value, 0u);
        EXPECT_EQ(m.params[0].display_position, 0);
    }
}

// Destinations point at continuous parameters; flagged parameters are
// continuous and offered to the matrix; exactly 86 of the section are flagged.
TEST(CatalogueFx, FlagsAndDestinations)
{
    // Counted across all kinds and checked once after the loop.
    size_t flagged = 0;
    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
    {
        const metapatch_module_t& m = metapatch_fx_kinds[k];
        SCOPED_TRACE(text(m.id));
        // Destination bytes of this kind, used below to confirm that every flagged parameter is
        // one.
        std::set<uint8_t> destinations;
        for (size_t j = 0; j < m.destination_count; ++j)
        {
            const uint8_t d = m.destinations[j];
            // Values from METAPATCH_DESTINATION_EXTRA upward index the kind's extras by offset.
            // The offset must be below extra_count, so only the FM operator, with one extra, can
            // list such a value.
            if (d >= METAPATCH_DESTINATION_EXTRA)
            {
                EXPECT_LT(size_t{d} - METAPATCH_DESTINATION_EXTRA, m.extra_count);
                continue;
            }
            // ASSERT before m.params[d] is read.
            ASSERT_LT(d, m.param_count);
            EXPECT_NE(d, 0) << "the kind byte is never modulated";
            // Only 7-bit parameters may be destinations; a destination of any other value kind
            // fails here.
            EXPECT_EQ(m.params[d].type->value_kind, METAPATCH_VALUE_7BIT) << m.params[d].id;
            destinations.insert(d);
        }
        for (size_t i = 0; i < m.param_count; ++i)
        {
            const metapatch_param_t& p = m.params[i];
            // flag is 0 or 1; any larger value stops the kind.
            ASSERT_LE(p.flag, 1);
            if (p.flag == 0)
                continue;
            ++flagged;
            EXPECT_EQ(p.type->value_kind, METAPATCH_VALUE_7BIT) << p.id;
            // Flagged implies destination, but not the reverse. The reverb lists byte 2, send, as
            // a destination, yet it is pinned unflagged below.
            EXPECT_EQ(destinations.count(static_cast<uint8_t>(i)), 1u) << p.id << " is not a destination";
        }
    }
    // Sum over all kinds; flagging or unflagging any one parameter changes it.
    EXPECT_EQ(flagged, 86u);

    // A few choices pinned: sound controls yes, routing and tuning offsets no.
    EXPECT_EQ(metapatch_fx_kinds[34].params[4].flag, 1); // reverb time
    EXPECT_EQ(metapatch_fx_kinds[7].params[4].flag, 1);  // svf cutoff
    EXPECT_EQ(metapatch_fx_kinds[34].params[2].flag, 0); // send
    EXPECT_EQ(metapatch_fx_kinds[34].params[3].flag, 0); // dry/wet
    EXPECT_EQ(metapatch_fx_kinds[1].params[10].flag, 0); // semitone
    EXPECT_EQ(metapatch_fx_kinds[32].params[3].flag, 0); // balance
}

// Checks fx_type, the type of every kind's byte 0. Its options must mirror the kind records, and
// its stable_ids table must map stable identifiers back to kind indices.
TEST(CatalogueFx, KindListTypeAgreesWithTheKinds)
{
    const metapatch_type_t& t = metapatch_type_fx_type;
    EXPECT_EQ(text(t.id), "fx_type");
    EXPECT_EQ(t.formatter, nullptr);
    EXPECT_EQ(t.describer, nullptr);
    EXPECT_EQ(t.numeric, 0);
    EXPECT_EQ(t.bipolar, 0);
    EXPECT_EQ(t.min, 0);
    // 35 is the last kind index, one below the 36 kinds.
    EXPECT_EQ(t.max, 35);
    EXPECT_EQ(t.style, 1);
    // A list value kind, so by the flag test's 7-bit rule a kind byte can never be a destination.
    EXPECT_EQ(t.value_kind, METAPATCH_VALUE_LIST);
    EXPECT_EQ(t.default_value, 0u);
    ASSERT_EQ(t.option_count, size_t{METAPATCH_FX_KIND_COUNT});
    // ASSERT before stable_ids is indexed below.
    ASSERT_NE(t.stable_ids, nullptr);

    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
    {
        const metapatch_option_t& o = t.options[k];
        const metapatch_module_t& m = metapatch_fx_kinds[k];
        SCOPED_TRACE(text(m.id));
        EXPECT_EQ(text(o.id), text(m.id));
        EXPECT_EQ(text(o.name), text(m.name));
        EXPECT_EQ(text(o.short_name), text(m.short_name));
        EXPECT_EQ(text(o.description), text(m.description));
        // Option k describes kind k, so a kind byte indexes options directly.
        EXPECT_EQ(o.index, k);
        EXPECT_EQ(o.stable_id, kFxKinds[k].stable_id);
        // Taken from the kind rows: kNone for none, otherwise a category from 0 to 7.
        EXPECT_EQ(o.category, kFxKinds[k].category);
        // Only option 0 is flagged as the none kind.
        EXPECT_EQ(o.flag_none_kind, k == 0 ? 1 : 0);
        EXPECT_EQ(o.flag_marked, 0);
        // Export and import of a kind byte by stable identifier.
        EXPECT_EQ(t.stable_ids[o.stable_id], k);
    }

    // Identifiers that no kind carries read back as 128.
    std::set<uint64_t> used;
    // The rows use every stable id from 0 to 35 once, so the loop below checks entries 36 to 127.
    for (const fx_kind_row_t& row : kFxKinds)
        used.insert(row.stable_id);
    // Only the first 128 entries are read; 128 itself is one past the last of them and marks an
    // unused id.
    for (uint64_t s = 0; s < 128; ++s)
    {
        if (used.count(s) == 0)
        {
            EXPECT_EQ(t.stable_ids[s], 128) << "stable id " << s;
        }
    }
    EXPECT_EQ(t.stable_ids[10], 34); // reverb
    EXPECT_EQ(t.stable_ids[23], 29); // fm_operator
    // 36 is the first stable id past those the kinds use.
    EXPECT_EQ(t.stable_ids[36], 128);
}

// Checks the eight categories of fx_type: ids, names, member kind indices in order, and each
// member option's category pointing back to its category.
TEST(CatalogueFx, KindListCategories)
{
    struct category_row_t
    {
        const char* id;
        const char* name;
        std::vector<uint8_t> members;
    };
    // The member lists cover kinds 1 to 35 in index order with no gaps; none appears in none of
    // them, matching its kNone category.
    const std::vector<category_row_t> expected = {
        {"phy", "Physical modeling", {1, 2, 3, 4, 5, 6}},
        {"filter", "Filter", {7, 8, 9}},
        {"dynamics", "Dynamics", {10, 11, 12, 13, 14}},
        {"mix", "Mix", {15, 16, 17}},
        {"timbre", "Timbre", {18, 19, 20}},
        {"crossmod", "Cross-modulation", {21, 22, 23, 24}},
        {"modulation", "Modulation", {25, 26, 27, 28, 29}},
        {"delay", "Delay", {30, 31, 32, 33, 34, 35}},
    };
    const metapatch_type_t& t = metapatch_type_fx_type;
    ASSERT_EQ(t.category_count, expected.size());
    for (size_t c = 0; c < expected.size(); ++c)
    {
        const metapatch_category_t& cat = t.categories[c];
        SCOPED_TRACE(expected[c].id);
        EXPECT_EQ(text(cat.id), expected[c].id);
        EXPECT_EQ(text(cat.name), expected[c].name);
        // Both unused pointers are null in every category.
        EXPECT_EQ(cat.unused1, nullptr);
        EXPECT_EQ(cat.unused2, nullptr);
        // ASSERT before members is read up to count.
        ASSERT_EQ(cat.count, expected[c].members.size());
        for (size_t i = 0; i < cat.count; ++i)
        {
            EXPECT_EQ(cat.members[i], expected[c].members[i]);
            // Links both ways: the option's category must equal the position c. Kind 13, the
            // compressor, is in category 2, dynamics.
            EXPECT_EQ(t.options[cat.members[i]].category, c);
        }
    }
}

} // namespace

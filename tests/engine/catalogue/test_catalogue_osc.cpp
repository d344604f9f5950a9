// The oscillator kinds of the catalogue, their parameter lists and the `osc_type` list.
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using catalogue_text::text;
using catalogue_text::words;

// --- kind records ------------------------------------------------------------------------------

struct osc_kind_row_t
{
    // Checks the oscillator kinds of the catalogue and the `osc_type` list against hand-written
    // tables. There is one row per kind for texts, stable id, category, cost and destinations, and
    // one compact string per kind for every byte's id, value type and default. `expand` turns the
    // `@t`/`@p` shorthand into the leading kind byte or the four pitched bytes, and each byte is
    // then compared as an "id=type/default" string. Other tests check the catalogue against
    // itself: destinations name real parameters or the single expression extra, flags sit only on
    // destinations of a few listed types, layout cells invert display positions, and the stable-id
    // table maps both ways. The static_asserts tie both tables to METAPATCH_OSC_KIND_COUNT.
    const char* id;
    const char* name;
    const char* short_name;
    int stable_id;
    // Compared with the option's category in the osc_type list, not with the kind record.
    int category; // 255 = none
    // Also decides the cost_function expectation. A zero cost on any kind other than none and
    // replicant requires a cost function.
    float cost;   // 0 with no cost function yet: computed kinds
    // Space-separated destination bytes. 32 leads every list except none's; no kind has 32
    // parameters, so 32 can only pass the destination test as the expression extra.
    const char* destinations;
    const char* description;
};

// Category indices of the osc_type list, in the order CategoriesGroupTheKinds lists them. NON
// (255) is used for a kind in no category.
enum
{
    EXC = 0,
    NOI = 1,
    PHY = 2,
    PER = 3,
    ANA = 4,
    DIG = 5,
    WAV = 6,
    PAR = 7,
    NON = 255
};

// One row per kind, in kind-index order.
const osc_kind_row_t kind_rows[] = {
    {"none", "None", "None", 0, NON, 0, "", ""},
    {"bow", "Bow", "Bow", 30, EXC, 3, "32 1 2", "Bowing noise generator"},
    {"wind", "Wind", "Wind", 31, EXC, 5.34f, "32 1 2 3", "Wind noise generator"},
    {"strike", "Strike", "Strike", 32, EXC, 4.67f, "32 1 2", "Percussive noise generator"},
    {"noise", "White noise", "Noise", 23, NOI, 1.34f, "32", "A simple white noise generator."},
    {"quorin_nois", "Quorin NOIS", "NOIS", 24, NOI, 3.67f, "32 2 3 4 5", "Filtered noise"},
    {"quorin_twnq", "Quorin TWNQ", "TWNQ", 25, NOI, 4.67f, "32 2 3 4 5", "Resonant noise"},
    {"quorin_clkn", "Quorin CLKN", "CLKN", 26, NOI, 2.34f, "32 2 3 4 5", "Random sample generator"},
    {"quorin_clou", "Quorin CLOU", "CLOU", 27, NOI, 13.34f, "32 2 3 4 5", "Granular cloud generator"},
    {"quorin_prtc", "Quorin PRTC", "PRTC", 28, NOI, 5.34f, "32 2 3 4 5", "Particle system simulator"},
    {"quorin_qpsk", "Quorin QPSK", "QPSK", 29, NOI, 3, "32 2 3 4 5", "Telecommunication data generator"},
    {"quorin_toy", "Quorin TOY*", "TOY*", 36, NOI, 3.67f, "32 2 3 4 5", "Circuit-bent toy"},
    {"corroboree", "Corroboree", "Corrob", 55, NOI, 12, "32 2 3 4 5", "Electro-ethnic noise and percussion"},
    {"modal_resonator", "Modal resonator", "Modal", 1, PHY, 0, "32 2 3 4 5 6 7", "Vibrating structure simulator"},
    {"string_resonator", "String resonator", "String", 2, PHY, 0, "32 2 3 4 5 6 7", "Vibrating string simulator"},
    {"ventaro", "Ventaro", "Ventaro", 4, PHY, 50, "32 2 3 4 5 6 7", "Complex reed-based physical models"},
    {"brass", "Brass", "Brass", 52, PHY, 49, "32 2 3 4 5 6 7", "Brass physical model"},
    {"bass_brass", "Bass Brass", "BsBrss", 57, PHY, 53, "32 2 3 4 5 6 7",
     "A bass-oriented version of the Brass physical model"},
    {"flute", "Flute", "Flute", 58, PHY, 65, "32 2 3 4", "A flute-like reed physical model"},
    {"pocketsax", "Pocket Sax", "PktSax", 59, PHY, 67, "32 2 3 4 5 6 7",
     "A reed physical model inspired by the pocket sax"},
    {"cylysax", "Cylysax", "CylSax", 60, PHY, 69, "32 2 3 4 5 6 7", "A soprano saxophone-like reed physical model"},
    {"quorin_pluk", "Quorin PLUK", "PLUK", 5, PHY, 12.5f, "32 2 3 4 5", "Simple plucked string"},
    {"quorin_bowd", "Quorin BOWD", "BOWD", 6, PHY, 5.67f, "32 2 3 4 5", "Simple bowed string"},
    {"quorin_blow", "Quorin BLOW", "BLOW", 7, PHY, 4.67f, "32 2 3 4 5", "Simple single-reed wind"},
    {"quorin_flut", "Quorin FLUT", "FLUT", 8, PHY, 5.34f, "32 2 3 4 5", "Simple flute"},
    {"tonewheel_organ", "Drawbar organ", "ORGAN", 34, PHY, 21, "32 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
     "Classic drawbar organ sound"},
    {"melodica", "Free Reed", "FreeRd", 53, PHY, 0, "32 2 3 4 5", "Free-reed aerophone model"},
    {"bagpipe", "Bagpipe", "Bagpipe", 54, PHY, 33, "32 2 3 4 5 6", "Bagpipe with a chanter and a drone pipe"},
    {"electrofuse", "Overdrive guitar", "DrvGtr", 56, PHY, 27, "32 2 3 4 5 6 7", "Guitar with distortion and feedback"},
    {"quorin_bell", "Quorin BELL", "BELL", 9, PER, 12.34f, "32 2 3 4 5", "Additive bell sound synthesizer"},
    {"quorin_drum", "Quorin DRUM", "DRUM", 10, PER, 12, "32 2 3 4 5", "Additive metal drum synthesizer"},
    {"quorin_kick", "Quorin KICK", "KICK", 11, PER, 6.34f, "32 2 3 4 5", "808-style kick drum"},
    {"quorin_cymb", "Quorin CYMB", "CYMB", 12, PER, 7, "32 2 3 4 5", "808-style cymbal"},
    {"quorin_snar", "Quorin SNAR", "SNAR", 13, PER, 10.34f, "32 2 3 4 5", "808-style snare drum"},
    {"sine", "Sine wave", "Sine", 14, ANA, 2.67f, "32 2 3", "Pure tone without any harmonics"},
    {"triangle", "Triangle wave", "Tri", 15, ANA, 3, "32 2 3", "Soft tone with some odd harmonics"},
    {"square", "Square wave", "Square", 16, ANA, 3, "32 2 3 4", "Harsh, rich tone with many odd harmonics"},
    {"sawtooth", "Sawtooth wave", "Saw", 17, ANA, 2.34f, "32 2 3", "Very rich tone with many harmonics"},
    {"va", "Virtual analog", "VA", 33, ANA, 6.66667f, "32 2 3 4",
     "A virtual analog oscillator with smooth waveform transition"},
    {"quorin_sub", "Quorin SUB", "SUB", 3, ANA, 4, "32 2 3 4 5", "Waveform with sub-oscillator"},
    {"quorin_csaw", "Quorin CSAW", "CSAW", 45, ANA, 3.3f, "32 2 3 4 5", "CS-80 style sawtooth with variable notch"},
    {"quorin_morph", "Quorin MORPH", "MORPH", 46, ANA, 7, "32 2 3 4 5",
     "Kobol-style variable waveform (triangle, sawtooth, square, pulse)"},
    {"quorin_sawsqr", "Quorin SAWSQR", "SAWSQR", 47, ANA, 4.34f, "32 2 3 4 5", "Blends sawtooth and square wave"},
    {"quorin_fold", "Quorin FOLD", "FOLD", 37, ANA, 6.34f, "32 2 3 4 5", "Folded sine/triangle"},
    {"quorin_sync", "Quorin SYNC", "SYNC", 38, ANA, 6.67f, "32 2 3 4 5 7", "Dual hard-synced waveforms"},
    {"quorin_x3", "Quorin X3", "X3", 39, ANA, 0, "32 2 3 4 5 7", "Triple oscillator"},
    {"quorin_sawswarm", "Quorin SAWSWARM", "SAWSWARM", 40, ANA, 7.34f, "32 2 3 4 5", "Seven detuned sawtooths"},
    {"quorin_sawcomb", "Quorin SAWCOMB", "SAWCOMB", 48, ANA, 4, "32 2 3 4 5", "Sawtooth and tuned comb filter"},
    {"quorin_buzz", "Quorin BUZZ", "BUZZ", 18, DIG, 4, "32 2 3 4 5", "One to many sine waves"},
    {"quorin_vosm", "Quorin VOSM", "VOSM", 19, DIG, 3.67f, "32 2 3 4 5 6", "Voice simulator"},
    {"quorin_vowl", "Quorin VOWL", "VOWL", 20, DIG, 4.34f, "32 2 3 4 5 6 7", "Early speech synthesizer"},
    {"quorin_vfof", "Quorin VFOF", "VFOF", 21, DIG, 8.67f, "32 2 3 4 5", "FoF vowel simulator"},
    {"quorin_harm", "Quorin HARM", "HARM", 22, DIG, 14, "32 2 3 4 5", "Additive synthesizer"},
    {"quorin_fm", "Quorin FM", "FM", 49, DIG, 3, "32 2 3 4 5 7", "Two-operator Sine FM synthesizer"},
    {"meow", "Saw FM", "SawFM", 50, DIG, 5, "32 2 3 4 5 6", "Two-operator Saw FM synthesiser"},
    {"quorin_zpdf", "Quorin ZPDF", "ZPDF", 51, DIG, 5.34f, "32 2 3 4 5", "CZ-style phase-distorted waveform"},
    {"quorin_wtbl", "Quorin WTBL", "WTBL", 41, WAV, 3.67f, "32 2 3 4 5", "Wavetable synthesizer"},
    {"quorin_wmap", "Quorin WMAP", "WMAP", 42, WAV, 4.34f, "32 2 3 4 5", "2D wavetable synthesizer"},
    {"quorin_wlin", "Quorin WLIN", "WLIN", 43, WAV, 4.67f, "32 2 3 4 5", "Interpolated wavetable synthesizer"},
    {"quorin_wtx4", "Quorin WTx4", "WTx4", 44, WAV, 7.67f, "32 2 3 4 5", "Four-voice wavetable synthesizer"},
    {"replicant", "Replicant", "Replica", 35, PAR, 0, "32 2 3", "A copy of the previous oscillator"},
};
// Keeps the row table and the catalogue in step at compile time: adding a kind fails the build
// until its row is written.
static_assert(std::size(kind_rows) == METAPATCH_OSC_KIND_COUNT);

// Compares each kind record with its row by position, so rows must follow kind-index order.
TEST(CatalogueOscKinds, EveryKindHasItsIdentityCostAndDestinations)
{
    for (size_t k = 0; k < METAPATCH_OSC_KIND_COUNT; ++k)
    {
        const osc_kind_row_t& row = kind_rows[k];
        const metapatch_module_t& kind = metapatch_osc_kinds[k];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(text(kind.id), row.id);
        EXPECT_EQ(text(kind.name), row.name);
        EXPECT_EQ(text(kind.short_name), row.short_name);
        EXPECT_EQ(text(kind.description), row.description);
        // Identity is section, kind index, zero and stable id. For example, sine at index 34 must
        // read {METAPATCH_SECTION_OSC, 34, 0, 14}.
        EXPECT_EQ(kind.identity[0], METAPATCH_SECTION_OSC);
        EXPECT_EQ(kind.identity[1], k);
        EXPECT_EQ(kind.identity[2], 0);
        EXPECT_EQ(kind.identity[3], row.stable_id);
        EXPECT_FLOAT_EQ(kind.cost, row.cost);
        // A cost of 0 on a kind other than `none` and `replicant` is computed by a cost function.
        EXPECT_EQ(kind.cost_function != nullptr, row.cost == 0 && row.id != std::string("none") && row.id != std::string("replicant"));
        // OR-ing the three presentation words checks that all are zero in one comparison. Unlike
        // kinds 1 to 7 of the modulators, no oscillator kind sets any.
        EXPECT_EQ(kind.presentation[0] | kind.presentation[1] | kind.presentation[2], 0u);

        // Both sides are byte vectors, so order and duplicates count. A null pointer with count 0
        // becomes an empty vector, which matches none's empty row.
        std::vector<uint8_t> destinations(kind.destinations, kind.destinations + kind.destination_count);
        std::vector<uint8_t> expected;
        for (const std::string& w : words(row.destinations))
            expected.push_back(static_cast<uint8_t>(std::stoi(w)));
        EXPECT_EQ(destinations, expected);

        // Every oscillator kind carries the expression as its one extra destination.
        ASSERT_EQ(kind.extra_count, 1u);
        // The ASSERT above guarantees extras[0] exists. The expression extra is typed like an
        // ordinary default control and has no help text.
        EXPECT_EQ(text(kind.extras[0].id), "expression");
        EXPECT_EQ(text(kind.extras[0].name), "Expression");
        EXPECT_EQ(text(kind.extras[0].short_name), "Expr");
        EXPECT_EQ(kind.extras[0].description, nullptr);
        EXPECT_EQ(kind.extras[0].type, &metapatch_type_default);
    }
}

// Each destination byte must appear once and must name either a parameter byte of this kind or one
// of its extras, counted from METAPATCH_DESTINATION_EXTRA.
TEST(CatalogueOscKinds, DestinationsNameParametersOfTheKindOrTheExpression)
{
    for (const metapatch_module_t& kind : metapatch_osc_kinds)
    {
        SCOPED_TRACE(kind.id);
        std::set<uint8_t> seen;
        for (uint64_t j = 0; j < kind.destination_count; ++j)
        {
            const uint8_t d = kind.destinations[j];
            // set::insert returns false in .second when the value is already present, which flags
            // a duplicate destination.
            EXPECT_TRUE(seen.insert(d).second) << "destination listed twice: " << int(d);
            if (d >= METAPATCH_DESTINATION_EXTRA)
            {
                // Values at or above the extra base are offsets into extras. With one extra per
                // kind, only the base itself passes.
                EXPECT_LT(d - METAPATCH_DESTINATION_EXTRA, kind.extra_count);
            }
            else
            {
                EXPECT_LT(d, kind.param_count);
            }
        }
    }
}

// --- parameter lists ---------------------------------------------------------------------------

// Per kind: every parameter in byte order as id=type/default. "@p" stands for the four
// leading bytes of a pitched kind, "@t" for the lone kind byte of an unpitched one.
struct params_row_t
{
    // Index of the kind this string describes. The test reads this field rather than the row's
    // position.
    int kind;
    // For example, row 36's "@p pulse_width=default/64" expands to five bytes: type, pitch_source,
    // semitone, fine, then pulse_width.
    const char* params;
};

const params_row_t params_rows[] = {
    {0, "@t"},
    {1, "@t timbre=default/64 pressure=default/89"},
    {2, "@t timbre=default/64 color=default/64 flow=default/64"},
    {3, "@t timbre=default/64 mallet=default/64 trigger=trigger_source/1"},
    {4, "@t"},
    {5, "@p resonance=default/127 mode=default/64"},
    {6, "@p resonance=default/64 peak_distance=default/64"},
    {7, "@p cycle_length=default/121 quantization=default/64 trigger=trigger_source/1"},
    {8, "@p density=default/64 randomization=default/0"},
    {9, "@p density=default/64 randomization=default/64"},
    {10, "@p baud_rate=default/64 modulation=default/0 trigger=trigger_source/1"},
    {11, "@p clock_rate=default/127 bit_crushing=default/64"},
    {12, "@p timbre=default/0 color=default/0"},
    {13, "@p structure=default/64 brightness=default/64 damping=default/64 position=default/64 "
         "voices=modal_resonator_voice_count/1 quality=modal_resonator_quality/0 trigger=trigger_source/1"},
    {14, "@p structure=default/0 brightness=default/127 damping=default/64 position=default/64 "
         "voices=string_resonator_voice_count/1 trigger=trigger_source/1"},
    {15, "@p loss_filter=bidirectional/64 noise=default/0 growl=default/0 am_depth=bidirectional/64 "
         "preset=ventaro_preset/0"},
    {16, "@p timbre=default/0 drive=default/0 growl=default/0 reflection=default/0"},
    {17, "@p timbre=default/0 drive=default/0 growl=default/0 reflection=default/0"},
    {18, "@p growl=default/0"},
    {19, "@p timbre=default/0 noise=default/0 growl=default/0 color=default/0"},
    {20, "@p timbre=default/0 noise=default/0 growl=default/0 color=default/0"},
    {21, "@p damping=default/64 position=default/64 trigger=trigger_source/1"},
    {22, "@p friction=default/64 position=default/64"},
    {23, "@p pressure=default/0 geometry=default/64"},
    {24, "@p pressure=default/0 geometry=default/64"},
    {25, "@p gain=default/95 click_level=default/32 perc_level=bidirectional/95 preset=default/64 mix=default/0 "
         "drawbar0=tonewheel_organ_drawbar/0 drawbar1=tonewheel_organ_drawbar/0 drawbar2=tonewheel_organ_drawbar/127 "
         "drawbar3=tonewheel_organ_drawbar/0 drawbar4=tonewheel_organ_drawbar/0 drawbar5=tonewheel_organ_drawbar/64 "
         "drawbar6=tonewheel_organ_drawbar/0 drawbar7=tonewheel_organ_drawbar/0 drawbar8=tonewheel_organ_drawbar/0"},
    {26, "@p timbre=default/64 color=default/64 oversampling=boolean/1 trigger=trigger_source/1"},
    {27, "@p timbre=default/76 color=default/102 drone=default/0 trigger=trigger_source/2"},
    {28, "@p timbre=default/0 dampen=default/0 feedback=default/0 feedback_pitch=default/0"},
    {29, "@p damping=default/95 inharmonicity=default/127 trigger=trigger_source/1"},
    {30, "@p damping=default/95 brightness=default/64 trigger=trigger_source/1"},
    {31, "@p decay=default/64 tone=default/64 trigger=trigger_source/1"},
    {32, "@p filter=default/64 tone=default/64"},
    {33, "@p tone=default/64 snappy=default/64 trigger=trigger_source/1"},
    {34, "@p"},
    {35, "@p"},
    {36, "@p pulse_width=default/64"},
    {37, "@p"},
    {38, "@p waveform=va_waveform/0"},
    {39, "@p pwm=default/64 sub=default/0 waveform=quorin_sub_waveform/0"},
    {40, "@p notch_width=25percent/64 discontinuity_depth=bidirectional/64"},
    {41, "@p waveform=default/64 tone=default/64"},
    {42, "@p timbre=default/64 waveform=default/64"},
    {43, "@p fold=default/64 waveform=default/64"},
    {44, "@p sync=default/64 balance=default/0 waveform=quorin_sync_waveform/0 pwm=default/64"},
    {45, "@p pitch2=pitch_semitone/52 pitch3=pitch_semitone/76 waveform=quorin_x3_waveform/0 "
         "detune=quorin_x3_detune/64"},
    {46, "@p detune=default/64 filter=default/64"},
    {47, "@p tuning=pitch_semitone/64 feedback=default/64"},
    {48, "@p waveform=default/64 detune=pitch_fine/64"},
    {49, "@p formant2=bidirectional/32 formant3=bidirectional/96 carrier_shape=default/64"},
    {50, "@p vowel=default/64 age=default/64 consonant=default/0 consonant_length=default/0 trigger=trigger_source/1"},
    {51, "@p vowel=default/64 age=default/64"},
    {52, "@p frequency=default/64 bandwidth=bidirectional/64"},
    {53, "@p modulation_index=default/64 harmonicity_ratio=default/64 topology=quorin_fm_topology/0 "
         "harmonicity_ratio_fine=bidirectional/64"},
    {54, "@p index=default/0 feedback=default/0 crossfade=default/64"},
    {55, "@p cutoff=default/64 waveform=default/64 mode=quorin_zpdf_mode/0"},
    {56, "@p sweep=default/64 wavetable=quorin_wtbl_wavetable/0"},
    {57, "@p xpos=default/64 ypos=default/64"},
    {58, "@p wavetable=default/64 lerp=default/64"},
    {59, "@p morph=default/64 chord=default/0"},
    {60, "@p"},
};
// The same compile-time tie as for kind_rows, applied to the parameter strings.
static_assert(std::size(params_rows) == METAPATCH_OSC_KIND_COUNT);

// Expands a row word by word. @t yields the kind byte; @p yields the kind byte plus the three
// pitch bytes; any other word is copied unchanged. A word starting with @ that is neither
// shorthand produces nothing.
std::vector<std::string> expand(const char* pattern)
{
    std::vector<std::string> out;
    for (const std::string& w : words(pattern))
    {
        // Both shorthands begin with the osc_type kind byte defaulting to 0, so byte 0 is the kind
        // selector in every oscillator kind.
        if (w == "@t" || w == "@p")
            out.push_back("type=osc_type/0");
        if (w == "@p")
        {
            // Pitched kinds then take pitch_source (default 1), semitone and fine (both default
            // 64) as bytes 1 to 3.
            out.push_back("pitch_source=pitch_source/1");
            out.push_back("semitone=pitch_semitone/64");
            out.push_back("fine=pitch_fine/64");
        }
        if (w[0] != '@')
            out.push_back(w);
    }
    return out;
}

// Compares every byte of every kind as one id=type/default string, so a wrong id, type or default
// shows up as a single readable mismatch with its byte number.
TEST(CatalogueOscParams, EveryKindListsItsParametersInByteOrder)
{
    for (const params_row_t& row : params_rows)
    {
        const metapatch_module_t& kind = metapatch_osc_kinds[row.kind];
        SCOPED_TRACE(kind.id);
        const std::vector<std::string> expected = expand(row.params);
        // Asserted because kind.params is indexed by the expected length below.
        ASSERT_EQ(kind.param_count, expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const metapatch_param_t& p = kind.params[i];
            ASSERT_NE(p.type, nullptr);
            // Builds the same text shape as the row, for example "semitone=pitch_semitone/64" for
            // byte 2 of a pitched kind.
            const std::string actual =
                text(p.id) + "=" + text(p.type->id) + "/" + std::to_string(static_cast<unsigned>(p.default_value));
            EXPECT_EQ(actual, expected[i]) << "byte " << i;
            EXPECT_EQ(p.byte_position, i);
            EXPECT_EQ(p.kind_index, row.kind);
            // Every oscillator default must fit in 7 bits, 0 to 127.
            EXPECT_LT(p.default_value, 128u);
        }
        // Compares the kind byte's type by address, which the id text checked above does not pin
        // down.
        EXPECT_EQ(kind.params[0].type, &metapatch_type_osc_type);
    }
}

// Spot checks of the names, short names and help texts of selected bytes. A null short_name or
// help in a case leaves that text unchecked.
TEST(CatalogueOscParams, GivenNamesAndHelpTextsAreKeptVerbatim)
{
    struct case_t
    {
        // Kind index into metapatch_osc_kinds and byte within that kind. For example, {25, 9} is
        // the organ's first drawbar, drawbar0, typed tonewheel_organ_drawbar.
        int kind;
        int byte;
        const char* name;
        const char* short_name; // null: not checked
        const char* help;       // null: not checked
    };
    const case_t cases[] = {
        {34, 1, "Pitch source", "PITCH", nullptr},
        {34, 2, "Pitch (semitones)", "SEMI", nullptr},
        {34, 3, "Pitch (fine)", "FINE", nullptr},
        {34, 0, "Type", "TYPE", nullptr},
        {25, 4, "Gain", "GAIN", nullptr},
        {25, 6, "Percussion level", "PERC", nullptr},
        {25, 8, "Preset/custom mix", "MIX", nullptr},
        {25, 9, "Sub-fundamental", "16'", "The drawbar controlling the amplitude of the sub-fundamental harmonic"},
        {25, 10, "Sub-third", "5.1/3'", "The drawbar controlling the amplitude of the harmonic at a fifth"},
        {25, 15, "5th harmonic", "1.3/5'", "The drawbar controlling the amplitude of the fifth harmonic"},
        {25, 17, "8th harmonic", "1'", "The drawbar controlling the amplitude of the eighth harmonic"},
        {12, 4, "Drive", "DRIVE", nullptr},
        {12, 5, "Resonance", "RESO", nullptr},
        {54, 4, "Modulation", nullptr, nullptr},
        {54, 6, "Crossfade", nullptr, "The amount of crossfade (left: saw alone, right: two-operator saw FM)"},
        {3, 2, "Mallet type", nullptr,
         "The kind of percussive noise generated (samples, impulses, bouncing particles)"},
        {3, 3, "Trigger", nullptr, "A trigger used to produce the noise"},
        {26, 6, "Oversampling", nullptr, "Whether to use oversampling to improve the sound quality"},
        {26, 7, "Note trigger", nullptr, "The trigger used to signal note changes"},
        {27, 6, "Drone level", nullptr,
         "The pitch of the drone pipe is determined by the last note played on the chanter when drone level is >0%, "
         "or any low note below C4"},
        {13, 4, "Harmonic structure", nullptr, nullptr},
        {14, 4, "Structure", nullptr, nullptr},
        {15, 7, "AM depth", nullptr, nullptr},
        {40, 5, "Discontinuity depth", nullptr, nullptr},
        {45, 7, "Detune", nullptr, nullptr},
        {46, 4, "Detune amount", nullptr, nullptr},
        {50, 8, "Consonant trigger", nullptr, nullptr},
        {53, 7, "Harmonicity ratio (fine)", nullptr, nullptr},
        {8, 4, "Grain density/overlap", nullptr, nullptr},
        {11, 5, "Bit-crushing", nullptr, nullptr},
        {59, 5, "Detune/chord", nullptr, nullptr},
    };
    for (const case_t& c : cases)
    {
        // Nothing checks the indices here, so every case must name an existing kind and byte.
        const metapatch_param_t& p = metapatch_osc_kinds[c.kind].params[c.byte];
        SCOPED_TRACE(std::string(metapatch_osc_kinds[c.kind].id) + " byte " + std::to_string(c.byte));
        EXPECT_EQ(text(p.name), c.name);
        // The short name and the help text are compared only when the case supplies them.
        if (c.short_name)
        {
            EXPECT_EQ(text(p.short_name), c.short_name);
        }
        if (c.help)
        {
            EXPECT_EQ(text(p.description), c.help);
        }
    }
}

// Every byte of every kind, the shared kind and pitch bytes included, must have a non-empty name
// and description and a short name of 1 to 8 characters.
TEST(CatalogueOscParams, EveryParameterHasAShortNameAndAHelpText)
{
    for (const metapatch_module_t& kind : metapatch_osc_kinds)
        for (uint64_t i = 0; i < kind.param_count; ++i)
        {
            const metapatch_param_t& p = kind.params[i];
            SCOPED_TRACE(std::string(kind.id) + "." + text(p.id));
            ASSERT_NE(p.name, nullptr);
            ASSERT_NE(p.short_name, nullptr);
            ASSERT_NE(p.description, nullptr);
            EXPECT_GT(std::strlen(p.name), 0u);
            EXPECT_GT(std::strlen(p.short_name), 0u);
            EXPECT_LE(std::strlen(p.short_name), 8u);
            EXPECT_GT(std::strlen(p.description), 0u);
        }
}

// --- flags -----------------------------------------------------------------------------------

TEST(CatalogueOscParams, ExactlyTheTonalControlsAreFlagged)
{
    // The randomiser and the matrix take flagged parameters as 7-bit controls that a
    // mapping can reach: never the kind, pitch, list, range or tuning bytes.
    const std::set<std::string> flaggable_types = {"default", "bidirectional", "25percent", "va_waveform",
                                                   "quorin_x3_detune"};
    // Counts flagged bytes across all kinds. Each one must have one of the five listed types and
    // appear in its kind's destination list, and exactly 105 bytes must be flagged.
    int flagged = 0;
    for (const metapatch_module_t& kind : metapatch_osc_kinds)
        for (uint64_t i = 0; i < kind.param_count; ++i)
        {
            const metapatch_param_t& p = kind.params[i];
            // Flags above 1 stop the test, so the count below counts bytes, not flag values.
            ASSERT_LE(p.flag, 1);
            if (!p.flag)
                continue;
            SCOPED_TRACE(std::string(kind.id) + "." + text(p.id));
            ++flagged;
            // Types such as pitch_semitone, trigger_source, boolean or tonewheel_organ_drawbar are
            // not in the set, so a flag on any of them fails here.
            EXPECT_TRUE(flaggable_types.count(text(p.type->id)));
            const uint8_t* end = kind.destinations + kind.destination_count;
            // std::find returns end when byte i is absent from the kind's destinations.
            EXPECT_NE(std::find(kind.destinations, end, static_cast<uint8_t>(i)), end) << "not a mapping destination";
        }
    // The total fixes the whole set: adding or removing a flag anywhere changes this count.
    EXPECT_EQ(flagged, 105);

    // Spot checks of the choice: the first flagged controls are what the matrix's
    // Timbre and Color macros take.
    auto flag_of = [](int kind, int byte) { return metapatch_osc_kinds[kind].params[byte].flag; };
    // Bytes 4 to 7 of modal_resonator are structure, brightness, damping and position. A sum of
    // four 0/1 flags equal to 4 means all four are flagged.
    EXPECT_EQ(flag_of(13, 4) + flag_of(13, 5) + flag_of(13, 6) + flag_of(13, 7), 4); // modal resonator
    EXPECT_EQ(flag_of(25, 7) + flag_of(25, 8), 2);                                     // organ preset, mix
    EXPECT_EQ(flag_of(25, 4) + flag_of(25, 9) + flag_of(25, 11), 0);                   // organ gain, drawbars
    // Bytes 4 and 5 of quorin_x3 are pitch2 and pitch3, typed pitch_semitone, which the type set
    // above already excludes.
    EXPECT_EQ(flag_of(45, 4) + flag_of(45, 5), 0);                                     // X3 intervals
    // Byte 4 of flute is growl, typed default, which is a flaggable type. So this shows that a
    // flaggable type does not by itself mean flagged.
    EXPECT_EQ(flag_of(18, 4), 0);                                                      // flute growl
}

// --- layouts ---------------------------------------------------------------------------------

TEST(CatalogueOscLayout, LayoutIsTheInverseOfTheDisplayPositions)
{
    // The same inverse-layout rule as for the modulators. Each non-empty cell of the 32-cell grid
    // names a parameter whose display_position is that cell, and the number of filled cells must
    // equal param_count, so each parameter has exactly one cell.
    for (const metapatch_module_t& kind : metapatch_osc_kinds)
    {
        SCOPED_TRACE(kind.id);
        ASSERT_NE(kind.layout, nullptr);
        int filled = 0;
        for (int cell = 0; cell < 32; ++cell)
        {
            const uint8_t index = kind.layout[cell];
            // 32 marks an empty cell. No oscillator kind has 32 parameters, so it can never be a
            // real index.
            if (index == 32)
                continue;
            ++filled;
            // Checks the index before kind.params[index] is read.
            ASSERT_LT(index, kind.param_count) << "cell " << cell;
            EXPECT_EQ(kind.params[index].display_position, cell);
        }
        EXPECT_EQ(filled, static_cast<int>(kind.param_count));
    }
}

// Cell 0 always shows the kind byte. In a pitched kind, recognised by byte 1 being pitch_source,
// cells 1 to 3 must show bytes 1 to 3 in order.
TEST(CatalogueOscLayout, KindAndPitchShareTheFirstRow)
{
    for (const metapatch_module_t& kind : metapatch_osc_kinds)
    {
        SCOPED_TRACE(kind.id);
        EXPECT_EQ(kind.layout[0], 0);
        // param_count is tested first, so params[1] to params[3] are read only when they exist.
        if (kind.param_count >= 4 && std::string(kind.params[1].id) == "pitch_source")
        {
            for (int cell = 1; cell < 4; ++cell)
                EXPECT_EQ(kind.layout[cell], cell);
        }
    }
    // Controls that belong together sit side by side.
    EXPECT_EQ(metapatch_osc_kinds[45].params[7].display_position, 6); // X3 detune after the intervals
    // Kind 53 is quorin_fm. Byte 7, harmonicity_ratio_fine, is shown in cell 6 although it is
    // stored after topology at byte 6.
    EXPECT_EQ(metapatch_osc_kinds[53].params[7].display_position, 6); // FM fine ratio beside the ratio
    // Organ byte 7 is preset. It sits in cell 4, the first cell after the kind and pitch cells,
    // ahead of gain at byte 4.
    EXPECT_EQ(metapatch_osc_kinds[25].params[7].display_position, 4); // organ registration first
    // The nine drawbar bytes 9 to 17 fill cells 12 to 20 in order. For example, drawbar8 at byte
    // 17 sits in cell 20.
    for (int bar = 0; bar < 9; ++bar)
        EXPECT_EQ(metapatch_osc_kinds[25].params[9 + bar].display_position, 12 + bar);
}

// --- the `osc_type` list -----------------------------------------------------------------------

TEST(CatalogueOscType, OptionsMirrorTheKinds)
{
    // osc_type lists the kinds as options: 61 options, range 0 to 60, one per kind index, with
    // each option's category taken from kind_rows.
    const metapatch_type_t& t = metapatch_type_osc_type;
    EXPECT_EQ(text(t.id), "osc_type");
    EXPECT_EQ(t.formatter, nullptr);
    EXPECT_EQ(t.describer, nullptr);
    EXPECT_EQ(t.numeric, 0);
    EXPECT_EQ(t.bipolar, 0);
    EXPECT_EQ(t.min, 0);
    EXPECT_EQ(t.max, 60);
    EXPECT_EQ(t.style, 1);
    EXPECT_EQ(t.value_kind, METAPATCH_VALUE_LIST);
    EXPECT_EQ(t.default_value, 0u);
    ASSERT_EQ(t.option_count, METAPATCH_OSC_KIND_COUNT);
    // max must be both the literal 60 and option_count - 1, so the range and the option list
    // cannot drift apart.
    EXPECT_EQ(t.max, t.option_count - 1);

    // Option k must copy kind k's texts and stable id. Only option 0 (none) has flag_none_kind,
    // and no option is marked.
    for (size_t k = 0; k < t.option_count; ++k)
    {
        const metapatch_option_t& o = t.options[k];
        const metapatch_module_t& kind = metapatch_osc_kinds[k];
        SCOPED_TRACE(kind.id);
        EXPECT_STREQ(o.id, kind.id);
        EXPECT_STREQ(o.name, kind.name);
        EXPECT_STREQ(o.short_name, kind.short_name);
        EXPECT_STREQ(o.description, kind.description);
        EXPECT_EQ(o.stable_id, kind.identity[3]);
        EXPECT_EQ(o.index, k);
        // The category comes from the hand-written row. For example, replicant (index 60) expects
        // PAR (7) and none expects NON (255).
        EXPECT_EQ(o.category, kind_rows[k].category);
        EXPECT_EQ(o.flag_none_kind, k == 0 ? 1 : 0);
        EXPECT_EQ(o.flag_marked, 0);
    }
}

// Each category is a contiguous run of kind indices given by first and last. Together the runs
// cover 1 to 60 with no gap or overlap and leave out 0.
TEST(CatalogueOscType, CategoriesGroupTheKinds)
{
    struct category_row_t
    {
        const char* id;
        const char* name;
        int first;
        int last;
    };
    const category_row_t rows[] = {
        {"exciter", "Exciters", 1, 3},  {"noise", "Noise", 4, 12},       {"phy", "Physical modeling", 13, 28},
        {"perc", "Percussive", 29, 33}, {"analog", "Analog", 34, 47},    {"digital", "Digital", 48, 55},
        {"wavetable", "Wavetable", 56, 59}, {"other", "Paraphony", 60, 60},
    };
    const metapatch_type_t& t = metapatch_type_osc_type;
    ASSERT_EQ(t.category_count, std::size(rows));
    for (size_t c = 0; c < std::size(rows); ++c)
    {
        const metapatch_category_t& cat = t.categories[c];
        SCOPED_TRACE(rows[c].id);
        EXPECT_EQ(text(cat.id), rows[c].id);
        EXPECT_EQ(text(cat.name), rows[c].name);
        EXPECT_EQ(cat.unused1, nullptr);
        EXPECT_EQ(cat.unused2, nullptr);
        // The count is last - first + 1; for example, noise runs 4 to 12 and so has 9 members.
        ASSERT_EQ(cat.count, static_cast<uint64_t>(rows[c].last - rows[c].first + 1));
        // Member m must be kind first + m, so members are listed in ascending index order.
        for (uint64_t m = 0; m < cat.count; ++m)
            EXPECT_EQ(cat.members[m], rows[c].first + m);
    }
}

// The same both-ways check of the 128-entry stable-id table as for the modulators: 128 marks an
// unused stable id, and each used entry names an option carrying that stable id.
TEST(CatalogueOscType, StableIdentifierTableWorksBothWays)
{
    const metapatch_type_t& t = metapatch_type_osc_type;
    ASSERT_NE(t.stable_ids, nullptr);
    int carried = 0;
    for (int s = 0; s < 128; ++s)
    {
        const uint8_t index = t.stable_ids[s];
        if (index == 128)
            continue;
        ++carried;
        ASSERT_LT(index, t.option_count);
        EXPECT_EQ(t.options[index].stable_id, static_cast<uint64_t>(s));
    }
    // 61 equals METAPATCH_OSC_KIND_COUNT, as the static_asserts fix it. With the forward check,
    // one carried entry per kind means every kind is reachable by its stable id.
    EXPECT_EQ(carried, 61);
    for (size_t k = 0; k < t.option_count; ++k)
        EXPECT_EQ(t.stable_ids[t.options[k].stable_id], k);

    // Stable ids differ from indices: stable id 14 maps to index 34, and stable id 35 maps to
    // index 60.
    EXPECT_EQ(t.stable_ids[14], 34); // sine
    EXPECT_EQ(t.stable_ids[35], 60); // replicant
    EXPECT_EQ(t.stable_ids[0], 0);   // none
    // 61 and 127 lie above the largest stable id used (60, cylysax), so both must be empty.
    EXPECT_EQ(t.stable_ids[61], 128);
    EXPECT_EQ(t.stable_ids[127], 128);
}

} // namespace

/*
 * Tests the parameter-value formatters and the value-source describer. A list built from
 * METAPATCH_FOR_EACH_FORMATTED_TYPE pairs each formatter id with its function; tests match that
 * list against the catalogue's types, compare texts at chosen bytes, and check the snprintf-style
 * contract over every byte and buffer size. text_of is the common path into a formatter and checks
 * that the returned length matches the written string. The euclidean proportion formatter alone is
 * given coordinates and a patch, since it reads the steps byte of its own modulator slot. The
 * describer tests fill modulator slots in a zeroed patch and read back validity, title and detail.
 */
#include "engine/catalogue/formatters.h"

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The id must equal a catalogue type's id, since the tests below find types by comparing these
// strings.
struct named_formatter
{
    const char* id;
    metapatch_formatter_t format;
};

// Each X-macro entry expands to a row holding the stringised id and metapatch_format_<id>, so the
// list follows the header's list with no separate upkeep.
#define NAMED_FORMATTER(id) {#id, metapatch_format_##id},
const named_formatter all_formatters[] = {METAPATCH_FOR_EACH_FORMATTED_TYPE(NAMED_FORMATTER)};
#undef NAMED_FORMATTER

// The whole text of a formatter, through a buffer far larger than any text.
std::string text_of(metapatch_formatter_t format, uint8_t v, const metapatch_param_coords_t* coords = nullptr,
                    const metapatch_t* patch = nullptr)
{
    char buffer[256];
    // With the buffer pre-filled with '#', strlen agrees with n only if the formatter put its
    // terminator exactly at position n.
    std::memset(buffer, '#', sizeof buffer);
    const int n = format(buffer, sizeof buffer, v, coords, patch);
    EXPECT_GE(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
    return buffer;
}

// One expected text: the formatter, the byte handed to it and the whole string it must produce.
struct format_case
{
    metapatch_formatter_t format;
    uint8_t value;
    const char* text;
};

// Shorthand for naming a formatter in the case tables.
#define F(id) metapatch_format_##id

// Texts worked out from each type's rule by hand (and, for the rates, from the
// rate table's own formula), at the ends, the middle and the points where a
// rule changes its form.
const format_case cases[] = {
    // Percentages and plain numbers.
    {F(default), 0, "0%"}, {F(default), 64, "50%"}, {F(default), 126, "98%"}, {F(default), 127, "100%"},
    {F(volume), 64, "50%"}, {F(fx_dry_wet), 127, "100%"}, {F(macro), 126, "98%"},
    {F(arpeggiator_swing), 64, "50%"}, {F(compressor_makeup_gain), 0, "0%"},
    {F(bidirectional), 0, "-100%"}, {F(bidirectional), 64, "0%"}, {F(bidirectional), 126, "97%"},
    {F(bidirectional), 127, "100%"}, {F(keyfollow), 32, "-50%"}, {F(mapping_amount), 127, "100%"},
    {F(envelope_shape), 0, "-100%"}, {F(curve_amount), 96, "50%"}, {F(booster_amount), 64, "0%"},
    {F(25percent), 0, "0%"}, {F(25percent), 126, "25%"}, {F(25percent), 127, "25%"},
    {F(gain), 64, "200%"}, {F(gain), 126, "394%"}, {F(gain), 127, "400%"},
    {F(arpeggiator_gate), 32, "50%"}, {F(arpeggiator_gate), 126, "197%"}, {F(arpeggiator_gate), 127, "200%"},
    {F(bouncing_ball_initial_height), 0, "Current"}, {F(bouncing_ball_initial_height), 1, "1%"},
    {F(bouncing_ball_initial_height), 127, "100%"},
    {F(fm_operator_scale), 0, "1"}, {F(fm_operator_scale), 126, "98"}, {F(fm_operator_scale), 127, "100"},
    {F(tonewheel_organ_drawbar), 0, "0.0"}, {F(tonewheel_organ_drawbar), 64, "4.0"},
    {F(tonewheel_organ_drawbar), 126, "7.9"}, {F(tonewheel_organ_drawbar), 127, "8.0"},
    {F(cellular_automaton_cell), 0, "0"}, {F(cellular_automaton_cell), 126, "31"},
    {F(cellular_automaton_cell), 127, "31"},
    {F(counter_steps), 0, "2"}, {F(counter_steps), 2, "2"}, {F(counter_steps), 3, "3"},
    {F(counter_steps), 127, "127"},
    {F(hexadecimal_sequencer_digit), 0, "0x0"}, {F(hexadecimal_sequencer_digit), 87, "0xA"},
    {F(hexadecimal_sequencer_digit), 127, "0xF"},

    // Pitch and pan.
    {F(pitch_semitone), 0, "-64 st"}, {F(pitch_semitone), 64, "0 st"}, {F(pitch_semitone), 127, "63 st"},
    {F(pitch_fine), 0, "-100 cents"}, {F(pitch_fine), 64, "0 cents"}, {F(pitch_fine), 127, "100 cents"},
    {F(quorin_x3_detune), 0, "-50 cents"}, {F(quorin_x3_detune), 126, "48 cents"},
    {F(quorin_x3_detune), 127, "50 cents"},
    {F(pitch_octave), 0, "-12.0 st"}, {F(pitch_octave), 64, "0.0 st"}, {F(pitch_octave), 126, "11.6 st"},
    {F(pitch_octave), 127, "12.0 st"},
    {F(pan), 0, "L 100%"}, {F(pan), 32, "L 50%"}, {F(pan), 64, "Center"}, {F(pan), 126, "R 97%"},
    {F(pan), 127, "R 100%"},
    {F(bus_balance), 0, "Main 100 / 0 Aux"}, {F(bus_balance), 32, "Main 100 / 50 Aux"},
    {F(bus_balance), 64, "Main 100 / 100 Aux"}, {F(bus_balance), 126, "Main 3 / 100 Aux"},
    {F(bus_balance), 127, "Main 0 / 100 Aux"},
    {F(arpeggiator_offset), 0, "-8"}, {F(arpeggiator_offset), 56, "-1"}, {F(arpeggiator_offset), 57, "0"},
    {F(arpeggiator_offset), 64, "0"}, {F(arpeggiator_offset), 71, "0"}, {F(arpeggiator_offset), 72, "1"},
    {F(arpeggiator_offset), 126, "8"}, {F(arpeggiator_offset), 127, "8"},

    // Frequencies.
    {F(filter_cutoff), 0, "12.26 Hz"}, {F(filter_cutoff), 64, "494.44 Hz"}, {F(filter_cutoff), 69, "660.00 Hz"},
    {F(filter_cutoff), 126, "17.76 kHz"}, {F(filter_cutoff), 127, "18.82 kHz"},
    {F(lfo_rate), 0, "0.07 Hz"}, {F(lfo_rate), 19, "0.21 Hz"}, {F(lfo_rate), 64, "3.26 Hz"},
    {F(lfo_rate), 126, "141.12 Hz"}, {F(lfo_rate), 127, "149.98 Hz"},
    {F(chorus_rate), 0, "0.07 Hz"}, {F(chorus_rate), 64, "1.01 Hz"}, {F(chorus_rate), 126, "14.19 Hz"},
    {F(chorus_rate), 127, "14.80 Hz"},

    // Envelope, glide, delay and chorus times.
    {F(envelope_time), 0, "0 ms"}, {F(envelope_time), 1, "2 ms"}, {F(envelope_time), 127, "8.000 s"},
    {F(slow_envelope_time), 0, "16 ms"}, {F(slow_envelope_time), 127, "64.000 s"},
    {F(pitch_shifter_time), 0, "20 ms"}, {F(pitch_shifter_time), 64, "514 ms"},
    {F(pitch_shifter_time), 126, "992 ms"}, {F(pitch_shifter_time), 127, "1.000 s"},
    {F(glide_time), 0, "0 ms"}, {F(glide_time), 98, "890 ms"}, {F(glide_time), 99, "1.031 s"},
    {F(glide_time), 127, "5.000 s"},
    {F(delay_time), 0, "0.00 ms"}, {F(delay_time), 1, "7.87 ms"}, {F(delay_time), 2, "15.7 ms"},
    {F(delay_time), 13, "102 ms"}, {F(delay_time), 64, "504 ms"}, {F(delay_time), 126, "992 ms"},
    {F(delay_time), 127, "1.000 s"},
    {F(chorus_time), 0, "0.00 ms"}, {F(chorus_time), 47, "9.81 ms"}, {F(chorus_time), 48, "10.0 ms"},
    {F(chorus_time), 64, "13.4 ms"}, {F(chorus_time), 127, "26.5 ms"},

    // Dynamics times.
    {F(compressor_attack_time), 0, "0.00 ms"}, {F(compressor_attack_time), 64, "5.50 ms"},
    {F(compressor_attack_time), 126, "954 ms"}, {F(compressor_attack_time), 127, "1.0 s"},
    {F(compressor_release_time), 0, "1.00 ms"}, {F(compressor_release_time), 64, "550 ms"},
    {F(compressor_release_time), 126, "2.9 s"}, {F(compressor_release_time), 127, "3.0 s"},
    {F(noise_gate_attack_time), 0, "0.10 ms"}, {F(noise_gate_attack_time), 64, "75.0 ms"},
    {F(noise_gate_attack_time), 127, "150 ms"},
    {F(noise_gate_hold_time), 0, "1.00 ms"}, {F(noise_gate_hold_time), 64, "55.0 ms"},
    {F(noise_gate_hold_time), 126, "958 ms"}, {F(noise_gate_hold_time), 127, "1.0 s"},
    {F(noise_gate_release_time), 0, "0.10 ms"}, {F(noise_gate_release_time), 64, "52.5 ms"},
    {F(noise_gate_release_time), 127, "1.0 s"},

    // LFO periods and fades.
    {F(slow_lfo_period), 0, "Every second"}, {F(slow_lfo_period), 1, "Every 1.09s"},
    {F(slow_lfo_period), 64, "Every 5m7s"}, {F(slow_lfo_period), 100, "Every 2h8m"},
    {F(slow_lfo_period), 126, "Every 22h5m"}, {F(slow_lfo_period), 127, "Every day"},
    {F(lfo_fade), 64, "Fade-in 0 ms"}, {F(lfo_fade), 0, "Fade-out 8.000 s"},
    {F(lfo_fade), 127, "Fade-in 8.000 s"},

    // Levels and ratios.
    {F(compressor_threshold), 0, "-inf dB"}, {F(compressor_threshold), 64, "-15 dB"},
    {F(compressor_threshold), 96, "-3.75 dB"}, {F(compressor_threshold), 126, "-0.01 dB"},
    {F(compressor_threshold), 127, "0 dB"},
    {F(compressor_knee_width), 0, "0.0 dB"}, {F(compressor_knee_width), 64, "4.5 dB"},
    {F(compressor_knee_width), 127, "18.0 dB"},
    {F(noise_gate_hysteresis), 64, "6.0 dB"}, {F(noise_gate_hysteresis), 127, "24.0 dB"},
    {F(compressor_ratio), 0, "1:1"}, {F(compressor_ratio), 1, "1.02:1"}, {F(compressor_ratio), 32, "1.50:1"},
    {F(compressor_ratio), 64, "2.00:1"}, {F(compressor_ratio), 126, "60:1"}, {F(compressor_ratio), 127, "inf:1"},
    {F(bitcrusher_depth), 0, "16.00 bits"}, {F(bitcrusher_depth), 64, "8.50 bits"},
    {F(bitcrusher_depth), 119, "2.05 bits"}, {F(bitcrusher_depth), 120, "1.94 bit"},
    {F(bitcrusher_depth), 127, "1.00 bit"},
    {F(bitcrusher_reduction), 0, "1.00x"}, {F(bitcrusher_reduction), 64, "24.50x"},
    {F(bitcrusher_reduction), 127, "48.00x"},

    // Chaotic maps and automata.
    {F(logistic_map_r), 0, "2.00000"}, {F(logistic_map_r), 8, "2.25000"}, {F(logistic_map_r), 64, "3.54409"},
    {F(logistic_map_r), 127, "3.99990"},
    {F(tent_map_mu), 0, "1.000"}, {F(tent_map_mu), 32, "1.207"}, {F(tent_map_mu), 64, "1.414"},
    {F(tent_map_mu), 127, "1.999"},
    {F(chaotic_map_equation), 0, "Duffing (b=0.00)"}, {F(chaotic_map_equation), 25, "Duffing (b=0.20)"},
    {F(chaotic_map_equation), 26, "Duff./Ggbr. 98/02"}, {F(chaotic_map_equation), 40, "Duff./Ggbr. 44/56"},
    {F(chaotic_map_equation), 51, "Gingerbreadman"}, {F(chaotic_map_equation), 64, "Ggbr./Bern. 50/50"},
    {F(chaotic_map_equation), 76, "Bernoulli"}, {F(chaotic_map_equation), 101, "Bern./Henon 05/95"},
    {F(chaotic_map_equation), 102, "Henon (a=1.01)"}, {F(chaotic_map_equation), 103, "Henon (a=1.39)"},
    {F(chaotic_map_equation), 127, "Henon (a=1.40)"},
    {F(cellular_automaton_rule), 0, "0"}, {F(cellular_automaton_rule), 64, "58"},
    {F(cellular_automaton_rule), 126, "220"}, {F(cellular_automaton_rule), 127, "232"},
    {F(cellular_automaton_initial_state), 0, "Cell 0 only"}, {F(cellular_automaton_initial_state), 31, "Cell 31 only"},
    {F(cellular_automaton_initial_state), 32, "Random (seed 0)"},
    {F(cellular_automaton_initial_state), 127, "Random (seed 95)"},
    {F(euclidean_sequencer_steps), 0, "2"}, {F(euclidean_sequencer_steps), 64, "33"},
    {F(euclidean_sequencer_steps), 126, "63"}, {F(euclidean_sequencer_steps), 127, "64"},

    // Names.
    {F(va_waveform), 0, "Sine"}, {F(va_waveform), 16, "Sine/Tri. 50/50"}, {F(va_waveform), 32, "Tri."},
    {F(va_waveform), 64, "Saw"}, {F(va_waveform), 96, "Sqr."}, {F(va_waveform), 126, "Sqr./Pulse 06/94"},
    {F(va_waveform), 127, "Pulse"},
    {F(quorin_wtbl_wavetable), 0, "01. Male"}, {F(quorin_wtbl_wavetable), 6, "01. Male"},
    {F(quorin_wtbl_wavetable), 7, "02. Female"}, {F(quorin_wtbl_wavetable), 64, "10. Vibes"},
    {F(quorin_wtbl_wavetable), 126, "20. Bell"}, {F(quorin_wtbl_wavetable), 127, "20. Bell"},
};

// Maps a function pointer back to its id for failure messages, by linear search; "?" when the
// function is not in the list.
const char* id_of(metapatch_formatter_t format)
{
    for (const named_formatter& f : all_formatters)
        if (f.format == format)
            return f.id;
    return "?";
}
} // namespace

TEST(Formatters, ListCoversTheFiftyNineTypes)
{
    // Stops the test before the loop if the list and the header's count disagree.
    ASSERT_EQ(std::size(all_formatters), METAPATCH_FORMATTER_COUNT);
    for (const named_formatter& f : all_formatters)
    {
        // Every formatted type exists in the catalogue and is a 7-bit type.
        const metapatch_type_t* type = nullptr;
        // No break: if several types shared an id, the last one found would be the one checked.
        for (const metapatch_type_t* t : metapatch_all_types)
            if (std::strcmp(t->id, f.id) == 0)
                type = t;
        ASSERT_NE(type, nullptr) << f.id;
        EXPECT_EQ(type->value_kind, METAPATCH_VALUE_7BIT) << f.id;
    }
}

// Every 7-bit type shows its value through its own formatter; no other type has
// one, and only `value_source` has a describer.
TEST(Formatters, CatalogueTypesCarryTheirFormatters)
{
    // Counts catalogue types that carry a formatter; together with the 7-bit check below, this
    // ties the number of 7-bit types to METAPATCH_FORMATTER_COUNT.
    size_t with_formatter = 0;
    for (const metapatch_type_t* t : metapatch_all_types)
    {
        // Stays null when the type's id is not in the list, so such a type must carry no
        // formatter.
        metapatch_formatter_t expected = nullptr;
        for (const named_formatter& f : all_formatters)
            if (std::strcmp(t->id, f.id) == 0)
                expected = f.format;
        EXPECT_EQ(t->formatter, expected) << t->id;
        EXPECT_EQ(t->formatter != nullptr, t->value_kind == METAPATCH_VALUE_7BIT) << t->id;
        with_formatter += t->formatter != nullptr;
        // The describer must be set on metapatch_type_value_source and null on every other type.
        EXPECT_EQ(t->describer, t == &metapatch_type_value_source ? &metapatch_describe_value_source : nullptr)
            << t->id;
    }
    EXPECT_EQ(with_formatter, METAPATCH_FORMATTER_COUNT);
}

TEST(Formatters, TextsOfTheRules)
{
    // Failure messages name the formatter through id_of and the byte.
    for (const format_case& c : cases)
        EXPECT_EQ(text_of(c.format, c.value), c.text) << id_of(c.format) << " at " << int(c.value);
}

// The fade's time is the envelope time of the matching position: k = 2 |v - 64|.
TEST(Formatters, LfoFadeShowsTheEnvelopeTimeOfItsPosition)
{
    // Bytes 0 and 127 are left out: the formula would give k = 128 and 126, yet both ends read
    // 8.000 s, the envelope time at 127, which the case table checks.
    for (int v = 1; v <= 126; ++v)
    {
        const bool in = v >= 64;
        // E.g. v = 10 gives Fade-out with k = 2 × 54 = 108; v = 64 gives Fade-in with k = 0, "0
        // ms".
        const auto k = static_cast<uint8_t>(in ? 2 * (v - 64) : 2 * (64 - v));
        const std::string expected = (in ? "Fade-in " : "Fade-out ") + text_of(F(envelope_time), k);
        EXPECT_EQ(text_of(F(lfo_fade), static_cast<uint8_t>(v)), expected) << v;
    }
}

// With 32-bit products the top of the LFO rate table overflows (it would read 142.17 Hz).
TEST(Formatters, LfoRateRisesToTheTopOfTheTable)
{
    double previous = 0.0;
    for (int v = 0; v <= 127; ++v)
    {
        const std::string text = text_of(F(lfo_rate), static_cast<uint8_t>(v));
        // std::stod reads the leading number and stops at " Hz", so each step can be compared
        // numerically.
        const double hz = std::stod(text);
        // The rate may not fall from one byte to the next anywhere in the table.
        EXPECT_GE(hz, previous) << v;
        previous = hz;
    }
    EXPECT_EQ(text_of(F(lfo_rate), 127), "149.98 Hz");
}

TEST(Formatters, EuclideanProportionCountsTheStepsOfItsOwnSlot)
{
    metapatch_t patch{};
    const uint8_t slot = 5;
    // Offset of slot 5's first byte: the mod section start plus five slot sizes; byte 2 of the
    // slot holds the step count the formatter reads.
    const size_t base = METAPATCH_MOD_OFFSET + slot * METAPATCH_MOD_BYTES;
    // The coordinates name slot 5 of the mod section, so the formatter looks up the steps byte
    // there rather than in the value it formats.
    const metapatch_param_coords_t coords{METAPATCH_SECTION_MOD, slot, 1};
    struct
    {
        uint8_t steps_byte;
        uint8_t value;
        const char* text;
    } const rows[] = {
        {127, 64, "32"}, {127, 127, "64"}, {200, 127, "64"}, // 64 steps from 127 on (also modulated bytes)
        {13, 80, "5"},   {13, 127, "8"},  {13, 0, "0"},      // 13 x 0.484375 + 2 = 8.296875 steps
        {0, 127, "2"},   {0, 63, "0"},
    };
    for (const auto& row : rows)
    {
        // Rows share one patch; each row overwrites the steps byte before formatting.
        patch.bytes[base + 2] = row.steps_byte;
        patch.bytes[base + METAPATCH_MOD_BYTES + 2] = 127; // the next slot must not be read
        EXPECT_EQ(text_of(F(euclidean_sequencer_proportion), row.value, &coords, &patch), row.text)
            << int(row.steps_byte) << " " << int(row.value);
    }

    // Without a patch, or with coordinates outside it, the slot reads as cleared (2 steps).
    const metapatch_param_coords_t outside{METAPATCH_SECTION_MOD, 16, 1};
    const metapatch_param_coords_t no_section{7, 0, 1};
    // A missing patch, missing coordinates, slot 16 or section 7 all fall back to 2 steps, so byte
    // 127 reads as "2".
    EXPECT_EQ(text_of(F(euclidean_sequencer_proportion), 127, &coords, nullptr), "2");
    EXPECT_EQ(text_of(F(euclidean_sequencer_proportion), 127, nullptr, &patch), "2");
    EXPECT_EQ(text_of(F(euclidean_sequencer_proportion), 127, &outside, &patch), "2");
    EXPECT_EQ(text_of(F(euclidean_sequencer_proportion), 127, &no_section, &patch), "2");
}

// snprintf convention for every formatter, every byte (bytes past 127 too,
// which a modulated parameter carries) and every buffer size up to the text's:
// the buffer holds the text cut to size - 1 characters, nothing past the buffer
// is touched, and the result is always the full length.
TEST(Formatters, SmallBuffersGetThePrefixAndTheFullLength)
{
    // Bytes past the given size that must stay '#', which catches writes beyond the buffer.
    constexpr size_t guard = 8;
    for (const named_formatter& f : all_formatters)
    {
        for (int v = 0; v <= 255; ++v)
        {
            // Bytes 128 to 255 are formatted too, and every text must be non-empty.
            const std::string full = text_of(f.format, static_cast<uint8_t>(v));
            ASSERT_FALSE(full.empty()) << f.id << " " << v;
            // Sizes run from 0 to full + 1, the first size that holds the whole text and its
            // terminator, so every cut point and the exact fit are covered.
            for (size_t size = 0; size <= full.size() + 1; ++size)
            {
                std::vector<char> buffer(size + guard, '#');
                const int n = f.format(buffer.data(), size, static_cast<uint8_t>(v), nullptr, nullptr);
                // The return is the full text length whatever the size, as snprintf returns it.
                ASSERT_EQ(n, static_cast<int>(full.size())) << f.id << " " << v << " size " << size;
                if (size > 0)
                {
                    // E.g. "0%" with size 2 keeps "0" followed by the terminator; at size 3 or
                    // more the whole text is kept.
                    const size_t kept = std::min(size - 1, full.size());
                    ASSERT_EQ(std::string(buffer.data(), kept), full.substr(0, kept)) << f.id << " " << v;
                    ASSERT_EQ(buffer[kept], '\0') << f.id << " " << v << " size " << size;
                }
                // For size 0 this covers buffer[0] as well, so nothing may be written at all.
                for (size_t i = size; i < buffer.size(); ++i)
                    ASSERT_EQ(buffer[i], '#') << f.id << " " << v << " wrote past size " << size;
            }
            // A null buffer counts as a buffer of size 0.
            EXPECT_EQ(f.format(nullptr, 16, static_cast<uint8_t>(v), nullptr, nullptr), static_cast<int>(full.size()));
        }
    }
}

// The two-part texts at the sizes where the first part just fills the buffer.
TEST(Formatters, TwoPartTextsStopAtTheEndOfTheBuffer)
{
    // first_part is the length of the fixed prefix: 6 for "Every ", 9 for "Fade-out ", 8 for
    // "Fade-in ".
    struct
    {
        metapatch_formatter_t format;
        uint8_t value;
        const char* full;
        size_t first_part;
    } const rows[] = {
        {F(slow_lfo_period), 64, "Every 5m7s", 6},  {F(slow_lfo_period), 100, "Every 2h8m", 6},
        {F(slow_lfo_period), 1, "Every 1.09s", 6},  {F(slow_lfo_period), 127, "Every day", 6},
        {F(lfo_fade), 0, "Fade-out 8.000 s", 9},    {F(lfo_fade), 64, "Fade-in 0 ms", 8},
    };
    for (const auto& row : rows)
    {
        const std::string full = row.full;
        // Sizes around the prefix length cut inside the prefix, exactly at its end, and one or two
        // characters into the second part.
        for (size_t size : {size_t{0}, size_t{1}, row.first_part - 1, row.first_part, row.first_part + 1,
                            row.first_part + 2})
        {
            // 32 bytes is more than the largest size used here, first_part + 2 = 11, so every
            // check past size reads guard bytes.
            char buffer[32];
            std::memset(buffer, '#', sizeof buffer);
            EXPECT_EQ(row.format(buffer, size, row.value, nullptr, nullptr), static_cast<int>(full.size()));
            if (size > 0)
            {
                // std::string(buffer) stops at the terminator, which must sit at size - 1.
                EXPECT_EQ(std::string(buffer), full.substr(0, size - 1)) << full << " size " << size;
            }
            for (size_t i = size; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], '#') << full << " wrote past size " << size;
        }
    }
}

// --- value-source describer ----------------------------------------------------------------------

namespace
{
// Pointer to modulator slot k's first byte, which holds the slot's kind.
uint8_t* mod_slot(metapatch_t& patch, int k)
{
    return patch.bytes + METAPATCH_MOD_OFFSET + k * METAPATCH_MOD_BYTES;
}

// Runs the describer with a null third argument on a record full of 0x5A, so any field it leaves
// unset shows up in the checks.
metapatch_value_source_description_t describe(uint8_t source, const metapatch_t* patch)
{
    metapatch_value_source_description_t d;
    std::memset(&d, 0x5A, sizeof d); // valid, reserved and texts start as garbage
    metapatch_describe_value_source(&d, source, nullptr, patch);
    return d;
}
} // namespace

TEST(ValueSourceDescriber, DescribesModulatorsAndTheirInputs)
{
    struct
    {
        uint8_t kind;
        // Pairs of slot byte index and value written after the kind.
        std::vector<std::pair<int, uint8_t>> bytes; // slot byte -> value
        const char* title;
        const char* detail;
    } const rows[] = {
        {2, {{2, 3}}, "MOD3 (Advanced LFO)", "Note played"},
        {2, {{2, 0}}, "MOD3 (Advanced LFO)", "None"},
        {2, {{2, 4}}, "MOD3 (Advanced LFO)", "Last note released"},
        {2, {{2, 5}}, "MOD3 (Advanced LFO)", ""}, // only the first five triggers are named
        {1, {{2, 3}}, "MOD3 (Simple LFO)", ""},
        {14, {{1, 12}}, "MOD3 (Xform)", "Using MOD1"},
        {15, {{1, 46}}, "MOD3 (Curve)", "Using Random"},
        {16, {{1, 0}}, "MOD3 (Quantize)", ""},
        {18, {{1, 47}}, "MOD3 (Smooth)", ""},
        {38, {{1, 2}}, "MOD3 (Latch)", "Using Control A"},
        {39, {{1, 28}}, "MOD3 (Minimum)", "Using Timbre"},
        {40, {{1, 11}}, "MOD3 (Maximum)", "Using Velocity Envelope"},
        {42, {{1, 6}}, "MOD3 (Clamp)", "Using Pitch"},
        {43, {{1, 7}}, "MOD3 (Wrap)", "Using Pitch-bend"},
        {44, {{1, 45}}, "MOD3 (Fold)", "Using Constant"},
        {46, {{1, 5}, {3, 1}}, "MOD3 (Interpolate (4-point))", "Using Expression/VelEnv"},
        {46, {{1, 5}, {3, 0}}, "MOD3 (Interpolate (4-point))", ""},
        {35, {{1, 12}}, "MOD3 (Count)", "On Sync (1/4)"},
        {36, {{1, 25}}, "MOD3 (Time)", "On Sync reset"},
        {36, {{1, 0}}, "MOD3 (Time)", ""},
        {36, {{1, 26}}, "MOD3 (Time)", ""},
        {45, {{1, 2}, {2, 3}}, "MOD3 (Interpolate)", "Control A <> Control B"},
        {45, {{1, 0}, {2, 3}}, "MOD3 (Interpolate)", "0 <> Control B"},
        {45, {{1, 2}, {2, 99}}, "MOD3 (Interpolate)", "Control A <> 0"},
        {45, {{1, 0}, {2, 47}}, "MOD3 (Interpolate)", ""},
        {47, {{1, 12}}, "MOD3 (Calculate)", ""},
        {6, {{1, 1}}, "MOD3 (DAHDSR Envelope)", ""},
    };
    for (const auto& row : rows)
    {
        // A fresh zeroed patch per row, so bytes written by earlier rows cannot leak into later
        // ones.
        metapatch_t patch{};
        uint8_t* slot = mod_slot(patch, 2);
        slot[0] = row.kind;
        for (const auto& [byte, value] : row.bytes)
            slot[byte] = value;
        // Source 14 names the third modulator: 14 - 11 = 3, "MOD3", which is slot index 2.
        const metapatch_value_source_description_t d = describe(14, &patch);
        EXPECT_EQ(d.valid, 1) << row.title;
        // reserved must be cleared, since describe fills it with 0x5A first.
        EXPECT_EQ(d.reserved, 0) << row.title;
        EXPECT_STREQ(d.title, row.title);
        EXPECT_STREQ(d.detail, row.detail) << row.title;
    }
}

TEST(ValueSourceDescriber, CoversAllSixteenModulatorsAndNothingElse)
{
    metapatch_t patch{};
    for (int k = 0; k < 16; ++k)
        mod_slot(patch, k)[0] = 1; // Simple LFO everywhere
    for (int source = 0; source <= 255; ++source)
    {
        const metapatch_value_source_description_t d = describe(static_cast<uint8_t>(source), &patch);
        // Only sources 12 to 27 are modulators, MOD1 (12 - 11) to MOD16 (27 - 11); every other
        // byte must come back invalid.
        if (source >= 12 && source <= 27)
        {
            EXPECT_EQ(d.valid, 1) << source;
            EXPECT_EQ(std::string(d.title), "MOD" + std::to_string(source - 11) + " (Simple LFO)");
        }
        else
        {
            EXPECT_EQ(d.valid, 0) << source; // e.g. 6 (pitch), 11 (velocity envelope)
        }
    }
}

TEST(ValueSourceDescriber, EmptyOrUnknownSlotsAndMissingPatchesAreNotDescribed)
{
    metapatch_t patch{};
    // Kind 0 and the two unknown kinds 48 and 255 all leave slot 0 undescribed.
    for (uint8_t kind : {uint8_t{0}, uint8_t{48}, uint8_t{255}})
    {
        mod_slot(patch, 0)[0] = kind;
        EXPECT_EQ(describe(12, &patch).valid, 0) << int(kind);
    }
    EXPECT_EQ(describe(12, nullptr).valid, 0);
    // A null record must be tolerated and the call must simply return.
    metapatch_describe_value_source(nullptr, 12, nullptr, &patch); // no record: nothing to do

    // A record reused from an earlier, valid description does not stay valid.
    mod_slot(patch, 0)[0] = 2;
    metapatch_value_source_description_t d;
    metapatch_describe_value_source(&d, 12, nullptr, &patch);
    ASSERT_EQ(d.valid, 1);
    // Source 6 is not a modulator, so the describer must clear valid on a record it set valid just
    // before.
    metapatch_describe_value_source(&d, 6, nullptr, &patch);
    EXPECT_EQ(d.valid, 0);
}

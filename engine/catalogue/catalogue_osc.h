// The oscillator section of the catalogue: the table of oscillator kinds (the one
// source for both the kind records and the options of the `osc_type` list) and the
// helpers the family files use to write their parameter lists.
#pragma once

#include "catalogue.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Categories of the `osc_type` list, in list order; 255 = no category.
enum metapatch_osc_category_t : uint8_t
{
    // The values double as positions in category_labels and in the category array built from them,
    // so they run from 0 to 7 without gaps.
    METAPATCH_OSC_CAT_EXCITER = 0,
    METAPATCH_OSC_CAT_NOISE = 1,
    METAPATCH_OSC_CAT_PHYSICAL = 2,
    METAPATCH_OSC_CAT_PERCUSSIVE = 3,
    METAPATCH_OSC_CAT_ANALOG = 4,
    METAPATCH_OSC_CAT_DIGITAL = 5,
    METAPATCH_OSC_CAT_WAVETABLE = 6,
    METAPATCH_OSC_CAT_PARAPHONY = 7,
    // Sizes the category arrays; no kind uses it as a category.
    METAPATCH_OSC_CAT_COUNT = 8,
    // Lies outside 0..7, so the category builder never lists a kind that names it. In the table
    // below only the none kind does.
    METAPATCH_OSC_CAT_NONE = 255,
};

// Every oscillator kind, in kind-index order:
//   X(index, id, parameter count, name, short name, stable id, category, cost,
//     (mapping destinations), description)
// A cost of 0 on a kind other than `none` and `replicant` (modal_resonator,
// string_resonator, melodica, quorin_x3) marks a kind whose cost is computed from
// its slot bytes by a cost function (metapatch_osc_cost_function, catalogue_cost.h).
// Destination entries below 32 are parameter indices, 32 is the `expression` extra.
#define METAPATCH_OSC_FOR_EACH_KIND(X)                                                                                      \
    X(0, none, 1, "None", "None", 0, NONE, 0.0f, (), "")                                                                     \
    X(1, bow, 3, "Bow", "Bow", 30, EXCITER, 3.0f, (32, 1, 2), "Bowing noise generator")                                      \
    X(2, wind, 4, "Wind", "Wind", 31, EXCITER, 5.34f, (32, 1, 2, 3), "Wind noise generator")                                 \
    X(3, strike, 4, "Strike", "Strike", 32, EXCITER, 4.67f, (32, 1, 2), "Percussive noise generator")                        \
    X(4, noise, 1, "White noise", "Noise", 23, NOISE, 1.34f, (32), "A simple white noise generator.")                        \
    X(5, quorin_nois, 6, "Quorin NOIS", "NOIS", 24, NOISE, 3.67f, (32, 2, 3, 4, 5), "Filtered noise")                        \
    X(6, quorin_twnq, 6, "Quorin TWNQ", "TWNQ", 25, NOISE, 4.67f, (32, 2, 3, 4, 5), "Resonant noise")                        \
    X(7, quorin_clkn, 7, "Quorin CLKN", "CLKN", 26, NOISE, 2.34f, (32, 2, 3, 4, 5), "Random sample generator")               \
    X(8, quorin_clou, 6, "Quorin CLOU", "CLOU", 27, NOISE, 13.34f, (32, 2, 3, 4, 5), "Granular cloud generator")             \
    X(9, quorin_prtc, 6, "Quorin PRTC", "PRTC", 28, NOISE, 5.34f, (32, 2, 3, 4, 5), "Particle system simulator")             \
    X(10, quorin_qpsk, 7, "Quorin QPSK", "QPSK", 29, NOISE, 3.0f, (32, 2, 3, 4, 5), "Telecommunication data generator")      \
    X(11, quorin_toy, 6, "Quorin TOY*", "TOY*", 36, NOISE, 3.67f, (32, 2, 3, 4, 5), "Circuit-bent toy")                      \
    X(12, corroboree, 6, "Corroboree", "Corrob", 55, NOISE, 12.0f, (32, 2, 3, 4, 5), "Electro-ethnic noise and percussion")   \
    X(13, modal_resonator, 11, "Modal resonator", "Modal", 1, PHYSICAL, 0.0f, (32, 2, 3, 4, 5, 6, 7),                        \
      "Vibrating structure simulator")                                                                                       \
    X(14, string_resonator, 10, "String resonator", "String", 2, PHYSICAL, 0.0f, (32, 2, 3, 4, 5, 6, 7),                    \
      "Vibrating string simulator")                                                                                          \
    X(15, ventaro, 9, "Ventaro", "Ventaro", 4, PHYSICAL, 50.0f, (32, 2, 3, 4, 5, 6, 7), "Complex reed-based physical models") \
    X(16, brass, 8, "Brass", "Brass", 52, PHYSICAL, 49.0f, (32, 2, 3, 4, 5, 6, 7), "Brass physical model")                   \
    X(17, bass_brass, 8, "Bass Brass", "BsBrss", 57, PHYSICAL, 53.0f, (32, 2, 3, 4, 5, 6, 7),                                \
      "A bass-oriented version of the Brass physical model")                                                                 \
    X(18, flute, 5, "Flute", "Flute", 58, PHYSICAL, 65.0f, (32, 2, 3, 4), "A flute-like reed physical model")                \
    X(19, pocketsax, 8, "Pocket Sax", "PktSax", 59, PHYSICAL, 67.0f, (32, 2, 3, 4, 5, 6, 7),                                 \
      "A reed physical model inspired by the pocket sax")                                                                    \
    X(20, cylysax, 8, "Cylysax", "CylSax", 60, PHYSICAL, 69.0f, (32, 2, 3, 4, 5, 6, 7),                                      \
      "A soprano saxophone-like reed physical model")                                                                        \
    X(21, quorin_pluk, 7, "Quorin PLUK", "PLUK", 5, PHYSICAL, 12.5f, (32, 2, 3, 4, 5), "Simple plucked string")              \
    X(22, quorin_bowd, 6, "Quorin BOWD", "BOWD", 6, PHYSICAL, 5.67f, (32, 2, 3, 4, 5), "Simple bowed string")                \
    X(23, quorin_blow, 6, "Quorin BLOW", "BLOW", 7, PHYSICAL, 4.67f, (32, 2, 3, 4, 5), "Simple single-reed wind")            \
    X(24, quorin_flut, 6, "Quorin FLUT", "FLUT", 8, PHYSICAL, 5.34f, (32, 2, 3, 4, 5), "Simple flute")                       \
    X(25, tonewheel_organ, 18, "Drawbar organ", "ORGAN", 34, PHYSICAL, 21.0f,                                                \
      (32, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17), "Classic drawbar organ sound")                           \
    X(26, melodica, 8, "Free Reed", "FreeRd", 53, PHYSICAL, 0.0f, (32, 2, 3, 4, 5), "Free-reed aerophone model")             \
    X(27, bagpipe, 8, "Bagpipe", "Bagpipe", 54, PHYSICAL, 33.0f, (32, 2, 3, 4, 5, 6),                                        \
      "Bagpipe with a chanter and a drone pipe")                                                                             \
    X(28, electrofuse, 8, "Overdrive guitar", "DrvGtr", 56, PHYSICAL, 27.0f, (32, 2, 3, 4, 5, 6, 7),                         \
      "Guitar with distortion and feedback")                                                                                 \
    X(29, quorin_bell, 7, "Quorin BELL", "BELL", 9, PERCUSSIVE, 12.34f, (32, 2, 3, 4, 5), "Additive bell sound synthesizer") \
    X(30, quorin_drum, 7, "Quorin DRUM", "DRUM", 10, PERCUSSIVE, 12.0f, (32, 2, 3, 4, 5), "Additive metal drum synthesizer") \
    X(31, quorin_kick, 7, "Quorin KICK", "KICK", 11, PERCUSSIVE, 6.34f, (32, 2, 3, 4, 5), "808-style kick drum")             \
    X(32, quorin_cymb, 6, "Quorin CYMB", "CYMB", 12, PERCUSSIVE, 7.0f, (32, 2, 3, 4, 5), "808-style cymbal")                 \
    X(33, quorin_snar, 7, "Quorin SNAR", "SNAR", 13, PERCUSSIVE, 10.34f, (32, 2, 3, 4, 5), "808-style snare drum")           \
    X(34, sine, 4, "Sine wave", "Sine", 14, ANALOG, 2.67f, (32, 2, 3), "Pure tone without any harmonics")                    \
    X(35, triangle, 4, "Triangle wave", "Tri", 15, ANALOG, 3.0f, (32, 2, 3), "Soft tone with some odd harmonics")            \
    X(36, square, 5, "Square wave", "Square", 16, ANALOG, 3.0f, (32, 2, 3, 4), "Harsh, rich tone with many odd harmonics")   \
    X(37, sawtooth, 4, "Sawtooth wave", "Saw", 17, ANALOG, 2.34f, (32, 2, 3), "Very rich tone with many harmonics")          \
    X(38, va, 5, "Virtual analog", "VA", 33, ANALOG, 6.66667f, (32, 2, 3, 4),                                                \
      "A virtual analog oscillator with smooth waveform transition")                                                         \
    X(39, quorin_sub, 7, "Quorin SUB", "SUB", 3, ANALOG, 4.0f, (32, 2, 3, 4, 5), "Waveform with sub-oscillator")             \
    X(40, quorin_csaw, 6, "Quorin CSAW", "CSAW", 45, ANALOG, 3.3f, (32, 2, 3, 4, 5), "CS-80 style sawtooth with variable notch") \
    X(41, quorin_morph, 6, "Quorin MORPH", "MORPH", 46, ANALOG, 7.0f, (32, 2, 3, 4, 5),                                      \
      "Kobol-style variable waveform (triangle, sawtooth, square, pulse)")                                                   \
    X(42, quorin_sawsqr, 6, "Quorin SAWSQR", "SAWSQR", 47, ANALOG, 4.34f, (32, 2, 3, 4, 5), "Blends sawtooth and square wave") \
    X(43, quorin_fold, 6, "Quorin FOLD", "FOLD", 37, ANALOG, 6.34f, (32, 2, 3, 4, 5), "Folded sine/triangle")                \
    X(44, quorin_sync, 8, "Quorin SYNC", "SYNC", 38, ANALOG, 6.67f, (32, 2, 3, 4, 5, 7), "Dual hard-synced waveforms")       \
    X(45, quorin_x3, 8, "Quorin X3", "X3", 39, ANALOG, 0.0f, (32, 2, 3, 4, 5, 7), "Triple oscillator")                       \
    X(46, quorin_sawswarm, 6, "Quorin SAWSWARM", "SAWSWARM", 40, ANALOG, 7.34f, (32, 2, 3, 4, 5), "Seven detuned sawtooths") \
    X(47, quorin_sawcomb, 6, "Quorin SAWCOMB", "SAWCOMB", 48, ANALOG, 4.0f, (32, 2, 3, 4, 5),                                \
      "Sawtooth and tuned comb filter")                                                                                      \
    X(48, quorin_buzz, 6, "Quorin BUZZ", "BUZZ", 18, DIGITAL, 4.0f, (32, 2, 3, 4, 5), "One to many sine waves")              \
    X(49, quorin_vosm, 7, "Quorin VOSM", "VOSM", 19, DIGITAL, 3.67f, (32, 2, 3, 4, 5, 6), "Voice simulator")                 \
    X(50, quorin_vowl, 9, "Quorin VOWL", "VOWL", 20, DIGITAL, 4.34f, (32, 2, 3, 4, 5, 6, 7), "Early speech synthesizer")     \
    X(51, quorin_vfof, 6, "Quorin VFOF", "VFOF", 21, DIGITAL, 8.67f, (32, 2, 3, 4, 5), "FoF vowel simulator")                \
    X(52, quorin_harm, 6, "Quorin HARM", "HARM", 22, DIGITAL, 14.0f, (32, 2, 3, 4, 5), "Additive synthesizer")               \
    X(53, quorin_fm, 8, "Quorin FM", "FM", 49, DIGITAL, 3.0f, (32, 2, 3, 4, 5, 7), "Two-operator Sine FM synthesizer")       \
    X(54, meow, 7, "Saw FM", "SawFM", 50, DIGITAL, 5.0f, (32, 2, 3, 4, 5, 6), "Two-operator Saw FM synthesiser")             \
    X(55, quorin_zpdf, 7, "Quorin ZPDF", "ZPDF", 51, DIGITAL, 5.34f, (32, 2, 3, 4, 5), "CZ-style phase-distorted waveform")  \
    X(56, quorin_wtbl, 6, "Quorin WTBL", "WTBL", 41, WAVETABLE, 3.67f, (32, 2, 3, 4, 5), "Wavetable synthesizer")            \
    X(57, quorin_wmap, 6, "Quorin WMAP", "WMAP", 42, WAVETABLE, 4.34f, (32, 2, 3, 4, 5), "2D wavetable synthesizer")         \
    X(58, quorin_wlin, 6, "Quorin WLIN", "WLIN", 43, WAVETABLE, 4.67f, (32, 2, 3, 4, 5), "Interpolated wavetable synthesizer") \
    X(59, quorin_wtx4, 6, "Quorin WTx4", "WTx4", 44, WAVETABLE, 7.67f, (32, 2, 3, 4, 5), "Four-voice wavetable synthesizer") \
    X(60, replicant, 4, "Replicant", "Replica", 35, PARAPHONY, 0.0f, (32, 2, 3), "A copy of the previous oscillator")

// Kind indices by id: METAPATCH_OSC_none, METAPATCH_OSC_bow, ...
enum metapatch_osc_kind_t : uint8_t
{
// Keeps each kind's index and id and drops the rest through __VA_ARGS__. Each enumerator therefore
// equals the kind's table index, for example METAPATCH_OSC_bow = 1 and METAPATCH_OSC_replicant =
// 60.
#define METAPATCH_OSC_KIND_ENUM(index, id, ...) METAPATCH_OSC_##id = index,
    METAPATCH_OSC_FOR_EACH_KIND(METAPATCH_OSC_KIND_ENUM)
#undef METAPATCH_OSC_KIND_ENUM
};

// Parameter list and 32-cell layout of each kind, defined in the family files.
#define METAPATCH_OSC_DECLARE_KIND(index, id, count, ...)                                                              \
    extern const std::array<metapatch_param_t, count> metapatch_osc_params_##id;                                       \
    extern const std::array<uint8_t, 32> metapatch_osc_layout_##id;
// Sizes each kind's parameter array from the count column: metapatch_osc_params_modal_resonator
// holds 11 parameters and metapatch_osc_params_none holds 1, while every layout has 32 cells.
METAPATCH_OSC_FOR_EACH_KIND(METAPATCH_OSC_DECLARE_KIND)
#undef METAPATCH_OSC_DECLARE_KIND

// ---------------------------------------------------------------------------------------------
// Writing parameter lists

constexpr uint8_t METAPATCH_OSC_LAYOUT_CELLS = 32;
// Equal to the cell count, so it can never be mistaken for a parameter index: a kind has at most
// 32 parameters, indexed 0 to 31.
constexpr uint8_t METAPATCH_OSC_LAYOUT_EMPTY = 32;
// Not a cell number, since cells run from 0 to 31; metapatch_osc_param_list replaces it with the
// row's position in the list.
constexpr uint8_t METAPATCH_OSC_AT_BYTE = 255; // display position = byte position

// One row of a kind's parameter list, in byte order. The byte position and the
// owning kind are filled in by metapatch_osc_param_list.
struct metapatch_osc_row_t
{
    // Texts shown for the parameter, copied unchanged into its record by metapatch_osc_param_list.
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    const metapatch_type_t* type;
    // Copied into the parameter record as its default.
    uint8_t default_value;
    uint8_t flag; // 1: taken by the randomiser and offered to the matrix
    // A row that leaves this out sits in the cell of its byte position. A row that sets it moves
    // only its display cell, never its byte.
    uint8_t display_position = METAPATCH_OSC_AT_BYTE;
};

// Byte 0 of every kind, and bytes 1-3 of every pitched kind.
inline constexpr metapatch_osc_row_t metapatch_osc_row_type = {
    "type", "Type", "TYPE", "The kind of oscillator in this slot", &metapatch_type_osc_type, 0, 0};
// pitch_source defaults to 1, and semitone and fine default to 64. All three rows, like the type
// row, carry flag 0, so the randomiser and the matrix leave the pitch alone.
inline constexpr metapatch_osc_row_t metapatch_osc_row_pitch_source = {
    "pitch_source", "Pitch source", "PITCH", "The note that sets the pitch of the oscillator",
    &metapatch_type_pitch_source, 1, 0};
inline constexpr metapatch_osc_row_t metapatch_osc_row_semitone = {
    "semitone", "Pitch (semitones)", "SEMI", "Transposes the oscillator up or down in semitones",
    &metapatch_type_pitch_semitone, 64, 0};
inline constexpr metapatch_osc_row_t metapatch_osc_row_fine = {
    "fine", "Pitch (fine)", "FINE", "Fine-tunes the oscillator by up to one semitone up or down",
    &metapatch_type_pitch_fine, 64, 0};

// Turns a kind's rows into its parameter records: row i becomes byte i of the slot and is tagged
// with the kind. Its display cell is i unless the row names one, so a row at byte 3 with
// display_position 8 shows in cell 8 while still reading byte 3.
template <size_t N>
constexpr std::array<metapatch_param_t, N> metapatch_osc_param_list(uint8_t kind, const metapatch_osc_row_t (&rows)[N])
{
    // Value-initialised; every element is then overwritten by the loop.
    std::array<metapatch_param_t, N> params{};
    for (size_t i = 0; i < N; ++i)
    {
        const metapatch_osc_row_t& r = rows[i];
        // Fields follow metapatch_param_t's order: the flag comes before the display cell. The row
        // index i serves both as the fallback display cell and as the byte position.
        params[i] = metapatch_param_t{r.id,
                                      r.name,
                                      r.short_name,
                                      r.description,
                                      r.flag,
                                      r.display_position == METAPATCH_OSC_AT_BYTE ? static_cast<uint8_t>(i)
                                                                                  : r.display_position,
                                      kind,
                                      static_cast<uint8_t>(i),
                                      r.type,
                                      r.default_value};
    }
    return params;
}

// True when every parameter sits in its own cell of the 32-cell grid.
template <size_t N>
constexpr bool metapatch_osc_positions_valid(const std::array<metapatch_param_t, N>& params)
{
    // A kind with more than 32 parameters cannot give each one its own cell, so it fails before
    // any position is checked.
    if (N > METAPATCH_OSC_LAYOUT_CELLS)
        return false;
    // One mark per cell, all clear at the start.
    bool used[METAPATCH_OSC_LAYOUT_CELLS] = {};
    for (const metapatch_param_t& p : params)
    {
        // Rejects a cell outside the grid and a cell already taken. If two rows are both set to
        // display position 5, the second one fails and the static_assert in
        // METAPATCH_OSC_DEFINE_KIND stops the build.
        if (p.display_position >= METAPATCH_OSC_LAYOUT_CELLS || used[p.display_position])
            return false;
        used[p.display_position] = true;
    }
    // Reached only when every parameter found a free cell.
    return true;
}

// The layout is the inverse of the display positions.
template <size_t N>
constexpr std::array<uint8_t, METAPATCH_OSC_LAYOUT_CELLS> metapatch_osc_layout_of(const std::array<metapatch_param_t, N>& params)
{
    // Sized to the grid rather than to the parameter count, so every kind's layout has the same
    // 32-entry shape that the extern declarations name.
    std::array<uint8_t, METAPATCH_OSC_LAYOUT_CELLS> layout{};
    for (uint8_t& cell : layout)
        cell = METAPATCH_OSC_LAYOUT_EMPTY;
    for (size_t i = 0; i < N; ++i)
        layout[params[i].display_position] = static_cast<uint8_t>(i);
    return layout;
}

// Defines metapatch_osc_params_<id> and metapatch_osc_layout_<id> from a row array.
// A row count that differs from the kind table does not compile.
#define METAPATCH_OSC_DEFINE_KIND(id, rows)                                                                           \
    constexpr std::array<metapatch_param_t, std::size(rows)> metapatch_osc_params_##id =                              \
        metapatch_osc_param_list(METAPATCH_OSC_##id, rows);                                                            \
    static_assert(metapatch_osc_positions_valid(metapatch_osc_params_##id), "two parameters share a cell of " #id);   \
    constexpr std::array<uint8_t, METAPATCH_OSC_LAYOUT_CELLS> metapatch_osc_layout_##id =                                 \
        metapatch_osc_layout_of(metapatch_osc_params_##id)

// Effect section of the catalogue: the table of effect kinds and the helpers
// the family files use to build each kind's parameter list at compile time.
//
// The kind table below is the one source of the kinds' identities: the kind
// records (metapatch_fx_kinds) and the options of the kind list
// (metapatch_type_fx_type) are both generated from it.
#pragma once

#include "engine/catalogue/catalogue.h"

#include <cstddef>
#include <cstdint>

// Categories (submenus) of the fx_type list, in category order.
enum metapatch_fx_category_t : uint8_t
{
    // The values are array positions: category_names and categories are both indexed by them.
    METAPATCH_FX_CATEGORY_PHY = 0,
    METAPATCH_FX_CATEGORY_FILTER = 1,
    METAPATCH_FX_CATEGORY_DYNAMICS = 2,
    METAPATCH_FX_CATEGORY_MIX = 3,
    METAPATCH_FX_CATEGORY_TIMBRE = 4,
    METAPATCH_FX_CATEGORY_CROSSMOD = 5,
    METAPATCH_FX_CATEGORY_MODULATION = 6,
    METAPATCH_FX_CATEGORY_DELAY = 7,
    // Sizes the category arrays and is not a category itself.
    METAPATCH_FX_CATEGORY_COUNT = 8,
    // Used only by `none`. Because it lies outside 0..7, the kind appears in no category's member
    // list.
    METAPATCH_FX_CATEGORY_NONE = 255,
};

// The effect kinds in kind-index order.
// X(index, id, parameter count, name, short name, description, stable id,
//   category, cost, mapping destinations...)
// A cost of 0 on a kind other than `none` marks a kind whose cost comes from a
// cost function (metapatch_fx_cost_function, catalogue_cost.h).
// clang-format off
#define METAPATCH_FX_KINDS(X)                                                                      \
    X(0, none, 1, "None", "None", "", 0, NONE, 0.0f)                                               \
    X(1, modal_resonator, 13, "Modal resonator", "Modal", "Vibrating structure simulator", 1,      \
      PHY, 0.0f, 2, 3, 4, 5, 6, 7, 10, 11)                                                         \
    X(2, string_resonator, 12, "String resonator", "String", "Vibrating string", 2,                \
      PHY, 0.0f, 2, 3, 4, 5, 6, 7, 10, 11)                                                         \
    X(3, snare_drum, 8, "Snare drum", "Snare", "A physical model of a snare drum", 21,             \
      PHY, 29.0f, 2, 3, 4, 5, 6, 7)                                                                \
    X(4, formant_filter, 6, "Dirty formant filter", "FOFlt", "Old-school FoF-based formant filter",\
      30, PHY, 8.4f, 2, 3, 4, 5)                                                                   \
    X(5, comb_filter, 8, "Comb filter", "CmbFlt", "Old-school comb filter", 34,                    \
      PHY, 4.0f, 2, 3, 4, 6, 7)                                                                    \
    X(6, filter_bank, 20, "Filter bank", "FltBnk", "A bank of four band-pass filters (BP2 SVF)",   \
      35, PHY, 6.0f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19)                  \
    X(7, filter_svf, 7, "State-variable filter", "SVF", "Two-stage resonant filter", 3,            \
      FILTER, 5.4f, 2, 4, 5, 6)                                                                    \
    X(8, filter_ladder, 7, "Ladder filter", "Ladder", "Four-stage resonant filter", 4,             \
      FILTER, 7.0f, 2, 4, 5, 6)                                                                    \
    X(9, simple_eq, 9, "Simple EQ", "EQ", "Simple equalizer", 5,                                   \
      FILTER, 3.0f, 2, 3, 4, 5, 6, 7, 8)                                                           \
    X(10, vca, 3, "VCA", "VCA",                                                                    \
      "Voltage-controlled amplifier (decreases the level of its input signal)", 17,                \
      DYNAMICS, 0.4f, 2)                                                                           \
    X(11, tremolo, 4, "Tremolo", "Treml", "Change the amplitude of the input in a periodic way",   \
      26, DYNAMICS, 2.0f, 2, 3)                                                                    \
    X(12, noise_gate, 12, "Noise gate", "Gate",                                                    \
      "Attenuates the input when the signal is below a threshold", 29,                             \
      DYNAMICS, 0.0f, 2, 4, 5, 6, 7, 8, 9)                                                         \
    X(13, compressor, 11, "Compressor", "Comp", "Compress the input signal", 28,                   \
      DYNAMICS, 0.0f, 2, 4, 5, 6, 7, 8, 9)                                                         \
    X(14, booster, 4, "Dynamics booster", "Boost", "Tame or boost the signal by compressing it",   \
      27, DYNAMICS, 6.0f, 2, 3)                                                                    \
    X(15, crossfader, 3, "Cross-fader", "XFader", "Balances between two inputs", 15,               \
      MIX, 1.0f, 2)                                                                                \
    X(16, crossfader_drive, 7, "Cross-fader with drive", "XFadeD",                                 \
      "Cross-fader with drive controls", 16, MIX, 0.0f, 2, 3, 4, 5)                                \
    X(17, rotary_speaker_stereo, 4, "Rotary speaker (stereo)", "RotryS",                           \
      "Simulation of a stereo rotary speaker (affects both buses)", 24, MIX, 5.4f, 2, 3)           \
    X(18, saturating_amplifier, 5, "Amplifier", "AMP", "A saturating amplifier", 18,               \
      TIMBRE, 0.0f, 2, 3)                                                                          \
    X(19, drive, 5, "Overdrive", "Drive", "Saturates without increasing volume", 19,               \
      TIMBRE, 0.0f, 2, 3)                                                                          \
    X(20, bitcrusher, 5, "Bitcrusher", "Crush", "Reduces the resolution of the audio signal", 31,  \
      TIMBRE, 3.6f, 2, 3, 4)                                                                       \
    X(21, crossfolder, 7, "Cross-folder", "XFold", "Wavefolds two inputs together", 11,            \
      CROSSMOD, 0.0f, 2, 3, 4, 5)                                                                  \
    X(22, ringmod, 8, "Ring modulator", "RingMod", "Ring-modulates two inputs together", 12,        \
      CROSSMOD, 0.0f, 2, 3, 4, 5)                                                                  \
    X(23, xormod, 7, "XOR modulator", "XOR", "XORs two inputs together bit by bit", 13,            \
      CROSSMOD, 0.0f, 2, 3, 4, 5)                                                                  \
    X(24, cmpmod, 7, "CMP modulator", "CMP",                                                       \
      "Cross-modulates two inputs with digital comparison operators", 14,                          \
      CROSSMOD, 0.0f, 2, 3, 4, 5)                                                                  \
    X(25, chorus, 8, "Chorus", "Chorus", "Thickens the input", 6,                                  \
      MODULATION, 4.2f, 2, 3, 4, 5, 6, 7)                                                          \
    X(26, phaser, 6, "Phaser", "Phaser", "Six-stage phase shifter", 7,                             \
      MODULATION, 4.6f, 2, 3, 4, 5)                                                                \
    X(27, pitch_shifter, 6, "Pitch-shifter", "PShiftr", "Transposes the input", 8,                 \
      MODULATION, 11.0f, 2, 3, 4, 5)                                                               \
    X(28, rotary_speaker, 4, "Rotary speaker", "Rotary", "Simulation of a rotary speaker", 25,     \
      MODULATION, 5.4f, 2, 3)                                                                      \
    X(29, fm_operator, 12, "FM Operator", "FM Op",                                                 \
      "An oscillator that can be used to build complex FM structures", 23,                         \
      MODULATION, 0.0f, 32, 2, 3, 4, 6, 7, 8, 9)                                                   \
    X(30, delay, 7, "Delay", "Delay", "Delay line with feedback and damping", 9,                   \
      DELAY, 4.4f, 2, 3, 4, 5, 6)                                                                  \
    X(31, delay_sync, 7, "Delay (sync)", "Delay.S",                                                \
      "Delay line with feedback and damping (synced to the tempo)", 22,                            \
      DELAY, 4.4f, 2, 3, 5, 6)                                                                     \
    X(32, pingpong_delay, 7, "Ping-pong delay", "PngDly",                                          \
      "Ping-pong stereo delay line (uses both buses)", 32, DELAY, 7.2f, 1, 2, 3, 4, 5, 6)          \
    X(33, pingpong_delay_sync, 7, "Ping-pong delay (sync)", "PingDlS",                             \
      "Ping-pong stereo delay line (uses both buses, synced to the tempo)", 33,                    \
      DELAY, 7.2f, 1, 2, 3, 5, 6)                                                                  \
    X(34, reverb, 7, "Reverb", "Reverb", "Mono reverberation effect", 10,                          \
      DELAY, 13.0f, 2, 3, 4, 5, 6)                                                                 \
    X(35, granular_processor, 13, "Granular processor", "Grains",                                  \
      "Creates audio textures by combining short segments of the input", 20,                       \
      DELAY, 0.0f, 2, 3, 4, 5, 6, 8, 9, 11, 12)
// clang-format on

// Kind indices by catalogue id: metapatch_fx_kind::reverb == 34.
enum class metapatch_fx_kind : uint8_t
{
// Each id becomes its row's index, so metapatch_fx_kind::vca == 10 and ::none == 0. This enum can
// therefore index the kind table and its derived arrays directly.
#define METAPATCH_FX_KIND_ENUM(index, id, ...) id = index,
    METAPATCH_FX_KINDS(METAPATCH_FX_KIND_ENUM)
#undef METAPATCH_FX_KIND_ENUM
};

// Parameter count of every kind, by kind index.
constexpr uint8_t metapatch_fx_param_counts[METAPATCH_FX_KIND_COUNT] = {
#define METAPATCH_FX_KIND_COUNT_ENTRY(index, id, count, ...) count,
    METAPATCH_FX_KINDS(METAPATCH_FX_KIND_COUNT_ENTRY)
#undef METAPATCH_FX_KIND_COUNT_ENTRY
};

// A kind's parameter records with the layout derived from their display
// positions (entry i = parameter index shown at position i, 32 = empty cell).
template <size_t N>
struct metapatch_fx_params_t
{
    // Kept in parameter-index order, which is the order of the rows passed to metapatch_fx_build;
    // entry 0 is always the `type` row.
    metapatch_param_t params[N];
    // Filled with 32 first and then given one parameter index per used position; for example, the
    // `type` row at position 0 sets layout[0] to 0.
    uint8_t layout[32];
};

// Takes the array size from the kind table, so a kind's parameter object holds exactly its listed
// count: 1 for none and 20 for filter_bank.
template <metapatch_fx_kind K>
using metapatch_fx_params_for = metapatch_fx_params_t<metapatch_fx_param_counts[static_cast<size_t>(K)]>;

// Parameter lists, one per kind, defined in the family files.
#define METAPATCH_FX_DECLARE_PARAMS(index, id, ...)                                                \
    extern const metapatch_fx_params_for<metapatch_fx_kind::id> metapatch_fx_params_##id;
// Declares one object per kind. The kind records in catalogue_fx.cpp refer to every one of them,
// so each kind in the table needs a definition in some family file.
METAPATCH_FX_KINDS(METAPATCH_FX_DECLARE_PARAMS)
#undef METAPATCH_FX_DECLARE_PARAMS

// One parameter as a family file writes it; the kind index and the byte
// position (the row's index) are filled in by metapatch_fx_build.
struct metapatch_fx_row_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    uint8_t flag; // 1: randomised and offered to the matrix
    // Display cell from 0 to 31. It must differ from every other position in the same kind,
    // because metapatch_fx_build stores the row's index at layout[position].
    uint8_t position;
    const metapatch_type_t* type;
    // Must be 127 or less, or metapatch_fx_build rejects the row.
    uint64_t default_value;
};

namespace metapatch_fx_detail
{
// Advances both pointers while the characters match and a has not ended; the texts are equal only
// if both reach their terminators together. For example, "type" against "types" stops at a's end
// facing 's' and returns false.
constexpr bool same_text(const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Counts the characters before the terminator, so an empty text gives 0.
constexpr size_t text_length(const char* a)
{
    size_t n = 0;
    while (a[n] != 0)
        ++n;
    return n;
}

// Compile-time failure: calling this in a constant expression stops the build.
inline void invalid_parameter_table(const char*) {}
} // namespace metapatch_fx_detail

// Builds the records of kind K from its rows, checking at compile time that the
// row count matches the kind table, that parameter 0 is `type`, that every
// parameter has its texts, a short name of at most 8 characters, a flag of 0
// or 1, a default below 128 and a display position of its own. (Types are
// objects of other files; the tests check them.)
template <metapatch_fx_kind K, size_t M>
constexpr metapatch_fx_params_for<K> metapatch_fx_build(const metapatch_fx_row_t (&rows)[M])
{
    using namespace metapatch_fx_detail;
    // The expected count comes from the kind table; a mismatch with the row array's size M is a
    // hard compile error at 603.
    constexpr size_t n = metapatch_fx_param_counts[static_cast<size_t>(K)];
    static_assert(M == n, "parameter count differs from the kind table");

    metapatch_fx_params_for<K> out{};
    // Marking every cell as 32 first lets the loop detect a position already taken and leaves
    // unused cells as empty.
    for (auto& cell : out.layout)
        cell = 32;
    // Each check reaches invalid_parameter_table only when it fails, so a valid table never calls
    // it and the build stays a constant expression; this stops the build only where the result
    // initialises a constexpr object, as metapatch_fx_params_none does.
    if (!same_text(rows[0].id, "type"))
        invalid_parameter_table("parameter 0 must be `type`");
    for (size_t i = 0; i < n; ++i)
    {
        const metapatch_fx_row_t& r = rows[i];
        if (r.id == nullptr || r.name == nullptr || r.short_name == nullptr || r.description == nullptr)
            invalid_parameter_table("missing text");
        // Short names must have 1 to 8 characters: "OVRSMPL" (7) passes, and a 9-character name
        // stops the build.
        if (text_length(r.short_name) == 0 || text_length(r.short_name) > 8)
            invalid_parameter_table("short name must have 1 to 8 characters");
        if (r.flag > 1 || r.default_value > 127)
            invalid_parameter_table("bad flag or default");
        // The range test comes before the lookup, so layout is never indexed past its 32 cells.
        // Two rows at position 3 fail here on the second one, because layout[3] no longer holds
        // 32.
        if (r.position >= 32 || out.layout[r.position] != 32)
            invalid_parameter_table("display position out of range or taken");
        // Compares each id with every earlier row, so a repeated id fails at its second
        // occurrence; with at most 20 rows this quadratic scan is cheap at compile time.
        for (size_t j = 0; j < i; ++j)
            if (same_text(rows[j].id, r.id))
                invalid_parameter_table("duplicate id");
        // This records which parameter is shown at the row's position. It also marks that cell as
        // taken for the rows that follow.
        out.layout[r.position] = static_cast<uint8_t>(i);
        // The kind index comes from K and the parameter index from the row's place i, so family
        // files never write either one.
        out.params[i] = metapatch_param_t{r.id,
                                          r.name,
                                          r.short_name,
                                          r.description,
                                          r.flag,
                                          r.position,
                                          static_cast<uint8_t>(K),
                                          static_cast<uint8_t>(i),
                                          r.type,
                                          r.default_value};
    }
    return out;
}

// Rows shared by most kinds.
namespace metapatch_fx_rows
{
// Parameter 0 at display position 0, as metapatch_fx_build requires; its default of 0 is the
// list's minimum, the index of the `none` kind.
constexpr metapatch_fx_row_t type = {"type", "Type", "TYPE", "The kind of effect in this slot", 0, 0,
                                     &metapatch_type_fx_type, 0};

// Always shown at position 1; only the help text can be changed per kind.
constexpr metapatch_fx_row_t bus(const char* help = "The bus processed by the effect")
{
    return {"bus", "Bus", "BUS", help, 0, 1, &metapatch_type_bus, 0};
}

// Defaults to 127, the largest default the build accepts; the position defaults to 2 but can be
// moved.
constexpr metapatch_fx_row_t send(uint8_t position = 2)
{
    return {"send", "Send", "SEND", "The level of input", 0, position, &metapatch_type_default, 127};
}

// Each kind supplies its own default; the position defaults to 3.
constexpr metapatch_fx_row_t dry_wet(uint64_t default_value, uint8_t position = 3)
{
    return {"dry_wet",
            "Dry/wet",
            "DRY/WET",
            "The balance between the pre-effect (dry) and post-effect (wet) signals",
            0,
            position,
            &metapatch_type_fx_dry_wet,
            default_value};
}

// Defaults to 0, which by_oversampling in catalogue_cost.cpp prices at the 1x cost.
constexpr metapatch_fx_row_t oversampling(uint8_t position)
{
    return {"oversampling",
            "Oversampling",
            "OVRSMPL",
            "Runs the nonlinear stage at 2x or 4x the sample rate to reduce aliasing",
            0,
            position,
            &metapatch_type_oversampling,
            0};
}

// Defaults to 1 at the position the caller gives.
constexpr metapatch_fx_row_t pitch_source(uint8_t position, const char* help)
{
    return {"pitch_source", "Pitch source", "PITCH", help, 0, position, &metapatch_type_pitch_source, 1};
}

// Defaults to 64, the middle of the 0..127 range.
constexpr metapatch_fx_row_t semitone(uint8_t position, const char* help)
{
    return {"semitone", "Pitch (semitones)", "SEMI", help, 0, position, &metapatch_type_pitch_semitone, 64};
}

// Defaults to 64, the middle of the 0..127 range, like semitone.
constexpr metapatch_fx_row_t fine(uint8_t position, const char* help)
{
    return {"fine", "Pitch (fine)", "FINE", help, 0, position, &metapatch_type_pitch_fine, 64};
}
} // namespace metapatch_fx_rows

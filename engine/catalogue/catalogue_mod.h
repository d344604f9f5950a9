// The modulator section of the catalogue: the 48 modulator kinds, their
// parameter tables and the kind-list type `mod_type`.
//
// The kinds are listed once, in METAPATCH_MOD_KINDS below; the kind records
// (metapatch_mod_kinds) and the options of metapatch_type_mod_type are both
// expanded from that list. The parameters of each kind live in the family
// files catalogue_mod_*.cpp, built at compile time by metapatch_mod_build.
#pragma once

#include "engine/catalogue/catalogue.h"

#include <cstddef>
#include <cstdint>

// Categories of the `mod_type` list (its submenus), in category order.
#define METAPATCH_MOD_CATEGORIES(X)                                                                \
    X(lfo, "LFO")                                                                                  \
    X(envelope, "Envelope")                                                                        \
    X(sequencer, "Sequencer")                                                                      \
    X(audio, "Audio")                                                                              \
    X(shape, "Shape")                                                                              \
    X(physics, "Physics")                                                                          \
    X(chaos, "Chaos")                                                                              \
    X(logic, "Logic")                                                                              \
    X(react, "React")                                                                              \
    X(constrain, "Constrain")                                                                      \
    X(combine, "Combine")

// Enumerators take the order of METAPATCH_MOD_CATEGORIES, from lfo at 0 to combine at 10, so the
// count is 11; the category column of the kind list is pasted onto METAPATCH_MOD_CATEGORY_ to name
// them.
enum metapatch_mod_category_t : uint8_t
{
#define METAPATCH_MOD_CATEGORY_ENUM(id, name) METAPATCH_MOD_CATEGORY_##id,
    METAPATCH_MOD_CATEGORIES(METAPATCH_MOD_CATEGORY_ENUM)
#undef METAPATCH_MOD_CATEGORY_ENUM
    METAPATCH_MOD_CATEGORY_COUNT,
    // 255 lies outside 0 to the count minus one, so make_category never gathers a kind of this
    // category into any submenu.
    METAPATCH_MOD_CATEGORY_none = 255, // the empty kind belongs to no category
};

// The modulator kinds, in kind-index order. Columns:
//   index, id, name, short name, stable identifier, category, cost,
//   parameter count (kind byte included), third presentation value,
//   mapping destinations (parameter indices, in list order), description.
// Every cost of this section is a constant.
#define METAPATCH_MOD_KINDS(X)                                                                                          \
    X(0, none, "None", "None", 0, none, 0.0f, 1, 0, (), "")                                                             \
    X(1, lfo_simple, "Simple LFO", "LFO", 3, lfo, 0.25f, 2, 1, (1), "Simple low-frequency oscillator")                  \
    X(2, lfo, "Advanced LFO", "LFO+", 4, lfo, 0.25f, 8, 1, (1, 4, 5, 6),                                                \
      "Advanced low-frequency oscillator with shape and fade-in controls")                                              \
    X(3, slow_lfo, "Slow LFO", "SLOWFO", 24, lfo, 0.25f, 7, 1, (1, 4, 5),                                               \
      "Low-frequency oscillator with very long periods of time")                                                        \
    X(4, lfo_sync, "LFO (sync)", "LFO.S", 26, lfo, 0.25f, 7, 1, (4, 5), "Low-frequency oscillator synced to the tempo")  \
    X(5, env_simple, "Envelope", "ENV", 1, envelope, 0.25f, 5, 1, (1, 2, 3, 4), "Simple envelope generator")            \
    X(6, env, "DAHDSR Envelope", "DAHDSR", 2, envelope, 0.25f, 12, 1, (3, 4, 5, 6, 7, 8, 9),                            \
      "DAHDSR envelope generator")                                                                                      \
    X(7, slow_env, "Slow Envelope", "SloENV", 47, envelope, 0.25f, 12, 1, (3, 4, 5, 6, 7, 8, 9),                        \
      "Slow DAHDSR envelope generator")                                                                                 \
    X(8, stepsequencer, "Step sequencer", "STEPSEQ", 27, sequencer, 0.25f, 20, 0,                                       \
      (4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19),                                                       \
      "Change a value according to a predetermined pattern over time")                                                  \
    X(9, euclidean_sequencer, "Euclidean sequencer", "EUCLID", 41, sequencer, 0.01f, 7, 0, (1, 2, 4),                   \
      "Generate euclidean rhythms")                                                                                     \
    X(10, hexadecimal_sequencer, "Hex sequencer", "HEXSEQ", 42, sequencer, 0.125f, 12, 0, (1, 2, 4, 5, 8, 9, 10, 11),   \
      "Generate rhythms from hexadecimal numbers")                                                                      \
    X(11, envelope_follower, "Envelope follower", "FOLLOW", 8, audio, 3.18f, 6, 0, (2, 3, 4, 5),                        \
      "Transform an audio signal into a smoothed value")                                                                \
    X(12, timbre_follower, "Timbre follower", "TIMBRE", 28, audio, 4.063f, 7, 0, (2, 3, 4, 5, 6),                       \
      "Extract the brightness from an audio signal")                                                                    \
    X(13, drum_trigger, "Drum trigger", "DRUM", 29, audio, 8.091f, 7, 0, (2, 3, 4, 5),                                  \
      "Derive a signal suitable for percussive sound triggering")                                                       \
    X(14, xform, "Xform", "XFORM", 5, shape, 0.25f, 8, 0, (2, 3, 4, 6, 7), "General-purpose value transform")           \
    X(15, curve, "Curve", "CURVE", 6, shape, 0.1f, 4, 0, (3), "Apply a curve to a value")                               \
    X(16, quantize, "Quantize", "QTZ", 7, shape, 0.1f, 3, 0, (2), "Reduce the resolution of a value")                   \
    X(17, polarize, "Change polarity", "POLAR", 36, shape, 0.07f, 3, 0, (),                                             \
      "Make a unipolar value bipolar, and vice-versa")                                                                  \
    X(18, smooth, "Smooth", "SMOOTH", 15, shape, 0.1f, 7, 0, (2, 3), "Smooth out the variations of a value")            \
    X(19, accumulate, "Accumulate", "ACCU", 16, shape, 0.125f, 7, 0, (2, 3),                                            \
      "Accumulate a value or variations over time")                                                                     \
    X(20, lut16, "Lookup table", "LUT16", 46, shape, 0.25f, 20, 0,                                                      \
      (4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19),                                                       \
      "Change a value according to a predetermined shape")                                                              \
    X(21, bouncing_ball, "Bouncing ball", "BOUNCE", 43, physics, 0.15f, 7, 0, (1, 2, 4, 5),                             \
      "Simulate the movement of a single bouncing ball")                                                                \
    X(22, bouncing_balls, "Ball impact", "BALL+", 44, physics, 0.3f, 8, 0, (1, 2, 4, 5, 6),                             \
      "Simulate the impact of several independent bouncing balls")                                                      \
    X(23, spring_damper, "Spring-damper system", "SPRING", 45, physics, 0.1f, 4, 0, (2, 3),                             \
      "Simulate a spring-damper system attached to the input")                                                          \
    X(24, logistic_map, "Logistic map", "LGSMAP", 35, chaos, 0.07f, 5, 0, (2),                                          \
      "Unfold the logistic equation on each trigger")                                                                   \
    X(25, tent_map, "Tent map", "TNTMAP", 38, chaos, 0.07f, 5, 0, (2), "Unfold the tent map sequence on each trigger")   \
    X(26, circle_map, "Circle map", "CRCMAP", 37, chaos, 0.07f, 5, 0, (2, 4),                                           \
      "Unfold Arnold's circle map sequence on each trigger")                                                            \
    X(27, chaotic_map, "Discrete chaotic map", "DC.MAP", 39, chaos, 0.07f, 5, 0, (2, 4),                                \
      "Apply a specific chaotic map equation on each trigger")                                                          \
    X(28, cellular_automaton, "Cellular automaton", "CELL", 40, chaos, 0.25f, 11, 0, (2, 4, 5, 7, 9),                   \
      "Use specific bits of a running cellular automaton")                                                              \
    X(29, gate_combinator, "Gate combinator", "GATEC", 30, logic, 0.125f, 8, 0, (),                                     \
      "Perform successive operations on a series of gates; e.g., (G1 and G2) or G3")                                    \
    X(30, trigger_combinator, "Trigger combinator", "TRIGC", 31, logic, 0.125f, 8, 0, (),                               \
      "Perform successive operations on a series of triggers; e.g., (T1 and T2) or T3")                                 \
    X(31, gate2trig, "Gate to trigger", "GT>TRIG", 32, logic, 0.0625f, 4, 0, (),                                        \
      "Converts gate transitions into triggers")                                                                        \
    X(32, gate_delay, "Gate delay", "GDELAY", 33, logic, 0.125f, 3, 0, (2),                                             \
      "Delay the gate signal by a given time offset")                                                                   \
    X(33, trigger_delay, "Trigger delay", "TDELAY", 34, logic, 0.125f, 3, 0, (2),                                       \
      "Delay the trigger signal by a given time offset")                                                                \
    X(34, impulse, "Impulse", "IMPULSE", 17, react, 0.125f, 4, 0, (3),                                                  \
      "Generate an impulse from a value and a trigger")                                                                 \
    X(35, count, "Count", "COUNT", 18, react, 0.1f, 6, 0, (2), "Count occurrences of a trigger")                        \
    X(36, time, "Time", "TIME", 19, react, 0.1f, 4, 0, (2), "Measure the time since a trigger")                         \
    X(37, delay, "Delay", "DELAY", 23, react, 0.125f, 3, 0, (2), "Delay the signal by a given time offset")             \
    X(38, latch, "Latch", "LATCH", 20, react, 0.1f, 3, 0, (), "Capture a value when a trigger occurs")                  \
    X(39, min, "Minimum", "MIN", 21, react, 0.1f, 3, 0, (), "Keep the minimum of a value since a trigger")              \
    X(40, max, "Maximum", "MAX", 22, react, 0.1f, 3, 0, (), "Keep the maximum of a value since a trigger")              \
    X(41, compare, "Compare", "CMPR", 25, react, 0.1f, 8, 0, (2, 3),                                                    \
      "Determine when the input value goes above or below a threshold")                                                 \
    X(42, clamp, "Clamp", "CLAMP", 9, constrain, 0.1f, 4, 0, (2, 3), "Limit a value to an interval")                    \
    X(43, wrap, "Wrap", "WRAP", 10, constrain, 0.1f, 4, 0, (2, 3), "Wrap a value around an interval")                   \
    X(44, fold, "Fold", "FOLD", 11, constrain, 0.1f, 4, 0, (2, 3), "Fold a value inside an interval")                   \
    X(45, lerp, "Interpolate", "LERP", 12, combine, 0.1f, 4, 0, (), "Cross-fade between two values")                    \
    X(46, morph, "Interpolate (4-point)", "LERP4", 13, combine, 0.125f, 8, 0, (1, 2, 4, 5, 6, 7),                       \
      "Interpolate between four points")                                                                                \
    X(47, calculate, "Calculate", "CALC", 14, combine, 0.1f, 8, 0, (),                                                  \
      "Perform successive operations on a series of values; e.g., min(I1+I2,I3)")

// Kind indices by id: METAPATCH_MOD_lfo == 2, ...
enum metapatch_mod_kind_t : uint8_t
{
// Each enumerator takes its value from the index column, not from its place in the list, while the
// kind records and options are arrays filled in list order; the index written in each row must
// therefore equal its row number for the two to agree. Example: lfo is the third row and its index
// is 2.
#define METAPATCH_MOD_KIND_ENUM(index, id, ...) METAPATCH_MOD_##id = index,
    METAPATCH_MOD_KINDS(METAPATCH_MOD_KIND_ENUM)
#undef METAPATCH_MOD_KIND_ENUM
};

// The parameter records of one kind and its layout (display position ->
// parameter index, 32 for an empty cell).
template <size_t N>
struct metapatch_mod_table_t
{
    // N counts the kind byte as parameter 0, so a kind with M rows has N = M + 1.
    metapatch_param_t params[N];
    // Indexed by display position; each cell holds a parameter index or 32. Both builders put 0,
    // the kind selector, in cell 0.
    uint8_t layout[32];
};

// Declares one table per kind, sized by its parameter-count column. The definition has to agree:
// metapatch_mod_build returns M + 1 records, so a count of 2, as for lfo_simple, means one row.
// Destination values in the kind list are indices into this table; stepsequencer's 4 to 19, for
// instance, are the last sixteen of its 20 parameters.
#define METAPATCH_MOD_DECLARE_TABLE(index, id, name, short_name, stable_id, category, cost, param_count, ...)          \
    extern const metapatch_mod_table_t<param_count> metapatch_mod_table_##id;
// One declaration per listed kind, 48 in all.
METAPATCH_MOD_KINDS(METAPATCH_MOD_DECLARE_TABLE)
#undef METAPATCH_MOD_DECLARE_TABLE

// One parameter after the kind byte, as the family files write it. The byte
// position is the row's place in the list (row 0 is byte 1).
struct metapatch_mod_row_t
{
    // metapatch_mod_build stops on a null identifier, name, short name or description, and on a
    // short name longer than 8 characters.
    const char* id;
    const char* name;
    const char* short_name;
    const metapatch_type_t* type;
    // 0 to 127; a larger value stops the build.
    uint8_t default_value;
    // The build rejects 0, anything from 32 up, and a position an earlier row already took.
    uint8_t position; // display position 1..31 (row = position / 4); 0 is the kind selector's
    // Any value other than 0 or 1 stops the build.
    uint8_t flag;     // 1: randomised and offered to the matrix
    const char* description;
};

// One past the last of the 32 cells, so it never equals a position index and marks a cell no row
// has claimed.
constexpr uint8_t METAPATCH_MOD_LAYOUT_EMPTY = 32;

// Parameter 0 of every modulator kind: the kind selector.
constexpr metapatch_param_t metapatch_mod_type_param(uint8_t kind)
{
    // Flag 0, display position 0, the given owner kind, byte index 0, the mod_type list and
    // default 0, which is the option of the none kind. Both builders put this record first, so
    // byte 0 of every modulator kind selects its kind.
    return metapatch_param_t{"type", "Type", "TYPE", "The kind of modulator in this slot", 0, 0, kind, 0,
                             &metapatch_type_mod_type, 0};
}

namespace metapatch_mod_detail
{
// Counts characters up to the terminating zero, in constant evaluation so short names can be
// measured at build time. It runs after the null check in metapatch_mod_build, which in a constant
// evaluation already stops the build when a string is missing.
constexpr size_t text_length(const char* s)
{
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// Called only where a table is malformed; not a constant expression, so a
// bad table stops the build.
inline void malformed_table(const char*) {}
} // namespace metapatch_mod_detail

// Builds the parameter list (the kind byte, then the rows in byte order) and
// the layout. A duplicate or out-of-range display position, a missing string,
// or a short name longer than 8 characters fails to compile.
template <size_t M>
constexpr metapatch_mod_table_t<M + 1> metapatch_mod_build(uint8_t kind, const metapatch_mod_row_t (&rows)[M])
{
    // Value-initialised so every field holds a value in constant evaluation; the arrays are then
    // filled explicitly.
    metapatch_mod_table_t<M + 1> t{};
    // All cells start at 32 so the position check can tell a free cell from a taken one; a zero
    // cell would look like the kind selector.
    for (auto& cell : t.layout)
        cell = METAPATCH_MOD_LAYOUT_EMPTY;
    // The kind argument becomes the owner of the selector and of every row placed below.
    t.params[0] = metapatch_mod_type_param(kind);
    // Cell 0 and parameter 0 are reserved for the kind selector before any row is placed, which is
    // why a row at position 0 is rejected.
    t.layout[0] = 0;
    for (size_t i = 0; i < M; ++i)
    {
        const metapatch_mod_row_t& r = rows[i];
        // (The type pointer is checked by the tests: comparing the address of
        // an extern record with null does not fold in sanitizer builds.)
        if (r.id == nullptr || r.name == nullptr || r.short_name == nullptr || r.description == nullptr)
            metapatch_mod_detail::malformed_table("missing field");
        // Example: a short name of 9 characters gives 9 > 8 and the call to malformed_table, which
        // is not constexpr, makes the table's constant initialisation fail.
        if (metapatch_mod_detail::text_length(r.short_name) > 8)
            metapatch_mod_detail::malformed_table("short name too long");
        // The range test comes before the lookup, so t.layout is only indexed with a position
        // below 32.
        if (r.position == 0 || r.position >= 32 || t.layout[r.position] != METAPATCH_MOD_LAYOUT_EMPTY)
            metapatch_mod_detail::malformed_table("bad display position");
        if (r.flag > 1 || r.default_value > 127)
            metapatch_mod_detail::malformed_table("bad flag or default");
        // Byte i + 1 because byte 0 is the kind selector. Example: lfo_simple has one row, placed
        // at params[1] and named by destination 1 in its kind-list entry.
        const uint8_t index = static_cast<uint8_t>(i + 1);
        // The record keeps the row's own display position, flag and default; its owner is the kind
        // argument, tying every row to the table of that kind.
        t.params[index] = metapatch_param_t{r.id,   r.name,   r.short_name, r.description, r.flag, r.position,
                                            kind,   index,    r.type,       r.default_value};
        // The layout stores the byte index, not the row number, so cell r.position leads straight
        // to params[index].
        t.layout[r.position] = index;
    }
    // M + 1 records, initialising the extern table declared for its kind.
    return t;
}

// The empty kind: the kind selector alone.
constexpr metapatch_mod_table_t<1> metapatch_mod_build(uint8_t kind)
{
    // Used for the none kind: one parameter and a layout holding only cell 0, with no checks since
    // there are no rows.
    metapatch_mod_table_t<1> t{};
    for (auto& cell : t.layout)
        cell = METAPATCH_MOD_LAYOUT_EMPTY;
    t.params[0] = metapatch_mod_type_param(kind);
    t.layout[0] = 0;
    return t;
}

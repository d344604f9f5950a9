// Parameters of the audio-following and shape modulator kinds.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
// R and F fill the seventh field of each row, the randomisation flag. Being in an anonymous
// namespace they are local to this file, so the other catalogue files can define their own R and F
// without clashing at link time.
constexpr uint8_t R = 1; // randomised and offered to the matrix
constexpr uint8_t F = 0; // kept as set

// Only the follower input row uses this text, and that row is reused by all three follower-style
// tables below.
constexpr const char* kAudioInputHelp = "The audio input source to use";
// kRiseHelp and kFallHelp serve the xform and smooth tables; the follower rise and fall rows carry
// an empty help string instead.
constexpr const char* kRiseHelp = "The amount of smoothing when the value increases";
constexpr const char* kFallHelp = "The amount of smoothing when the value decreases";

// The followers: the input with the level controls (noise floor, gain) on the
// first row, the times on the second. The noise floor and the detection
// threshold calibrate the detector to its source: they are not randomised.
constexpr metapatch_mod_row_t kFollowerInput = {"input", "Input", "IN", &metapatch_type_audio_source, 0, 1, F,
                                                kAudioInputHelp};
// Each follower row is defined once and copied into both the envelope and timbre tables, so
// editing it changes both kinds. The sixth field is the position: 4 and 5 put the times on the
// second row. The floor (2) and gain (3) sit after the input (1) on the first row, although they
// are listed after the times.
constexpr metapatch_mod_row_t kFollowerRise = {"rise_time", "Rise time", "RISE", &metapatch_type_glide_time, 0, 4, R,
                                               ""};
// The two times start out unequal: fall defaults to 95, rise to 0.
constexpr metapatch_mod_row_t kFollowerFall = {"fall_time", "Fall time", "FALL", &metapatch_type_glide_time, 95, 5,
                                               R, ""};
// Flag F keeps the floor out of randomisation and out of the matrix, as the comment above
// requires. Its default of 6 matches the drum trigger threshold.
constexpr metapatch_mod_row_t kFollowerFloor = {"noise_floor", "Noise floor", "FLOOR", &metapatch_type_default, 6, 2,
                                                F, ""};
// Gain is randomised, with a default of 32. The drum trigger repeats the same gain row inline
// rather than reusing this constant, so the two must be edited separately.
constexpr metapatch_mod_row_t kFollowerGain = {"gain", "Gain", "GAIN", &metapatch_type_gain, 32, 3, R, ""};
} // namespace

// The table size, 6, is one more than the five rows listed. The same holds for every table in
// these files.
constexpr metapatch_mod_table_t<6> metapatch_mod_table_envelope_follower = metapatch_mod_build(
    METAPATCH_MOD_envelope_follower, {kFollowerInput, kFollowerRise, kFollowerFall, kFollowerFloor, kFollowerGain});

// The timbre follower is the envelope follower plus a sensitivity row at position 6, the third
// slot of the second row. That row is randomised from a default of 64.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_timbre_follower =
    metapatch_mod_build(METAPATCH_MOD_timbre_follower,
                        {
                            kFollowerInput,
                            kFollowerRise,
                            kFollowerFall,
                            kFollowerFloor,
                            kFollowerGain,
                            {"sensitivity", "Sensitivity", "SENS", &metapatch_type_default, 64, 6, R, ""},
                        });

// The drum trigger reuses only the follower input. Its attack, release, threshold and gain take
// the follower positions 4, 5, 2 and 3, and its trigger output, kept as set, takes position 6.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_drum_trigger = metapatch_mod_build(
    METAPATCH_MOD_drum_trigger,
    {
        kFollowerInput,
        {"attack", "Attack time", "ATTACK", &metapatch_type_noise_gate_attack_time, 0, 4, R, ""},
        {"release", "Release time", "RELEASE", &metapatch_type_noise_gate_release_time, 95, 5, R, ""},
        {"threshold", "Threshold", "THRESH", &metapatch_type_default, 6, 2, F, ""},
        {"gain", "Gain", "GAIN", &metapatch_type_gain, 32, 3, R, ""},
        {"trigger_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F,
         "The trigger channel to use as an output"},
    });

// The shape kinds keep their byte order, four to a row.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_xform = metapatch_mod_build(
    METAPATCH_MOD_xform,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "The value source to use"},
        {"min", "Minimum", "MIN", &metapatch_type_default, 0, 2, R, "The minimum value of the input to consider"},
        {"max", "Maximum", "MAX", &metapatch_type_default, 127, 3, R, "The maximum value of the input to consider"},
        {"curve", "Curve", "CURVE", &metapatch_type_curve_amount, 64, 4, R,
         "The amount of curvature to apply to the value"},
        {"curve_type", "Curve type", "CURVE", &metapatch_type_curve_type, 0, 5, F,
         "The kind of curve to apply to the value"},
        {"rise_time", "Rise time", "RISE", &metapatch_type_glide_time, 0, 6, R, kRiseHelp},
        {"fall_time", "Fall time", "FALL", &metapatch_type_glide_time, 0, 7, R, kFallHelp},
    });

// Positions 1 to 3 follow list order. Only the amount is randomised; input and shape stay as set.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_curve = metapatch_mod_build(
    METAPATCH_MOD_curve,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "The value to use"},
        {"shape", "Shape", "SHAPE", &metapatch_type_curve_type, 0, 2, F, "The shape of the curve to apply"},
        {"amount", "Amount", "AMOUNT", &metapatch_type_curve_amount, 64, 3, R, "The amount of curvature to apply"},
    });

// Neither row is randomised, so nothing in this kind is offered to the matrix.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_quantize = metapatch_mod_build(
    METAPATCH_MOD_quantize,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "The value to use"},
        {"steps", "Steps", "STEPS", &metapatch_type_counter_steps, 0, 2, F,
         "The number of different possible values of the output"},
    });

// Like quantize, this is an input plus one setting, both kept as set. The polarity change row has
// no help text.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_polarize = metapatch_mod_build(
    METAPATCH_MOD_polarize,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "The value to use"},
        {"polarity_change", "Polarity change", "CHANGE", &metapatch_type_polarity_change, 0, 2, F, ""},
    });

// Smooth: the input, shape and reset on the first row, the times and their link on the second.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_smooth = metapatch_mod_build(
    METAPATCH_MOD_smooth,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "An input value"},
        {"rise_time", "Rise time", "RISE", &metapatch_type_glide_time, 0, 4, R, kRiseHelp},
        {"fall_time", "Fall time", "FALL", &metapatch_type_glide_time, 0, 5, R, kFallHelp},
        {"shape", "Shape", "SHAPE", &metapatch_type_smooth_shape, 1, 2, F, "Whether smoothing is linear or exponential"},
        {"link", "Link times", "LINK", &metapatch_type_boolean, 0, 6, F,
         "When enabled, the rise time will be used to specify both rise and fall times."},
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 0, 3, F,
         "A trigger used to reset smoothing"},
    });

// Only gain and high-pass filtering carry R. The overflow mode, reset trigger and overflow trigger
// output stay as set, and the six rows take positions 1 to 6 in list order.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_accumulate = metapatch_mod_build(
    METAPATCH_MOD_accumulate,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "An input value"},
        {"gain", "Gain", "GAIN", &metapatch_type_25percent, 13, 2, R, "An attenuation factor for the input"},
        {"filter", "High-pass filtering", "HIPASS", &metapatch_type_default, 64, 3, R,
         "The amount of high-pass filtering on the input"},
        {"overflow_behavior", "Overflow behavior", "OVRFLOW", &metapatch_type_overflow_behavior, 3, 4, F,
         "The behavior when the accumulator overflows"},
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 0, 5, F,
         "A trigger used to reset the accumulator"},
        {"trig_out", "Trigger output (overflow)", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F,
         "A trigger output for when the accumulator overflows"},
    });

// Parameters of the logic and react modulator kinds.
//
// The logic kinds wire gates and triggers together; none of their
// parameters is randomised.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
// Marks a row as randomised and offered to the matrix. In this file only the impulse fall time,
// the time kind's time and the value delay's time carry it, so every logic kind keeps all its rows
// as set.
constexpr uint8_t R = 1; // randomised and offered to the matrix
// Marks a row that the randomiser leaves alone and the matrix does not offer. Gate and trigger
// channels, operations, thresholds and counting controls all use it here.
constexpr uint8_t F = 0; // kept as set

// Operation 1 joins the output channel's current value (the base input) with input 1. Operations 2
// and 3 each fold one more input into the running result, so the three operations form a
// left-to-right chain.
constexpr const char* kOp1Help = "The operation to apply to the base input and input 1";
constexpr const char* kOp2Help = "The operation to apply to the previous result and input 2";
constexpr const char* kOp3Help = "The operation to apply to the previous result and input 3";
// Shared by the gate delay, the trigger delay and the value delay, which all use the delay time
// type with a default of 64.
constexpr const char* kDelayTimeHelp = "The time by which the input is delayed";
// Shared by every value input in this file: impulse, delay, latch and both extremes.
constexpr const char* kValueInputHelp = "An input value";
} // namespace

// The combinators keep their byte order: the output, then each operation
// beside the input it takes.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_gate_combinator = metapatch_mod_build(
    METAPATCH_MOD_gate_combinator,
    {
        {"gate_out", "Gate output", "GT.OUT", &metapatch_type_gate_output, 0, 1, F,
         "The gate channel to use as output and as a base input"},
        {"op1", "Operation 1", "OP1", &metapatch_type_logical_operation, 0, 2, F, kOp1Help},
        {"input1", "Input 1", "IN1", &metapatch_type_gate_source, 0, 3, F, "An input gate"},
        {"op2", "Operation 2", "OP2", &metapatch_type_logical_operation, 0, 4, F, kOp2Help},
        {"input2", "Input 2", "IN2", &metapatch_type_gate_source, 0, 5, F, "An input gate"},
        {"op3", "Operation 3", "OP3", &metapatch_type_logical_operation, 0, 6, F, kOp3Help},
        {"input3", "Input 3", "IN3", &metapatch_type_gate_source, 0, 7, F, "An input gate"},
    });

// Mirrors the gate combinator position for position, with trigger types in place of gate types.
// Its three operations default to 1 where the gate combinator's default to 0. As in every table
// here, the table holds one entry more than the rows listed, so seven rows make eight.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_trigger_combinator = metapatch_mod_build(
    METAPATCH_MOD_trigger_combinator,
    {
        {"trigger_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 1, F,
         "The trigger channel to use as output and as a base input"},
        {"op1", "Operation 1", "OP1", &metapatch_type_trigger_operation, 1, 2, F, kOp1Help},
        {"input1", "Input 1", "IN1", &metapatch_type_trigger_source, 0, 3, F, "An input trigger"},
        {"op2", "Operation 2", "OP2", &metapatch_type_trigger_operation, 1, 4, F, kOp2Help},
        {"input2", "Input 2", "IN2", &metapatch_type_trigger_source, 0, 5, F, "An input trigger"},
        {"op3", "Operation 3", "OP3", &metapatch_type_trigger_operation, 1, 6, F, kOp3Help},
        {"input3", "Input 3", "IN3", &metapatch_type_trigger_source, 0, 7, F, "An input trigger"},
    });

// One gate feeds two outputs, one fired on opening at position 2 and one on closing at position 3.
// The gate input defaults to 1 while both outputs default to 0.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_gate2trig = metapatch_mod_build(
    METAPATCH_MOD_gate2trig,
    {
        {"gate", "Gate input", "INPUT", &metapatch_type_gate_source, 1, 1, F, "The gate source to use as an input"},
        {"trigger_out_rising", "Trigger output (rising edge)", "TC.OPEN", &metapatch_type_trigger_output, 0, 2, F,
         "The trigger channel to output to when the gate opens"},
        {"trigger_out_falling", "Trigger output (falling edge)", "TC.CLOS", &metapatch_type_trigger_output, 0, 3, F,
         "The trigger channel to output to when the gate closes"},
    });

// The channel to delay is chosen with the gate output type, the same type the gate combinator uses
// for its output. The time defaults to 64 and stays as set.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_gate_delay = metapatch_mod_build(
    METAPATCH_MOD_gate_delay,
    {
        {"gate", "Gate", "GATE", &metapatch_type_gate_output, 0, 1, F, "The gate source to delay"},
        {"time", "Delay time", "TIME", &metapatch_type_delay_time, 64, 2, F, kDelayTimeHelp},
    });

// Same two positions and time default as the gate delay, with the trigger output type choosing the
// channel.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_trigger_delay = metapatch_mod_build(
    METAPATCH_MOD_trigger_delay,
    {
        {"trigger", "Trigger", "TRIG", &metapatch_type_trigger_output, 0, 1, F, "The trigger source to delay"},
        {"time", "Delay time", "TIME", &metapatch_type_delay_time, 64, 2, F, kDelayTimeHelp},
    });

// React kinds: byte order, four to a row, except `count`, which puts its
// counting controls on the first row and its triggers on the second.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_impulse = metapatch_mod_build(
    METAPATCH_MOD_impulse,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, kValueInputHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 2, F,
         "A trigger used to generate the impulse from the current input value"},
        {"fall_time", "Fall time", "FALL", &metapatch_type_glide_time, 0, 3, R,
         "The time for the impulse to fall down to zero"},
    });

// Rows are in byte order with the trigger first. With four positions to a row, steps (1) and wrap
// (2) sit on the first row, and trigger (4), reset (5) and trig_out (6) sit on the second, leaving
// position 3 empty. Steps defaults to 16 and wrap to 1; the counting trigger defaults to 1 and the
// reset trigger to 0.
constexpr metapatch_mod_table_t<6> metapatch_mod_table_count = metapatch_mod_build(
    METAPATCH_MOD_count,
    {
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 4, F, "A trigger"},
        {"steps", "Steps", "STEPS", &metapatch_type_counter_steps, 16, 1, F, "The number of steps to count"},
        {"wrap", "Wrap-around", "WRAP", &metapatch_type_boolean, 1, 2, F,
         "Whether to wrap around when the number of steps is reached"},
        {"reset", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 0, 5, F,
         "A trigger used to reset the count to zero"},
        {"trig_out", "Trigger output (end)", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F,
         "A trigger output for when the number of steps is reached"},
    });

// Time is the only randomised row, with a default of 64; trig_out fires once the output reaches
// its full value.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_time = metapatch_mod_build(
    METAPATCH_MOD_time,
    {
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 1, F, "A trigger"},
        {"time", "Time", "TIME", &metapatch_type_envelope_time, 64, 2, R, "The time to reach 100% of the output value"},
        {"trig_out", "Trigger output (end)", "TC.OUT", &metapatch_type_trigger_output, 0, 3, F,
         "A trigger output for when 100% of the output value is reached"},
    });

// Uses the same type and default as the gate and trigger delays but, unlike them, is randomised
// and offered to the matrix.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_delay = metapatch_mod_build(
    METAPATCH_MOD_delay,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, kValueInputHelp},
        {"time", "Delay time", "TIME", &metapatch_type_delay_time, 64, 2, R, kDelayTimeHelp},
    });

// The trigger, defaulting to 1, decides when the input is captured; both rows stay as set.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_latch = metapatch_mod_build(
    METAPATCH_MOD_latch,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, kValueInputHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 2, F,
         "A trigger used to capture the input value"},
    });

namespace
{
// The running minimum and maximum share their parameters.
constexpr metapatch_mod_table_t<3> build_extreme(uint8_t kind)
{
    // The kind byte is the only thing that differs between the two tables. Being constexpr, this
    // runs at compile time for each caller below, and its two rows make a three-entry table.
    return metapatch_mod_build(kind, {
                                         {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F,
                                          kValueInputHelp},
                                         {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 2, F,
                                          "A trigger used to reset to the input value"},
                                     });
}
} // namespace

// Minimum and maximum get identical rows; only the kind passed in tells them apart.
constexpr metapatch_mod_table_t<3> metapatch_mod_table_min = build_extreme(METAPATCH_MOD_min);
constexpr metapatch_mod_table_t<3> metapatch_mod_table_max = build_extreme(METAPATCH_MOD_max);

// The comparator's thresholds set what it detects: they are not randomised.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_compare = metapatch_mod_build(
    METAPATCH_MOD_compare,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "An input value used for comparison"},
        {"threshold_high", "Upper threshold", "THRES>", &metapatch_type_default, 70, 2, F,
         "The value above which the signal must go"},
        {"threshold_low", "Lower threshold", "THRES<", &metapatch_type_default, 57, 3, F,
         "The value below which the signal must go"},
        {"gate_out", "Gate output", "GT.OUT", &metapatch_type_gate_output, 0, 4, F,
         "A gate output for when the signal is above the upper threshold"},
        {"gate_op", "Gate operation", "GT.OP", &metapatch_type_logical_operation, 0, 5, F,
         "The operation to use to combine the new gate output to the existing value"},
        {"trig_out_high", "Trigger output (above)", "TC.OUT>", &metapatch_type_trigger_output, 0, 6, F,
         "A trigger output for when the signal goes above the upper threshold"},
        {"trig_out_low", "Trigger output (below)", "TC.OUT<", &metapatch_type_trigger_output, 0, 7, F,
         "A trigger output for when the signal goes below the lower threshold"},
    });

// Parameters of the constrain and combine modulator kinds.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
// These are local copies of the flag values, private to this file through the anonymous namespace.
constexpr uint8_t R = 1; // randomised and offered to the matrix
constexpr uint8_t F = 0; // kept as set

// This text is used by the four calculate inputs; the interval and lerp rows spell out their own
// help.
constexpr const char* kValueInputHelp = "An input value";

// Clamp, wrap and fold share their parameters: the input and the interval.
constexpr metapatch_mod_table_t<4> build_interval(uint8_t kind)
{
    // Each call yields the same three rows, with only the kind changed: input at 1, minimum at 2
    // and maximum at 3. Editing this list therefore changes clamp, wrap and fold together. Both
    // bounds default to 0 and are randomised.
    return metapatch_mod_build(kind, {
                                         {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F,
                                          "The value to use"},
                                         {"min", "Minimum", "MIN", &metapatch_type_default, 0, 2, R,
                                          "The minimum value"},
                                         {"max", "Maximum", "MAX", &metapatch_type_default, 0, 3, R,
                                          "The maximum value"},
                                     });
}
} // namespace

// Being constexpr, each table must be built as a constant expression, so build_interval and
// metapatch_mod_build are evaluated at compile time here.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_clamp = build_interval(METAPATCH_MOD_clamp);
constexpr metapatch_mod_table_t<4> metapatch_mod_table_wrap = build_interval(METAPATCH_MOD_wrap);
constexpr metapatch_mod_table_t<4> metapatch_mod_table_fold = build_interval(METAPATCH_MOD_fold);

// All three lerp inputs are value sources kept as set; the mix position is itself a source rather
// than a fixed amount.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_lerp = metapatch_mod_build(
    METAPATCH_MOD_lerp,
    {
        {"input_begin", "Input 1", "IN1", &metapatch_type_value_source, 0, 1, F, "The start value"},
        {"input_end", "Input 2", "IN2", &metapatch_type_value_source, 0, 2, F, "The end value"},
        {"lerp", "Interpolation position", "LERP", &metapatch_type_value_source, 0, 3, F,
         "The mix between both values"},
    });

// The 4-point interpolation: the position source and the two stops on the
// first row, the four values on the second. The points define a transfer
// curve: they are not randomised.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_morph = metapatch_mod_build(
    METAPATCH_MOD_morph,
    {
        {"stop1", "P1 Position", "P1.POS", &metapatch_type_default, 42, 2, F, "The position of point P1"},
        {"stop2", "P2 Position", "P2.POS", &metapatch_type_default, 84, 3, F, "The position of point P2"},
        {"lerp", "Interpolation position", "LERP", &metapatch_type_value_source, 0, 1, F,
         "The mix between the values defined at 0%, P1, P2, and 100%"},
        {"value1", "Start value", "0%", &metapatch_type_bidirectional, 64, 4, F,
         "The value when the interpolation is at 0%"},
        {"value2", "Value at P1", "P1%", &metapatch_type_bidirectional, 85, 5, F,
         "The value when the interpolation is at P1"},
        {"value3", "Value at P2", "P2%", &metapatch_type_bidirectional, 106, 6, F,
         "The value when the interpolation is at P2"},
        {"value4", "End value", "100%", &metapatch_type_bidirectional, 127, 7, F,
         "The value when the interpolation is at 100%"},
    });

// The operations chain left to right, as the help texts say. op1 joins inputs 1 and 2, op2 joins
// that result with input 3, and op3 joins the next result with input 4. Positions alternate input
// and operation from 1 to 7 in list order, and no row is randomised.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_calculate = metapatch_mod_build(
    METAPATCH_MOD_calculate,
    {
        {"input1", "Input 1", "IN1", &metapatch_type_value_source, 0, 1, F, kValueInputHelp},
        {"op1", "Operation 1", "OP1", &metapatch_type_calculate_operation, 0, 2, F,
         "The operation to apply to inputs 1 and 2"},
        {"input2", "Input 2", "IN2", &metapatch_type_value_source, 0, 3, F, kValueInputHelp},
        {"op2", "Operation 2", "OP2", &metapatch_type_calculate_operation, 0, 4, F,
         "The operation to apply to the previous result and input 3"},
        {"input3", "Input 3", "IN3", &metapatch_type_value_source, 0, 5, F, kValueInputHelp},
        {"op3", "Operation 3", "OP3", &metapatch_type_calculate_operation, 0, 6, F,
         "The operation to apply to the previous result and input 4"},
        {"input4", "Input 4", "IN4", &metapatch_type_value_source, 0, 7, F, kValueInputHelp},
    });

// Parameters of the sequencer kinds and of the lookup table.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
constexpr uint8_t R = 1; // randomised and offered to the matrix
constexpr uint8_t F = 0; // kept as set

constexpr const char* kAdvanceHelp = "A trigger used to advance to the next step in the sequence";
constexpr const char* kRestartHelp = "A trigger used to reset to the initial step";
constexpr const char* kBeatOutHelp = "A trigger output for when the current step has a beat";
constexpr const char* kDigitHelp = "A digit of the hexadecimal number";

// Sixteen step (or table) values at display positions 4..19, four to a row.
// Their help texts are empty: the caption's number says it all.
template <size_t M>
constexpr void put_steps(metapatch_mod_row_t (&rows)[M], size_t first, const char* const (&ids)[16],
                         const char* const (&names)[16], uint8_t flag)
{
    constexpr const char* kShort[16] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                        "9", "10", "11", "12", "13", "14", "15", "16"};
    for (size_t i = 0; i < 16; ++i)
        rows[first + i] = {ids[i], names[i], kShort[i], &metapatch_type_default, 0, static_cast<uint8_t>(4 + i),
                           flag, ""};
}

constexpr const char* kStepIds[16] = {"step1",  "step2",  "step3",  "step4",  "step5",  "step6",
                                      "step7",  "step8",  "step9",  "step10", "step11", "step12",
                                      "step13", "step14", "step15", "step16"};
constexpr const char* kStepNames[16] = {"Step 1",  "Step 2",  "Step 3",  "Step 4",  "Step 5",  "Step 6",
                                        "Step 7",  "Step 8",  "Step 9",  "Step 10", "Step 11", "Step 12",
                                        "Step 13", "Step 14", "Step 15", "Step 16"};
constexpr const char* kValueNames[16] = {"Value 1",  "Value 2",  "Value 3",  "Value 4",  "Value 5",  "Value 6",
                                         "Value 7",  "Value 8",  "Value 9",  "Value 10", "Value 11", "Value 12",
                                         "Value 13", "Value 14", "Value 15", "Value 16"};

// First row: the kind selector and the step count, the two triggers.
constexpr metapatch_mod_table_t<20> build_stepsequencer()
{
    metapatch_mod_row_t rows[19] = {
        {"steps", "Step count", "STEPS", &metapatch_type_sequencer_steps, 4, 1, F,
         "The number of steps in the sequence"},
        {"trigger", "Step trigger", "TRIG", &metapatch_type_trigger_source, 17, 2, F,
         "A trigger used to advance by one step"},
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 3, F,
         "A trigger used to reset the sequence to the beginning"},
    };
    put_steps(rows, 3, kStepIds, kStepNames, R);
    return metapatch_mod_build(METAPATCH_MOD_stepsequencer, rows);
}

// First row: the kind selector, the input, the table size and the interpolation switch.
// The table's values define a transfer curve: they are not randomised.
constexpr metapatch_mod_table_t<20> build_lut16()
{
    metapatch_mod_row_t rows[19] = {
        {"input", "Input", "IN", &metapatch_type_value_source, 0, 1, F, "The value to use"},
        {"steps", "Table size", "SIZE", &metapatch_type_sequencer_steps, 4, 2, F,
         "The number of values in the table"},
        {"lerp", "Interpolate", "LERP?", &metapatch_type_boolean, 1, 3, F,
         "Whether to interpolate in-between values"},
    };
    put_steps(rows, 3, kStepIds, kValueNames, F);
    return metapatch_mod_build(METAPATCH_MOD_lut16, rows);
}
} // namespace

constexpr metapatch_mod_table_t<20> metapatch_mod_table_stepsequencer = build_stepsequencer();

// The pattern (beats, steps, rotation) on the first row, the triggers on the second.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_euclidean_sequencer = metapatch_mod_build(
    METAPATCH_MOD_euclidean_sequencer,
    {
        {"beats", "Beats", "BEATS", &metapatch_type_euclidean_sequencer_proportion, 80, 1, F,
         "The number of beats in the sequence"},
        {"steps", "Steps", "STEPS", &metapatch_type_euclidean_sequencer_steps, 13, 2, F,
         "The number of steps in the sequence"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 4, F, kAdvanceHelp},
        {"rotation", "Rotation", "SHIFT", &metapatch_type_euclidean_sequencer_proportion, 0, 3, F,
         "The number of steps by which to shift the sequence"},
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 5, F, kRestartHelp},
        {"trig_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F, kBeatOutHelp},
    });

// The triggers on the first row, then the eight digits in playing order
// (digit 0 holds the first four steps).
constexpr metapatch_mod_table_t<12> metapatch_mod_table_hexadecimal_sequencer = metapatch_mod_build(
    METAPATCH_MOD_hexadecimal_sequencer,
    {
        {"part1", "Digit 0", "DIGIT0", &metapatch_type_hexadecimal_sequencer_digit, 80, 4, F, kDigitHelp},
        {"part2", "Digit 1", "DIGIT1", &metapatch_type_hexadecimal_sequencer_digit, 0, 5, F, kDigitHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"part3", "Digit 2", "DIGIT2", &metapatch_type_hexadecimal_sequencer_digit, 0, 6, F, kDigitHelp},
        {"part4", "Digit 3", "DIGIT3", &metapatch_type_hexadecimal_sequencer_digit, 0, 7, F, kDigitHelp},
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F, kRestartHelp},
        {"trig_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 3, F, kBeatOutHelp},
        {"part5", "Digit 4", "DIGIT4", &metapatch_type_hexadecimal_sequencer_digit, 0, 8, F, kDigitHelp},
        {"part6", "Digit 5", "DIGIT5", &metapatch_type_hexadecimal_sequencer_digit, 0, 9, F, kDigitHelp},
        {"part7", "Digit 6", "DIGIT6", &metapatch_type_hexadecimal_sequencer_digit, 0, 10, F, kDigitHelp},
        {"part8", "Digit 7", "DIGIT7", &metapatch_type_hexadecimal_sequencer_digit, 0, 11, F, kDigitHelp},
    });

constexpr metapatch_mod_table_t<20> metapatch_mod_table_lut16 = build_lut16();

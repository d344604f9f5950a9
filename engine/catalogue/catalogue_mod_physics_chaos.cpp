// Parameters of the physics and chaos modulator kinds.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
// In this file R marks the simulation and map controls. Trigger sources, trigger outputs, the
// center switch and every cellular automaton row stay as set.
constexpr uint8_t R = 1; // randomised and offered to the matrix
constexpr uint8_t F = 0; // kept as set

// Shared by the impact outputs of the single and the multiple bouncing ball.
constexpr const char* kImpactOutHelp = "A trigger output for when a ball hits the ground";
// Shared by the reset triggers of the four maps; the cellular automaton writes its own reset help.
constexpr const char* kResetValueHelp = "A trigger used to reset to the initial value";
// Shared by the advance triggers of the four maps and of the cellular automaton, all of which
// default to 16.
constexpr const char* kAdvanceHelp = "A trigger used to advance to the next value in the sequence";
// Shared by the three watched cells. Each cell row is followed in byte order by the trigger output
// its changes go to, which uses kCellOutHelp.
constexpr const char* kCellHelp = "A specific cell number";
constexpr const char* kCellOutHelp = "The trigger channel to which to output changes to the cell";
} // namespace

// The balls: the throw (trigger, height, force) on the first row, the
// simulation (speed, bounciness, impact fall) and the output on the second.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_bouncing_ball = metapatch_mod_build(
    METAPATCH_MOD_bouncing_ball,
    {
        {"dt", "Simulation speed", "SPEED", &metapatch_type_default, 64, 4, R, "The speed of the simulation"},
        {"restitution_coef", "Bounciness", "BOUNCE", &metapatch_type_default, 64, 5, R,
         "The restitution coefficient, representing how the ball bounces when hitting the ground."},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 1, F, "A trigger used to throw the ball"},
        {"initial_height", "Initial height", "HEIGHT", &metapatch_type_bouncing_ball_initial_height, 127, 2, R,
         "The height of the ball when thrown"},
        {"force", "Force", "FORCE", &metapatch_type_default, 0, 3, R, "The force at which the ball is thrown"},
        {"trig_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F, kImpactOutHelp},
    });

// Extends the single ball with a randomised impact fall time at position 6, which pushes the
// trigger output to position 7 and grows the table from seven to eight entries. The throw force
// here defaults to 64 where the single ball's defaults to 0. Byte order starts with speed and
// bounciness, but their positions 4 and 5 put them on the second row, after the trigger (1),
// height (2) and force (3).
constexpr metapatch_mod_table_t<8> metapatch_mod_table_bouncing_balls = metapatch_mod_build(
    METAPATCH_MOD_bouncing_balls,
    {
        {"dt", "Simulation speed", "SPEED", &metapatch_type_default, 64, 4, R, "The speed of the simulation"},
        {"restitution_coef", "Bounciness", "BOUNCE", &metapatch_type_default, 64, 5, R,
         "The restitution coefficient, representing how a ball bounces when hitting the ground."},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 1, 1, F,
         "A trigger used to throw another ball in the air"},
        {"initial_height", "Initial height", "HEIGHT", &metapatch_type_bouncing_ball_initial_height, 127, 2, R,
         "The height of a ball when thrown"},
        {"force", "Throw force", "FORCE", &metapatch_type_default, 64, 3, R, "The force at which a ball is thrown"},
        {"release", "Impact fall time", "FALL", &metapatch_type_glide_time, 32, 6, R,
         "The amount of damping of the impulse after impact"},
        {"trig_out", "Trigger output", "TC.OUT", &metapatch_type_trigger_output, 0, 7, F, kImpactOutHelp},
    });

// Its input defaults to 1, where the value inputs of the react kinds default to 0. Damping and
// stiffness both default to 64 and are randomised.
constexpr metapatch_mod_table_t<4> metapatch_mod_table_spring_damper = metapatch_mod_build(
    METAPATCH_MOD_spring_damper,
    {
        {"input", "Input", "IN", &metapatch_type_value_source, 1, 1, F, "An input value"},
        {"damping", "Damping", "DAMP", &metapatch_type_default, 64, 2, R, "The amount of resistance of the spring"},
        {"stiffness", "Stiffness", "STIFF", &metapatch_type_default, 64, 3, R, "The stiffness of the spring"},
    });

// The maps: the two triggers on the first row, the map's own controls on the second.
constexpr metapatch_mod_table_t<5> metapatch_mod_table_logistic_map = metapatch_mod_build(
    METAPATCH_MOD_logistic_map,
    {
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F, kResetValueHelp},
        {"parameter", "Parameter (r)", "r", &metapatch_type_logistic_map_r, 64, 4, R,
         "The r parameter of the logistic equation"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"bipolar", "Center output", "CENTER", &metapatch_type_boolean, 1, 5, F,
         "Whether to center around (r-1)/r, making the output bipolar"},
    });

// Same positions and defaults as the logistic map, with the mu type in place of r. Byte order
// lists the reset trigger first, but the advance trigger takes position 1 and the reset position
// 2, leaving 3 empty before the parameter (4) and the center switch (5).
constexpr metapatch_mod_table_t<5> metapatch_mod_table_tent_map = metapatch_mod_build(
    METAPATCH_MOD_tent_map,
    {
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F, kResetValueHelp},
        {"parameter", "Parameter (mu)", "mu", &metapatch_type_tent_map_mu, 64, 4, R,
         "The mu parameter of the tent map equation"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"bipolar", "Center output", "CENTER", &metapatch_type_boolean, 1, 5, F,
         "Whether to center around (mu-1)/mu, making the output bipolar"},
    });

// Has no center switch: its second row holds K (default 0) and Omega (default 42), both of the
// default type and both randomised.
constexpr metapatch_mod_table_t<5> metapatch_mod_table_circle_map = metapatch_mod_build(
    METAPATCH_MOD_circle_map,
    {
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F, kResetValueHelp},
        {"parameter", "Coupling strength (K)", "K", &metapatch_type_default, 0, 4, R,
         "The K parameter of the circle map equation"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"omega", "Natural frequency (Omega)", "OMEGA", &metapatch_type_default, 42, 5, R,
         "The Omega parameter of the circle map equation"},
    });

// The equation is a randomised list value, so randomising may change which equation the map
// follows. The initial value, also randomised, defaults to 64 and is applied when the reset
// trigger occurs.
constexpr metapatch_mod_table_t<5> metapatch_mod_table_chaotic_map = metapatch_mod_build(
    METAPATCH_MOD_chaotic_map,
    {
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F, kResetValueHelp},
        {"equation", "Sequence equation", "EQN", &metapatch_type_chaotic_map_equation, 0, 4, R,
         "The equation to use to compute the next value of the sequence"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"initial_value", "Initial value", "INIT", &metapatch_type_default, 64, 5, R,
         "The value when the reset trigger occurs"},
    });

// The automaton: triggers, then rule and initial state, then each watched
// cell beside its trigger output.
constexpr metapatch_mod_table_t<11> metapatch_mod_table_cellular_automaton = metapatch_mod_build(
    METAPATCH_MOD_cellular_automaton,
    {
        {"reset_trigger", "Reset trigger", "RST.TRIG", &metapatch_type_trigger_source, 2, 2, F,
         "A trigger used to reset to the initial state"},
        {"rule", "Rule", "RULE", &metapatch_type_cellular_automaton_rule, 62, 4, F,
         "The Wolfram code for the rule used to advance the cells"},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 16, 1, F, kAdvanceHelp},
        {"initial_state", "Initial state", "INIT", &metapatch_type_cellular_automaton_initial_state, 0, 5, F,
         "The state when the reset trigger occurs"},
        {"cell1", "Cell A", "CELL.A", &metapatch_type_cellular_automaton_cell, 0, 8, F, kCellHelp},
        {"cell1_out", "Trig. out. (Cell A)", "TRIG.A", &metapatch_type_trigger_output, 0, 9, F, kCellOutHelp},
        {"cell2", "Cell B", "CELL.B", &metapatch_type_cellular_automaton_cell, 0, 10, F, kCellHelp},
        {"cell2_out", "Trig. out. (Cell B)", "TRIG.B", &metapatch_type_trigger_output, 0, 11, F, kCellOutHelp},
        {"cell3", "Cell C", "CELL.C", &metapatch_type_cellular_automaton_cell, 0, 12, F, kCellHelp},
        {"cell3_out", "Trig. out. for Cell C", "TRIG.C", &metapatch_type_trigger_output, 0, 13, F, kCellOutHelp},
    });

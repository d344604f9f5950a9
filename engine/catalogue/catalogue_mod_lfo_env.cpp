// Parameters of the LFO and envelope modulator kinds.
#include "engine/catalogue/catalogue_mod.h"

namespace
{
// These are the same flag values as in the other catalogue files, kept private to this one.
constexpr uint8_t R = 1; // randomised and offered to the matrix
constexpr uint8_t F = 0; // kept as set

// Help texts shared by the LFO kinds.
constexpr const char* kRateHelp = "The number of periods of the waveform per second";
// The period help serves the slow and synced LFOs, whose first row is a period instead of a rate.
constexpr const char* kPeriodHelp = "The time to generate a single cycle of the waveform";
// Trigger, phase and cycle-output help are shared by the lfo, slow_lfo and lfo_sync tables; the
// simple LFO has only its rate row.
constexpr const char* kTriggerHelp = "A trigger used to reset the LFO";
constexpr const char* kShapeHelp = "The shape of the oscillator waveform";
// Variation is randomised in all three full LFOs, while the shape itself stays as set.
constexpr const char* kVariationHelp = "Sweeps through variations of the oscillator waveform";
constexpr const char* kPhaseHelp = "The amount of phase of the waveform when a new cycle starts";
constexpr const char* kCycleOutHelp = "A trigger output for when the waveform starts a new cycle";

// Help texts shared by the envelope kinds.
constexpr const char* kAttackHelp = "The time needed to go from 0 to 1 in the attack phase";
// The attack, decay, sustain and release help texts serve both the simple envelope and the DAHDSR
// builder.
constexpr const char* kDecayHelp = "The time needed to go from 1 to the sustain level in the decay phase";
constexpr const char* kSustainHelp = "The output level during the sustain phase";
constexpr const char* kReleaseHelp = "The time needed to go from the sustain level to 0 in the release phase";
} // namespace

// Layout of the LFOs: rate (or period), shape and variation on the first
// row; the reset controls and the fade on the second.
constexpr metapatch_mod_table_t<2> metapatch_mod_table_lfo_simple = metapatch_mod_build(
    METAPATCH_MOD_lfo_simple, {
                                  {"rate", "Rate", "RATE", &metapatch_type_lfo_rate, 19, 1, R, kRateHelp},
                              });

// Only this LFO has a fade row, at position 6, which pushes its trigger output to 7. The slow and
// synced LFOs have no fade and put the output at 6. Shape and trigger stay as set, while rate,
// variation, fade and phase are randomised.
constexpr metapatch_mod_table_t<8> metapatch_mod_table_lfo = metapatch_mod_build(
    METAPATCH_MOD_lfo,
    {
        {"rate", "Rate", "RATE", &metapatch_type_lfo_rate, 19, 1, R, kRateHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 2, 4, F, kTriggerHelp},
        {"shape", "Shape", "SHAPE", &metapatch_type_lfo_shape, 0, 2, F, kShapeHelp},
        {"variation", "Shape variation", "SHP.VAR", &metapatch_type_default, 64, 3, R, kVariationHelp},
        {"fade", "Fade", "FADE", &metapatch_type_lfo_fade, 64, 6, R,
         "The amount of time necessary for the oscillating waveform to fully appear (left) or disappear (right)"},
        {"phase", "Phase on reset", "PHASE", &metapatch_type_default, 0, 5, R, kPhaseHelp},
        {"trig_out", "Trigger output (reset)", "TC.OUT", &metapatch_type_trigger_output, 0, 7, F, kCycleOutHelp},
    });

// The slow LFO swaps the rate for a period of its own type, with a default of 64 and randomised.
// Its other rows and positions match the synced LFO.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_slow_lfo = metapatch_mod_build(
    METAPATCH_MOD_slow_lfo,
    {
        {"period", "Period", "PERIOD", &metapatch_type_slow_lfo_period, 64, 1, R, kPeriodHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 2, 4, F, kTriggerHelp},
        {"shape", "Shape", "SHAPE", &metapatch_type_lfo_shape, 0, 2, F, kShapeHelp},
        {"variation", "Shape variation", "SHP.VAR", &metapatch_type_default, 64, 3, R, kVariationHelp},
        {"phase", "Phase on reset", "PHASE", &metapatch_type_default, 0, 5, R, kPhaseHelp},
        {"trig_out", "Trigger output (reset)", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F, kCycleOutHelp},
    });

// Unlike the other first rows, the synced period is flagged F, so it is neither randomised nor
// offered to the matrix. It uses the sync time type with a default of 6.
constexpr metapatch_mod_table_t<7> metapatch_mod_table_lfo_sync = metapatch_mod_build(
    METAPATCH_MOD_lfo_sync,
    {
        {"period", "Period", "PERIOD", &metapatch_type_time_sync, 6, 1, F, kPeriodHelp},
        {"trigger", "Trigger", "TRIGGER", &metapatch_type_trigger_source, 2, 4, F, kTriggerHelp},
        {"shape", "Shape", "SHAPE", &metapatch_type_lfo_shape, 0, 2, F, kShapeHelp},
        {"variation", "Shape variation", "SHP.VAR", &metapatch_type_default, 64, 3, R, kVariationHelp},
        {"phase", "Phase on reset", "PHASE", &metapatch_type_default, 0, 5, R, kPhaseHelp},
        {"trig_out", "Trigger output (reset)", "TC.OUT", &metapatch_type_trigger_output, 0, 6, F, kCycleOutHelp},
    });

// Layout of the envelopes: the four stages of the simple envelope on one row;
// for the DAHDSR kinds the gate and reset controls first, then the stages in
// time order (delay, attack, hold, decay, sustain, release), then the shape
// and the trigger output.
constexpr metapatch_mod_table_t<5> metapatch_mod_table_env_simple = metapatch_mod_build(
    METAPATCH_MOD_env_simple,
    {
        {"attack", "Attack time", "ATTACK", &metapatch_type_envelope_time, 0, 4, R, kAttackHelp},
        {"decay", "Decay time", "DECAY", &metapatch_type_envelope_time, 0, 5, R, kDecayHelp},
        {"sustain", "Sustain level", "SUSTAIN", &metapatch_type_default, 127, 6, R, kSustainHelp},
        {"release", "Release time", "RELEASE", &metapatch_type_envelope_time, 0, 7, R, kReleaseHelp},
    });

namespace
{
// The DAHDSR envelope and its slow version differ only in the type of their five times.
constexpr metapatch_mod_table_t<12> build_dahdsr(uint8_t kind, const metapatch_type_t* time)
{
    // The list order is not the position order. Positions run gate 1, retrigger 2, hard reset 3,
    // delay 4, attack 5, hold 6, decay 7, sustain 8, release 9, shape 10 and trigger output 11,
    // which gives the layout described above. The time pointer is stored in all five stage-time
    // rows, and both callers pass the address of a named type object.
    return metapatch_mod_build(
        kind,
        {
            {"gate", "Gate", "GATE", &metapatch_type_gate_source, 1, 1, F, "The gate used to control the envelope"},
            {"retrig", "Retrigger", "RETRIG", &metapatch_type_trigger_source, 0, 2, F,
             "A trigger source used to reset the envelope"},
            {"shape", "Shape", "SHAPE", &metapatch_type_envelope_shape, 64, 10, R,
             "The shape of the envelope (Log -> Lin -> Exp)"},
            {"attack", "Attack time", "ATTACK", time, 0, 5, R, kAttackHelp},
            {"decay", "Decay time", "DECAY", time, 0, 7, R, kDecayHelp},
            {"sustain", "Sustain level", "SUSTAIN", &metapatch_type_default, 127, 8, R, kSustainHelp},
            {"release", "Release time", "RELEASE", time, 0, 9, R, kReleaseHelp},
            {"delay", "Delay time", "DELAY", time, 0, 4, R, "The time before the envelope starts its attack phase"},
            {"hold", "Hold time", "HOLD", time, 0, 6, R, "The time before the envelope starts its decay phase"},
            {"hard_reset", "Hard reset", "HARD.RST", &metapatch_type_boolean, 1, 3, F,
             "Whether the envelope is reset to zero when restarted"},
            {"trig_out", "Trigger output (sustain)", "TC.OUT", &metapatch_type_trigger_output, 0, 11, F,
             "A trigger output for when the envelope starts the sustain phase"},
        });
}
} // namespace

// This is the regular DAHDSR envelope; its five times use the envelope time type.
constexpr metapatch_mod_table_t<12> metapatch_mod_table_env =
    build_dahdsr(METAPATCH_MOD_env, &metapatch_type_envelope_time);
// It has the same rows and positions as the regular envelope, with only the slow envelope time
// type differing. Changes to build_dahdsr therefore reach both kinds.
constexpr metapatch_mod_table_t<12> metapatch_mod_table_slow_env =
    build_dahdsr(METAPATCH_MOD_slow_env, &metapatch_type_slow_envelope_time);

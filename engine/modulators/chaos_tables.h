// Read-only table of the cellular automaton, shared with its rule formatter.
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_CELLULAR_AUTOMATON_RULES = 94;

// The Wolfram codes of the elementary rules a `rule` value selects, in order.
extern const uint8_t synth_dsp_cellular_automaton_rules[SYNTH_DSP_CELLULAR_AUTOMATON_RULES];

// Entry int(0.7265625 v) for a `rule` value v, and the last entry (rule 232)
// at 127 and above, which the scaling alone would never reach. The sound and
// the rule's display read the same entry.
inline int synth_dsp_cellular_automaton_rule_index(float value)
{
    if (!(value < 127.0f))
        return value >= 127.0f ? SYNTH_DSP_CELLULAR_AUTOMATON_RULES - 1 : 0;
    if (!(value > 0.0f))
        return 0;
    return static_cast<int>(0.7265625f * value);
}

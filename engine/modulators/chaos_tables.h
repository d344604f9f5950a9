// Read-only table of the cellular automaton, shared with its rule formatter.
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_CELLULAR_AUTOMATON_RULES = 94;

// The Wolfram codes of the elementary rules a `rule` value selects, in order
// (value v selects entry int(0.7265625 v)).
extern const uint8_t synth_dsp_cellular_automaton_rules[SYNTH_DSP_CELLULAR_AUTOMATON_RULES];

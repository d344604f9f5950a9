// Lookup tables of single Quorin kinds, computed by tools/quorin_tables
// (quorin_kind_tables.cpp is its output; a test keeps the two in step).
#pragma once

#include <cstdint>

// Loss filter coefficient (/4096) by semitone: 30.444 x 2^(k/12), 2867 from 79 on.
extern const uint16_t synth_dsp_quorin_loss_table[128];

// The flute jet's transfer curve, indexed by the jet's top byte.
extern const int16_t synth_dsp_quorin_jet_table[256];

// The bow's friction (Q15) by slip velocity.
extern const uint16_t synth_dsp_quorin_bow_table[256];

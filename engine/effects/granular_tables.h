// Grain sizes of the granular processor (written by tools/tablegen from the
// rules in tools/tablegen/resonator_tables_gen.h).
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_GRAIN_SIZE_TABLE_SIZE = 129;

// Grain size in samples of size index i: 512 x 2^(3i/64), truncated: 512 at 0,
// 4,096 at 64, 32,768 at 128.
extern const uint16_t synth_dsp_grain_size_table[SYNTH_DSP_GRAIN_SIZE_TABLE_SIZE];

// Which waves of the Quorin wave bank (quorin_wave_bank.h) the wavetable
// kinds play: the twenty sweeps of wtbl, the grid of wmap, the line of wlin,
// and the wave list and chords of wtx4.
#pragma once

#include <cstdint>

// A sweep: the number of waves N (16, 8 or 4) and the wave numbers the sweep
// passes, N + 1 of them (the last repeats as the neighbour of the last step).
struct synth_dsp_quorin_sweep_t
{
    uint8_t count;
    uint8_t waves[17];
};

constexpr int SYNTH_DSP_QUORIN_SWEEPS = 20;
extern const synth_dsp_quorin_sweep_t synth_dsp_quorin_sweeps[SYNTH_DSP_QUORIN_SWEEPS];

// The wave map: [x][y], 16 x 16 wave numbers.
extern const uint8_t synth_dsp_quorin_wave_map[16][16];

// The wave line: 64 wave numbers.
extern const uint8_t synth_dsp_quorin_wave_line[64];

// The four-voice kind's waves: 32 steps and the last one's neighbour.
extern const uint8_t synth_dsp_quorin_wave_list[33];

// Chords of the four-voice kind: the pitch offsets of voices 2-4 in 1/128
// semitone; row 16 repeats row 15 as its neighbour.
extern const int16_t synth_dsp_quorin_chords[17][3];

// Read-only tables of the LFO core.
//
// The rate tables hold phase increments per 1 ms block, a full cycle being
// 2^32. The value formatters of the LFO rate and period read them through
// synth_dsp_lfo_rate_lookup, exactly as the LFO does.
//
// The three shape tables hold 1025 signed 16-bit values over x = (k - 512) / 512
// (or over one sine cycle); entry 1024 is a guard for the interpolating read
// of entry 1023, so a 10-bit index never reads past the end.
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_LFO_RATE_TABLE_SIZE = 257;
constexpr int SYNTH_DSP_LFO_SHAPE_TABLE_SIZE = 1025;

// floor(2^32 / 1000 x (1/15) x 2250^(k/256)): 1/15 Hz at k = 0, sqrt(10) Hz at
// 128, 150 Hz at 256.
extern const uint32_t synth_dsp_lfo_rate_table[SYNTH_DSP_LFO_RATE_TABLE_SIZE];

// floor(2^32 / 1000 / 86400^((256 - k)/256)): one cycle in 86,400 s at k = 0,
// about 294 s at 128, 1 s at 256.
extern const uint32_t synth_dsp_lfo_slow_rate_table[SYNTH_DSP_LFO_RATE_TABLE_SIZE];

// round(32767 sin(2 pi k / 1024)); entry 1024 = 0.
extern const int16_t synth_dsp_lfo_sine_table[SYNTH_DSP_LFO_SHAPE_TABLE_SIZE];

// round(32767 x^7); entry 1024 repeats entry 1023 (32322).
extern const int16_t synth_dsp_lfo_power_table[SYNTH_DSP_LFO_SHAPE_TABLE_SIZE];

// Fold curve: odd around entry 512 (entry 1024 - k = -entry k for k = 1..1023),
// entry 0 = -32767, entry 1024 repeats entry 1023 (32746). It swings through
// twelve turning points (entries 179, 220, 297, 352, 419, 480, 544, 605, 672,
// 727, 804, 845) and crosses zero at 390, 448, 512, 577 and 635 before rising
// to full scale.
extern const int16_t synth_dsp_lfo_fold_table[SYNTH_DSP_LFO_SHAPE_TABLE_SIZE];

// Increment of a rate table at c = int(x x 65535) (0..65535): the entry
// c >> 8 plus half the step to the next entry times (c & 255) / 128. The
// product is formed in 64 bits: near the top of the rate table it exceeds
// 32 bits. Positions outside 0..65535 read the nearest end.
inline uint32_t synth_dsp_lfo_rate_lookup(const uint32_t* table, int32_t c)
{
    if (c < 0)
        c = 0;
    else if (c > 65535)
        c = 65535;
    const int32_t i = c >> 8;
    const int64_t r = c & 255;
    const int64_t a = table[i];
    const int64_t b = table[i + 1];
    return uint32_t(a + ((((b - a) >> 1) * r) >> 7));
}

// Table position c = int(x x 65535) of a control value x (0..1; NaN reads 0).
inline int32_t synth_dsp_lfo_rate_position(float x)
{
    if (!(x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 65535;
    return int32_t(x * 65535.0f);
}

// Pitch shifter: transposes the bus by up to an octave either way with two
// read taps one window apart moving through a delay line at a speed that
// differs from the writing by the pitch ratio, crossfaded from the far tap to
// the near one after each wrap of the near tap.
#pragma once

#include "engine/effects/fx.h"

#include <cstdint>

constexpr uint32_t SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS = 65536;
constexpr size_t SYNTH_DSP_PITCH_SHIFTER_LINE_SIZE = SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS * sizeof(float);

// Effect kind 27 "Pitch-shifter". Bytes: 1 bus, 2 send, 3 dry/wet, 4 pitch
// (-1 .. +1 octave in tenths of a semitone, 64 = none), 5 window time (20 ms
// to 1 s).
//
// The line is attached uncleared: until the write counter has gone once
// round it, a cell further back than the counter reads 0, exactly as a
// cleared line would give.
class synth_dsp_fx_pitch_shifter : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t): the voices' blocks as process()
    // runs each, their samples taken in turn. The lane type is not used.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    float* line = nullptr; // SYNTH_DSP_PITCH_SHIFTER_LINE_FLOATS floats of work memory
    float weight = 0.0f;   // fade-in weight of the shifted signal, 0 -> 1
    float window = 0.0f;   // window length A in samples
    double phase = 0.0;    // near tap delay B, 0 <= B < A: in double precision, as in single the
                           // drift added to it at long windows rounds to steps of 2^-7 and
                           // detunes the shift by up to 5 cents
    uint32_t counter = 0;  // samples written
    uint8_t filled = 0;    // 1 once every cell of the line has been written
    uint32_t quiet = 0;    // samples of +0 written last, up to the line's length
    float send = 0.0f;
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_pitch_shifter);

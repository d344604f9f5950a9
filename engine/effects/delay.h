// The delay effects: "Delay", whose time is a parameter, and "Delay (sync)",
// whose time is the length of a note division measured on the clock. Both
// send the bus into the mono delay core and mix its echo back.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/effects/fx.h"

// Effect kind 30 "Delay". Bytes: 1 bus, 2 send, 3 dry/wet, 4 time (0..1 s,
// at least 1 ms), 5 feedback, 6 damping.
class synth_dsp_fx_delay : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_delay_core_t core{};
    float send = 0.0f; // smoothed send gain
    float mix = 0.0f;  // smoothed dry/wet mix
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_delay);

// Effect kind 31 "Delay (sync)". Bytes as "Delay", with byte 4 a clock
// division (0 "4/1" .. 13 "1/32T"; any other value keeps the last time). At
// each division boundary the delay jumps, without gliding, to the number of
// blocks the division took (1 ms each, at most 1 s); 0.5 s until the first.
class synth_dsp_fx_delay_sync : public synth_dsp_fx_delay
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_clock_measure_t measure = SYNTH_DSP_CLOCK_MEASURE_START;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_delay_sync);

// The ping-pong delays: stereo delays over both buses (Main the left
// channel, Aux the right) whose echoes alternate between the buses.
// "Ping-pong delay" takes its time from a parameter, "Ping-pong delay (sync)"
// measures a note division on the clock; both run the ping-pong core.
#pragma once

#include "engine/dsp/delay_core.h"
#include "engine/effects/fx.h"

// Effect kind 32 "Ping-pong delay". Bytes: 1 send, 2 dry/wet, 3 balance
// (bipolar: -1 sends Main only, 0 both, +1 Aux only), 4 time (0..1 s, at
// least 1 ms), 5 feedback, 6 damping.
class synth_dsp_fx_pingpong_delay : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    float mix_main = 0.0f; // smoothed dry/wet of each bus
    float mix_aux = 0.0f;
    float send_main = 0.0f; // smoothed send gain of each bus
    float send_aux = 0.0f;
    synth_dsp_pingpong_core_t core{};
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_pingpong_delay);

// Effect kind 33 "Ping-pong delay (sync)". Bytes as "Ping-pong delay", with
// byte 4 a clock division (0..13; any other value keeps the last time). The
// time follows the number of blocks the last whole division took (at most
// 1 s, 0.5 s until the first measurement), gliding to each new value.
class synth_dsp_fx_pingpong_delay_sync : public synth_dsp_fx_pingpong_delay
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    synth_dsp_clock_measure_t measure = SYNTH_DSP_CLOCK_MEASURE_START;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_pingpong_delay_sync);

#include "engine/oscillators/quorin/quorin_noise.h"

namespace
{

constexpr int baud_byte = 4;
constexpr int modulation_byte = 5;
constexpr int trigger_byte = 6;

// A frame, in symbol steps: a gap, two training patterns, then data; the
// counter starts over after the last step.
constexpr uint16_t gap_end = 32;
constexpr uint16_t training_end = 64;
constexpr uint16_t frame_end = 1088;

// The two components of each symbol, at about 32767 / sqrt 2: with the
// in-phase and the quadrature carrier they sum to within 16 bits.
constexpr int16_t components[4][2] = {{23100, 23100}, {23100, -23100}, {-23100, -23100}, {-23100, 23100}};

} // namespace

void synth_dsp_osc_quorin_qpsk::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    baud = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_baud, ctx, baud_byte)));
    modulation = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_modulation, ctx, modulation_byte)));
    const int32_t d = modulation;
    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        counter = 0;
        sending = 0;
        data_byte = 0;
    }
    const uint32_t carrier = synth_dsp_quorin_pitch_increment(p);
    // 44 semitones below the note, raised by up to 32 by the baud control.
    const uint32_t symbols = synth_dsp_quorin_pitch_increment(int16_t(p + ((baud + 1) >> 3) - 5632));

    // The symbols as each sample's two components (0 while not sending), run
    // by run: a run starts at a sample that wraps the symbol clock (or at the
    // block's start) and holds its values up to the next wrap. Runs are
    // written eight samples at a time into arrays with room for the overrun,
    // which the next run overwrites. Then the carrier's two sines for the
    // block, and the sum. The symbol state in locals over the block (the
    // object's bytes would otherwise be read back after every store).
    alignas(16) int16_t in_phase[SYNTH_DSP_BLOCK + 8], quadrature[SYNTH_DSP_BLOCK + 8];
    bool silent = true;
    uint32_t clock_at = symbol_clock;
    uint16_t steps = counter;
    uint8_t data = data_byte, on = sending;
    int32_t smoothed = smoothed_data;
    // A wrap leaves the clock below `symbols`: the steps that follow without
    // another wrap are then `after_wrap` or one fewer (from (2^32 - 1) / symbols
    // and its remainder), found once for the block.
    uint32_t after_wrap = 0, spare = 0;
    bool divided = false;
    // The run from `start`; the clock has stepped to sample `n` (the start, or
    // past the wrapping sample that starts the run).
    for (int start = 0, n = 0;;)
    {
        int end = SYNTH_DSP_BLOCK;
        if (((uint64_t(clock_at) + uint64_t(SYNTH_DSP_BLOCK - n) * symbols) >> 32) != 0)
        {
            uint32_t quiet;
            if (divided && clock_at < symbols)
                quiet = clock_at > spare ? after_wrap - 1 : after_wrap;
            else
                quiet = ~clock_at / symbols;
            end = n + int(quiet);
        }
        const int16_t* c = components[data & 3];
        const int16_t i_value = on ? c[0] : 0, q_value = on ? c[1] : 0;
        silent = silent && (!on || end == start);
        for (int i = start; i < end; i += 8)
            for (int k = 0; k < 8; ++k)
            {
                in_phase[i + k] = i_value;
                quadrature[i + k] = q_value;
            }
        clock_at += uint32_t(end - n) * symbols;
        if (end == SYNTH_DSP_BLOCK)
            break;
        // Sample `end` wraps the clock: the next symbol step, and the next run.
        clock_at += symbols;
        if (!divided)
        {
            after_wrap = 0xFFFFFFFFu / symbols;
            spare = 0xFFFFFFFFu - after_wrap * symbols;
            divided = true;
        }
        ++steps;
        if (steps % 4 != 0)
        {
            data = uint8_t(data >> 2);
        }
        else if (steps >= frame_end)
        {
            steps = 0;
            data = 0;
            on = 0;
        }
        else if (steps < gap_end)
        {
            data = 0;
            on = 0;
        }
        else if (steps < training_end)
        {
            data = steps < 48 ? 153 : 204;
            on = 1;
        }
        else
        {
            const int32_t previous = smoothed;
            smoothed = (d + 3 * smoothed) >> 2;
            data = uint8_t((d + 3 * previous) >> 9);
            on = 1;
        }
        start = end;
        n = end + 1;
    }
    symbol_clock = clock_at;
    counter = steps;
    data_byte = data;
    sending = on;
    smoothed_data = smoothed;
    const uint32_t first = carrier_phase + carrier;
    carrier_phase += uint32_t(SYNTH_DSP_BLOCK) * carrier;
    float* out = ctx->output;
    if (silent)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = 0.0f;
        return;
    }
    synth_dsp_quorin_quadrature_samples(out, in_phase, quadrature, first, carrier);
}

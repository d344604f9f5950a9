#include "engine/oscillators/quorin/quorin_analog.h"

#include <algorithm>

namespace
{

constexpr int sync_byte = 4;
constexpr int balance_byte = 5;
constexpr int waveform_byte = 6;
constexpr int width_byte = 7;

using wave = synth_dsp_quorin_wave;

} // namespace

// Per sample: the master runs at the ramped increment; the slave at the ratio
// times it, restarted wherever the master wraps. The restart falls inside the
// sample at r - 1 (1/128 sample) before its end: the slave's transitions up to
// the restart are corrected first, then the jump from its level there to its
// start level.
template <synth_dsp_quorin_wave W>
void synth_dsp_osc_quorin_sync::render_set(set_t& set, float* out, float increment, float ratio, float balance)
{
    synth_dsp_quorin_ramp_t ramp(set.previous_increment, increment);
    const uint32_t edge = set.edge;
    auto slave_of = [&](float x) { return synth_dsp_quorin_phase_increment(std::min(ratio * x, fastest_slave)); };
    const bool flat = ramp.delta == 0.0f;
    const uint32_t steady_master = synth_dsp_quorin_phase_increment(set.previous_increment);
    const uint32_t steady_slave = slave_of(set.previous_increment);

    // One sample at the increments given, the edge times divided by
    // `master_by` and `slave_by` (divisors of their top 16 bits) and the
    // time since the master's wrap by `since_by` (of master_inc >> 7).
    const auto sample = [&](uint32_t master_inc, uint32_t slave_inc, const auto& master_by, const auto& slave_by,
                            const auto& since_by) {
        int32_t master = 0, slave = 0;
        bool wrapped = false;
        uint32_t since = 0; // time since the master's wrap, 1/128 sample (r - 1)
        if (master_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            const uint32_t before = set.master.phase;
            master = synth_dsp_quorin_edge_step_by<W>(set.master, master_inc, master_by, edge);
            wrapped = set.master.phase < before;
            if (wrapped)
                since = since_by.divide(set.master.phase);
        }
        if (slave_inc >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
        {
            if (!wrapped)
                slave = synth_dsp_quorin_edge_step_by<W>(set.slave, slave_inc, slave_by, edge);
            else
            {
                synth_dsp_quorin_edge_osc_t& s = set.slave;
                int32_t current = s.next;
                int32_t corrections = 0;
                const uint32_t end = s.phase + slave_inc; // where it would be without the restart
                const uint32_t advanced = uint32_t((uint64_t(slave_inc >> 16) * since * 512u));
                const uint32_t at_reset = end - advanced;
                synth_dsp_quorin_cross_by<W>(s, s.phase, at_reset, end, slave_by, edge, current, corrections);

                // The jump down from the level at the restart to the start level.
                const int32_t drop = synth_dsp_quorin_level<W>(at_reset, edge) - synth_dsp_quorin_level<W>(0, edge);
                const uint32_t t = std::min<uint32_t>(since * 512u, 65535u);
                synth_dsp_quorin_drop(current, corrections, drop, t);
                s.high = 0;
                s.phase = advanced;
                // An edge passed between the restart and the end of the sample.
                synth_dsp_quorin_cross_by<W>(s, 0, advanced, advanced, slave_by, edge, current, corrections);
                s.next = synth_dsp_quorin_level<W>(advanced, edge) + corrections;
                slave = synth_dsp_quorin_bipolar(current);
            }
        }
        const float m = synth_dsp_quorin_sample(master), v = synth_dsp_quorin_sample(slave);
        return ((v - m) * balance + m) * 0.75f;
    };

    if (flat && steady_master >= 0x20000u && steady_slave >= 0x20000u)
    {
        // A steady pitch: the divisors hold over the block, as exact reciprocals.
        const synth_dsp_quorin_divisor_t master_by(steady_master >> 16), slave_by(steady_slave >> 16),
            since_by(steady_master >> 7);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = sample(steady_master, steady_slave, master_by, slave_by, since_by);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float x = flat ? 0.0f : ramp.step();
            const uint32_t master_inc = flat ? steady_master : synth_dsp_quorin_phase_increment(x);
            const uint32_t slave_inc = flat ? steady_slave : slave_of(x);
            const synth_dsp_quorin_plain_divisor_t master_by{master_inc >> 16}, slave_by{slave_inc >> 16},
                since_by{master_inc >> 7};
            out[n] = sample(master_inc, slave_inc, master_by, slave_by, since_by);
        }
    }
    set.previous_increment = increment;
}

void synth_dsp_osc_quorin_sync::render(const synth_dsp_osc_context_t* ctx)
{
    const float note = synth_dsp_osc_note(ctx);
    const float s = synth_dsp_quorin_smooth_unit(smoothed_sync, ctx, sync_byte);
    const float ratio = synth_dsp_fast_exp2(16.0f * s / 3.0f);
    const float balance = synth_dsp_quorin_smooth_unit(smoothed_balance, ctx, balance_byte);
    const int32_t width = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_width, ctx, width_byte));
    const float increment = synth_dsp_quorin_increment(note);
    if (ctx->params[waveform_byte] == 1)
    {
        set_t& set = sets[1];
        set.edge = synth_dsp_quorin_saw_edge(width);
        render_set<wave::dephased_saw>(set, ctx->output, increment, ratio, balance);
    }
    else
    {
        set_t& set = sets[0];
        set.edge = synth_dsp_quorin_pulse_edge(width);
        render_set<wave::pulse>(set, ctx->output, increment, ratio, balance);
    }
}

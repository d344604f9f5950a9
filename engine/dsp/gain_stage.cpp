#include "engine/dsp/gain_stage.h"

#include "engine/dsp/smoothing.h"
#include "engine/dsp/lanes.h"

synth_dsp_gain_targets_t synth_dsp_gain_targets(float g)
{
    if (g >= 1.0f)
        return {synth_dsp_gain_pre_table[SYNTH_DSP_GAIN_TABLE_SIZE - 1],
                synth_dsp_gain_post_table[SYNTH_DSP_GAIN_TABLE_SIZE - 1]};
    if (!(g >= 0.0f))
        return {synth_dsp_gain_pre_table[0], synth_dsp_gain_post_table[0]};
    const float p = 62.0f * g;
    const int i = int(p); // 0..61
    const float f = p - float(i);
    const float* pre = synth_dsp_gain_pre_table;
    const float* post = synth_dsp_gain_post_table;
    return {pre[i] + (pre[i + 1] - pre[i]) * f, post[i] + (post[i + 1] - post[i]) * f};
}

namespace
{

// out = post x S(pre x in), four samples at a time, the tail one by one.
inline void stage_run(const float* pre, const float* post, const float* in, float* out, int count)
{
    int n = 0;
    for (; n + 4 <= count; n += 4)
        (synth_dsp_f4::load(post + n) * synth_dsp_soft_clip4(synth_dsp_f4::load(pre + n) * synth_dsp_f4::load(in + n)))
            .store(out + n);
    for (; n < count; ++n)
        out[n] = post[n] * synth_dsp_soft_clip(pre[n] * in[n]);
}

} // namespace

void synth_dsp_gain_stage(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, const float* in, float* out,
                          int count)
{
    // Both gains step once per sample; in closed form (see smoothing.h) the
    // stage has no chain from sample to sample. Both only ever approach
    // positive targets or 0, and a settled gain lands on its target, so a
    // decay to 0 never runs among the subnormals.
    alignas(16) float pre[SYNTH_DSP_RAMP_MAX], post[SYNTH_DSP_RAMP_MAX];
    if (stage->pre == targets.pre && stage->post == targets.post)
    {
        for (int n = 0; n < count; ++n)
        {
            pre[n] = targets.pre;
            post[n] = targets.post;
        }
    }
    else
    {
        synth_dsp_smooth_ramp(pre, stage->pre, targets.pre, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
        synth_dsp_smooth_ramp(post, stage->post, targets.post, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    }
    stage_run(pre, post, in, out, count);
}

void synth_dsp_gain_stage_skip(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, int count)
{
    if (stage->pre == targets.pre && stage->post == targets.post)
        return;
    synth_dsp_smooth_skip(stage->pre, targets.pre, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
    synth_dsp_smooth_skip(stage->post, targets.post, count, SYNTH_DSP_GAIN_POWERS_LONG.p);
}

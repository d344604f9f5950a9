#include "engine/dsp/gain_stage.h"

#include "engine/dsp/smoothing.h"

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

void synth_dsp_gain_stage(synth_dsp_gain_stage_t* stage, synth_dsp_gain_targets_t targets, const float* in, float* out,
                          int count)
{
    float pre = stage->pre;
    float post = stage->post;
    for (int n = 0; n < count; ++n)
    {
        pre = (pre - targets.pre) * SYNTH_DSP_GAIN_SMOOTHING + targets.pre;
        const float w = synth_dsp_soft_clip(pre * in[n]);
        post = (post - targets.post) * SYNTH_DSP_GAIN_SMOOTHING + targets.post;
        out[n] = post * w;
    }
    // Both gains only ever approach positive targets or 0; keep a decay to 0 out of the subnormals.
    stage->pre = synth_dsp_flush(pre);
    stage->post = synth_dsp_flush(post);
}

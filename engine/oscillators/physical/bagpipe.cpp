#include "engine/oscillators/physical/bagpipe.h"

#include "engine/dsp/fold_pair.h"
#include "engine/dsp/lanes_avx2.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

constexpr float drive_smoothing = 0.870924473f;  // gain-stage drive inputs, per block
constexpr float block_smoothing = 0.93323338f;   // ladder cutoffs and the output gain
constexpr float ladder1_cutoff = 0.1439856f;
constexpr float ladder1_feedback = 4.01f * 0.126f;
constexpr float tracking_feedback = 4.01f * 0.11023622f;

// A two-segment bend with a hard reset and no sustain: segment 0 starts at
// level 0 (time t0), segment 1 at level 1 (time t1), then the end level 0.
void bend_definition(synth_dsp_envelope_def_t& def, float t0, float t1)
{
    def = {};
    def.segments[0] = {0.0f, t0, 0.5f};
    def.segments[1] = {1.0f, t1, 0.5f};
    def.segment_count = 2;
    def.end_level = 0.0f;
    def.hard_reset = 1;
}

inline float drone_pitch_class(float note)
{
    return float(int(note) % 12 + 48);
}

// Whether a gain stage passes only zeros this block and keeps its gains: both
// settled on their targets with a pre-gain of +0 (a drive of 0 and below),
// so the stage's output is post S(+0 x) = a zero of x's sign for every finite
// x. Only where the fold curve's centre is 0, so that a pair of such zeros
// folds to +0, and only with the rest shortcuts on.
inline bool stages_silent(const synth_dsp_gain_stage_t& stage, synth_dsp_gain_targets_t targets)
{
    return synth_dsp_rest_shortcuts && std::bit_cast<uint32_t>(stage.pre) == 0 &&
           std::bit_cast<uint32_t>(targets.pre) == 0 && stage.post == targets.post &&
           std::isfinite(targets.post) && synth_dsp_fold_curve[SYNTH_DSP_FOLD_CURVE_CENTRE] == 0;
}

// Whether three ladders and a DC blocker hold +0 in every state.
inline bool ladders_at_rest(const synth_dsp_ladder_t* ladders, const synth_dsp_dc_blocker_t& dc)
{
    uint32_t bits = std::bit_cast<uint32_t>(dc.input) | std::bit_cast<uint32_t>(dc.output);
    for (int m = 0; m < 3; ++m)
        for (float s : ladders[m].s)
            bits |= std::bit_cast<uint32_t>(s);
    return bits == 0;
}

} // namespace

synth_dsp_osc_bagpipe::synth_dsp_osc_bagpipe()
{
    chanter.previous_increment = 0.001f;
    drone.previous_note = 1.0f;
    bend_definition(chanter_bend_definition, 0.213f, 0.0f);
    bend_definition(drone_bend_definition, 0.0f, 0.286f);
    synth_dsp_envelope_init(&chanter_bend, &chanter_bend_definition);
    synth_dsp_envelope_init(&drone_bend, &drone_bend_definition);
}

void synth_dsp_osc_bagpipe::mix(const synth_dsp_osc_context_t* ctx, float* current, float* previous)
{
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* out = ctx->output;
    float* pipe = ctx->work[0];

    // Notes and levels.
    const float n = synth_dsp_osc_note(ctx);
    const float l = ctx->level;
    float f = synth_dsp_param_unit(ctx->params[drone_byte], slots);
    float a, chanter_level;
    if (n >= lowest_chanter_note)
    {
        last_chanter_note = n;
        a = n;
        chanter_level = l;
        if (f == 0.0f && held_drone > 0.0f)
        {
            if (l > 0.0f)
                f = held_drone;
            else
                held_drone = 0.0f;
        }
    }
    else
    {
        if (l > 0.0f)
            drone_note = drone_pitch_class(n);
        a = last_chanter_note;
        chanter_level = 0.0f;
        if (f == 0.0f)
        {
            held_drone = l;
            f = l;
        }
    }
    const uint8_t source = ctx->params[trigger_byte];
    const bool chanter_trigger = source <= 25 && n >= lowest_chanter_note && ctx->triggers != nullptr &&
                                 ctx->triggers[source] != 0;
    bool drone_start = false;
    if (drone_active == 0 && f > 0.0f)
    {
        drone_active = 1;
        if (n >= lowest_chanter_note && a > 0.0f)
            drone_note = drone_pitch_class(a);
        drone_start = true;
    }
    else if (drone_active != 0 && f == 0.0f)
    {
        drone_active = 0;
    }
    const float chanter_env = synth_dsp_envelope_process(&chanter_bend, false, chanter_trigger, nullptr);
    const float drone_env = synth_dsp_envelope_process(&drone_bend, false, drone_start, nullptr);

    // The drone, bent up into its note after a start.
    drone.offsets[0] = -12.015625f;
    drone.offsets[1] = 6.96875f;
    synth_dsp_quorin_triple_saw_render(&drone, pipe, synth_dsp_clamp(drone_note - 2.0f * drone_env, 1.0f, 127.0f));

    // The chanter, bent up by a trigger. The bend is taken within the pitch
    // tables (at most note 127), like every other pitch.
    const float timbre = synth_dsp_param_value(ctx->params[timbre_byte], slots);
    const uint32_t edge = timbre < 127.0f ? uint32_t(255.99219f * timbre) : 32767u;
    chanter.saw_edge = (edge > 1024u ? edge : 1024u) << 16;
    chanter.square_edge = 0x80000000u - ((edge < 32000u ? edge : 32000u) << 16);
    synth_dsp_quorin_saw_square_render(&chanter, out, synth_dsp_osc_note_increment(a + 2.0f * chanter_env),
                                       synth_dsp_param_unit(ctx->params[color_byte], slots));

    // Both through their gain stages, then folded together.
    const float chanter_input = 0.18897638f * chanter_level;
    chanter_drive = (chanter_drive - chanter_input) * drive_smoothing + chanter_input;
    const synth_dsp_gain_targets_t chanter_targets = synth_dsp_gain_targets(chanter_drive);
    const float drone_input = 0.12598425f * f;
    drone_drive = synth_dsp_flush((drone_drive - drone_input) * drive_smoothing + drone_input);
    const synth_dsp_gain_targets_t drone_targets = synth_dsp_gain_targets(drone_drive);
    chanter_drive = synth_dsp_flush(chanter_drive);
    if (stages_silent(chanter_stage, chanter_targets) && stages_silent(drone_stage, drone_targets))
    {
        // Both stages settled on a pre-gain of +0: each passes a zero of its
        // input's sign, and the fold reads the curve's centre, +0, for any
        // sign: the fold's output is +0 whatever the saws held.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = 0.0f;
    }
    else
    {
        synth_dsp_gain_stage(&chanter_stage, chanter_targets, out, out, SYNTH_DSP_BLOCK);
        synth_dsp_gain_stage(&drone_stage, drone_targets, pipe, pipe, SYNTH_DSP_BLOCK);
        synth_dsp_fold_pair(out, pipe, out);
    }

    // Output gain, rising from 0 after construction.
    gain = block_smoothing * gain + 0.17693162f;
    synth_dsp_ramp_scale(out, previous_gain, gain);

    // The tracking ladders' cutoffs follow the chanter, smoothed per block.
    const float fa = synth_dsp_osc_note_increment(a);
    const float targets[2] = {23.9212589f * fa, 24.677166f * fa};
    for (int k = 0; k < 2; ++k)
    {
        cutoffs[k] = (cutoffs[k] - targets[k]) * block_smoothing + targets[k];
        current[k] = cutoffs[k];
        previous[k] = previous_cutoffs[k];
        previous_cutoffs[k] = cutoffs[k];
    }
}

void synth_dsp_osc_bagpipe::render(const synth_dsp_osc_context_t* ctx)
{
    float current[2], previous[2];
    mix(ctx, current, previous);
    float* out = ctx->output;
    if (synth_dsp_rest_shortcuts && ladders_at_rest(ladders, dc) && synth_dsp_block_is_positive_zero(out))
    {
        // At rest: +0 into ladders and a DC blocker holding +0. Every
        // coefficient is finite and A, B (1 + k/2) and B k N are not
        // negative, the input's clip keeps +0, and a difference or sum of two
        // +0s is +0: every sample, output and state stays +0, whatever the
        // cutoffs, so their coefficients are not needed either.
        return;
    }

    // Three ladders: a fixed one on the mix (o), and two in series on it
    // that track the chanter (d), whose cutoffs ramp from this block's value
    // back toward the previous block's. The final mix takes o and d.
    synth_dsp_ladder_coefficients_t fixed, tracking[2];
    const float fixed_cutoff = ladder1_cutoff, fixed_feedback = ladder1_feedback;
    synth_dsp_ladder_coefficients(&fixed, &fixed_cutoff, &fixed_feedback, true);
    alignas(16) float ramp[SYNTH_DSP_BLOCK], feedback[SYNTH_DSP_BLOCK];
    for (float& k : feedback)
        k = tracking_feedback;
    for (int k = 0; k < 2; ++k)
    {
        synth_dsp_ramp_back(ramp, current[k], previous[k]);
        synth_dsp_ladder_coefficients(&tracking[k], ramp, feedback, false);
    }
    float a1, a2, a3, a4, b1, b2, b3, b4, c1, c2, c3, c4;
    synth_dsp_ladder_load(&ladders[0], a1, a2, a3, a4);
    synth_dsp_ladder_load(&ladders[1], b1, b2, b3, b4);
    synth_dsp_ladder_load(&ladders[2], c1, c2, c3, c4);
    for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
    {
        const float o = synth_dsp_ladder_tick<1>(a1, a2, a3, a4, fixed, i, out[i]);
        const float d = synth_dsp_ladder_tick<3>(c1, c2, c3, c4, tracking[1], i,
                                                 synth_dsp_ladder_tick<3>(b1, b2, b3, b4, tracking[0], i, o));
        out[i] = 1.04f * (o + (d - o) * 0.71653545f);
    }
    synth_dsp_ladder_store(&ladders[0], a1, a2, a3, a4);
    synth_dsp_ladder_store(&ladders[1], b1, b2, b3, b4);
    synth_dsp_ladder_store(&ladders[2], c1, c2, c3, c4);
    synth_dsp_dc_block(dc, out, SYNTH_DSP_BLOCK, SYNTH_DSP_DC_POLE_5HZ);
}

template <class V>
void synth_dsp_osc_bagpipe::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    // Voice by voice: everything before the ladders. Then the three ladders
    // and the DC blocker of every voice side by side, one voice in each lane
    // (unused lanes run on silence with their cutoffs at 0), the tracking
    // ladders' coefficients computed sample by sample beside the chains. No
    // voice reads another's state, so the order of the parts between voices
    // is free.
    alignas(32) float x[N][W] = {}, s[12][W] = {}, current[2][W] = {}, span[2][W] = {}, dc_in[W] = {}, dc_out[W] = {};
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_osc_bagpipe* p = static_cast<synth_dsp_osc_bagpipe*>(osc[l]);
        float c[2], previous[2];
        p->mix(ctx[l], c, previous);
        const float* out = ctx[l]->output;
        for (int n = 0; n < N; ++n)
            x[n][l] = out[n];
        for (int k = 0; k < 2; ++k)
        {
            current[k][l] = c[k];
            span[k][l] = previous[k] - c[k];
        }
        for (int m = 0; m < 3; ++m)
            for (int i = 0; i < 4; ++i)
                s[4 * m + i][l] = p->ladders[m].s[i];
        dc_in[l] = p->dc.input;
        dc_out[l] = p->dc.output;
    }

    float fa, fi, fb;
    synth_dsp_ladder_coefficients_of(ladder1_cutoff, ladder1_feedback, fa, fi, fb);
    const V fixed_a = V::splat(fa), fixed_input = V::splat(fi), fixed_back = V::splat(fb);
    const V feedback = V::splat(tracking_feedback);
    const V current0 = V::load(current[0]), span0 = V::load(span[0]);
    const V current1 = V::load(current[1]), span1 = V::load(span[1]);
    V a1 = V::load(s[0]), a2 = V::load(s[1]), a3 = V::load(s[2]), a4 = V::load(s[3]);
    V b1 = V::load(s[4]), b2 = V::load(s[5]), b3 = V::load(s[6]), b4 = V::load(s[7]);
    V c1 = V::load(s[8]), c2 = V::load(s[9]), c3 = V::load(s[10]), c4 = V::load(s[11]);
    V in = V::load(dc_in), y = V::load(dc_out);
    for (int n = 0; n < N; ++n)
    {
        V ta0, ti0, tb0, ta1, ti1, tb1;
        synth_dsp_ladder_coefficients_of(synth_dsp_ramp_back_at(current0, span0, n + 1), feedback, ta0, ti0, tb0);
        synth_dsp_ladder_coefficients_of(synth_dsp_ramp_back_at(current1, span1, n + 1), feedback, ta1, ti1, tb1);
        const V o = synth_dsp_ladder_step<1>(a1, a2, a3, a4, fixed_a, fixed_input, fixed_back, V::load(x[n]));
        const V d = synth_dsp_ladder_step<3>(c1, c2, c3, c4, ta1, ti1, tb1,
                                             synth_dsp_ladder_step<3>(b1, b2, b3, b4, ta0, ti0, tb0, o));
        const V v = 1.04f * (o + (d - o) * 0.71653545f);
        y = v - in + SYNTH_DSP_DC_POLE_5HZ * y; // synth_dsp_dc_step
        in = v;
        y.store(x[n]);
    }
    a1.store(s[0]), a2.store(s[1]), a3.store(s[2]), a4.store(s[3]);
    b1.store(s[4]), b2.store(s[5]), b3.store(s[6]), b4.store(s[7]);
    c1.store(s[8]), c2.store(s[9]), c3.store(s[10]), c4.store(s[11]);
    in.store(dc_in);
    y.store(dc_out);

    for (int l = 0; l < count; ++l)
    {
        synth_dsp_osc_bagpipe* p = static_cast<synth_dsp_osc_bagpipe*>(osc[l]);
        float* out = ctx[l]->output;
        for (int n = 0; n < N; ++n)
            out[n] = x[n][l];
        for (int m = 0; m < 3; ++m)
            synth_dsp_ladder_store(&p->ladders[m], s[4 * m][l], s[4 * m + 1][l], s[4 * m + 2][l], s[4 * m + 3][l]);
        p->dc = {dc_in[l], dc_out[l]};
        synth_dsp_dc_flush(p->dc);
    }
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_bagpipe, synth_dsp_osc, synth_dsp_osc_context_t)

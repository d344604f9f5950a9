/*
 * Runs a block-rate multi-segment envelope and three modulators built on it.
 * synth_dsp_envelope_process decides, on each call, whether to restart, release, keep shaping the
 * current segment or move on to the next one. next_segment, find_target and compute_output do the
 * segment walk, pick the target and shape the output. Each modulator fills its definition from
 * parameter bytes when the decode cache reports a change, then advances its state. The state's
 * from and to pointers refer into that definition, so the definition is filled before
 * synth_dsp_envelope_init attaches it.
 */
#include "engine/modulators/envelope.h"

#include "engine/modulators/envelope_tables.h"

namespace
{

// All ones can never be a segment index, because the count is clamped to at most 8.
constexpr uint64_t no_segment = ~uint64_t(0);

// The definition's counts, limited so that a bad definition can never index
// outside the segment table.
struct envelope_bounds_t
{
    uint64_t count;
    uint64_t sustain; // 0 when there is no usable sustain segment
};

envelope_bounds_t bounds_of(const synth_dsp_envelope_def_t* d)
{
    envelope_bounds_t b;
    // For example, a segment_count of 12 gives a count of 8, and a sustain_index of 9 with a count
    // of 5 gives a sustain of 0.
    b.count = d->segment_count < SYNTH_DSP_ENVELOPE_MAX_SEGMENTS ? d->segment_count : SYNTH_DSP_ENVELOPE_MAX_SEGMENTS;
    b.sustain = d->sustain_index < b.count ? d->sustain_index : 0;
    return b;
}

bool is_sustain(const envelope_bounds_t& b, uint64_t i)
{
    // Index 0 means "no sustain", so segment 0 can never be the sustain segment.
    return b.sustain != 0 && i == b.sustain;
}

// Walks from index + 1 to the next segment that has a time or is the sustain
// segment, jumping once from the loop end to the loop start.
uint64_t next_segment(const synth_dsp_envelope_def_t* d, const envelope_bounds_t& b, uint64_t index)
{
    // A loop end equal to the count loops after the last segment; one beyond
    // it is never reached.
    const bool looping = d->loop_end != 0;
    bool jumped = false;
    uint64_t i = index + 1;
    for (;;)
    {
        // The jump happens only once, so a loop whose segments all have zero time stops at the
        // count instead of cycling forever.
        if (looping && !jumped && i == d->loop_end)
        {
            jumped = true;
            i = d->loop_start;
        }
        // This also catches a loop_start at or past the count after the jump.
        if (i >= b.count)
            return no_segment;
        if (d->segments[i].time > 0.0f || is_sustain(b, i))
            return i;
        ++i;
    }
}

void compute_output(synth_dsp_envelope_t* s, const envelope_bounds_t& b, bool gate, const float* multipliers)
{
    const synth_dsp_envelope_def_t* d = s->definition;
    // A null from means the envelope has finished or has never started.
    if (s->from == nullptr)
    {
        s->finished = 1;
        s->output = d->end_level;
        return;
    }
    const uint64_t index = s->segment_index;
    const synth_dsp_envelope_segment_t& seg = d->segments[index];
    // While the gate stays on at the sustain segment, the phase does not advance and the output is
    // pinned to that level.
    if (gate && is_sustain(b, index))
    {
        s->output = seg.level;
        return;
    }

    // For example, a time of 0.5 reads position 128, which adds about 1/507.2 per block. A
    // multiplier of 0.125 makes the segment 8 times longer.
    float rate = synth_dsp_envelope_table_read(synth_dsp_envelope_rate_table, seg.time * 256.0f);
    if (multipliers != nullptr)
        rate *= multipliers[index];

    const float p = s->phase * 256.0f;
    const float a = synth_dsp_envelope_table_read(synth_dsp_envelope_curve_linear, p);
    const float c = seg.curve;
    float shape;
    // The curve blends three tables: 0 gives the slow table and 0.5 gives the linear one, since
    // the second branch adds zero there. 1 gives the fast table, and 0.25 lies halfway between
    // slow and linear.
    if (c < 0.5f)
    {
        const float slow = synth_dsp_envelope_table_read(synth_dsp_envelope_curve_slow, p);
        shape = slow + (a - slow) * (2.0f * c);
    }
    else
    {
        const float fast = synth_dsp_envelope_table_read(synth_dsp_envelope_curve_fast, p);
        shape = a + (fast - a) * (2.0f * c - 1.0f);
    }
    // The phase moves after the shape is read, so this block's output uses the phase at which the
    // block began. The phase can exceed 1; the next call then moves to another segment.
    s->phase += rate;
    s->output = *s->from + (*s->to - *s->from) * shape;
}

// Points `to` at the level of the segment the current one moves toward and
// computes the output at the segment's start.
void find_target(synth_dsp_envelope_t* s, const envelope_bounds_t& b, bool gate, const float* multipliers)
{
    const synth_dsp_envelope_def_t* d = s->definition;
    const uint64_t index = s->segment_index;
    const uint64_t next = next_segment(d, b, index);
    // If no later segment has a time, the target is the next index's level; after the last
    // segment, it is the end level.
    if (next != no_segment)
        s->to = &d->segments[next].level;
    else if (index + 1 < b.count)
        s->to = &d->segments[index + 1].level;
    else
        s->to = &d->end_level;
    compute_output(s, b, gate, multipliers);
}

void start_from_output(synth_dsp_envelope_t* s)
{
    // Copying the output keeps the start level fixed while the output moves during the segment.
    s->held_level = s->output;
    s->from = &s->held_level;
}

} // namespace

void synth_dsp_envelope_init(synth_dsp_envelope_t* state, const synth_dsp_envelope_def_t* definition)
{
    *state = synth_dsp_envelope_t{};
    // The zeroed state has a null from, so a first call without a gate or trigger reports finished
    // at the end level.
    state->definition = definition;
}

float synth_dsp_envelope_process(synth_dsp_envelope_t* s, bool gate, bool trigger, const float* multipliers)
{
    const synth_dsp_envelope_def_t* d = s->definition;
    // The steady states, where the gate keeps its level and no trigger comes:
    // a finished envelope holds its end level, one held at its sustain
    // segment that segment's level (what the full walk below gives them).
    if (!trigger && gate == (s->previous_gate != 0) && d->segment_count != 0)
    {
        if (s->from == nullptr)
        {
            s->finished = 1;
            s->output = d->end_level;
            return s->output;
        }
        const uint64_t sustain = d->sustain_index;
        if (gate && sustain != 0 && s->segment_index == sustain && sustain < d->segment_count &&
            sustain < SYNTH_DSP_ENVELOPE_MAX_SEGMENTS && s->phase < 1.0f)
        {
            s->output = d->segments[sustain].level;
            return s->output;
        }
        // A segment under way, its phase short of its end: the walk below
        // finds neither a start nor a release and only computes the output.
        if (s->phase < 1.0f && s->segment_index < d->segment_count &&
            s->segment_index < SYNTH_DSP_ENVELOPE_MAX_SEGMENTS)
        {
            compute_output(s, bounds_of(d), gate, multipliers);
            return s->output;
        }
    }
    const envelope_bounds_t b = bounds_of(d);
    const bool previous_gate = s->previous_gate != 0;
    // The old gate is kept in a local, so edge detection still sees it after the state is updated.
    s->previous_gate = gate ? 1 : 0;

    if (s->from != nullptr && s->segment_index >= b.count)
    {
        // The definition lost the running segment: the envelope ends.
        s->from = s->to = nullptr;
        s->segment_index = 0;
        s->phase = 0.0f;
        s->finished = 1;
        s->output = d->end_level;
    }
    if (b.count == 0)
    {
        s->finished = 1;
        s->output = d->end_level;
        return s->output;
    }

    // A release needs a falling gate and a sustain segment. Without a sustain, letting go of the
    // gate changes nothing and the segments run out on their own.
    const bool restart = trigger || (gate && !previous_gate);
    const bool release = !restart && !gate && previous_gate && b.sustain != 0;

    if (restart)
    {
        s->finished = 0;
        s->phase = 0.0f;
        uint64_t start = 0;
        // Leading segments with zero time are skipped. For example, the simple envelope with an
        // attack of 0 starts at segment 1, at level 1.
        if (d->segments[0].time <= 0.0f && b.count >= 2)
        {
            for (uint64_t i = 1; i < b.count; ++i)
            {
                if (d->segments[i].time > 0.0f || is_sustain(b, i))
                {
                    start = i;
                    break;
                }
            }
        }
        const bool had_finished = s->from == nullptr;
        s->segment_index = start;
        // A hard reset, a finished envelope or a sustain start jumps straight to the start level.
        // Otherwise the envelope glides on from the current output.
        if (d->hard_reset || had_finished || is_sustain(b, start))
        {
            s->from = &d->segments[start].level;
            s->output = d->segments[start].level;
        }
        else
        {
            start_from_output(s);
        }
        find_target(s, b, gate, multipliers);
    }
    else if (release)
    {
        s->phase = 0.0f;
        // The release always runs from the sustain segment, starting at the current output. With
        // the gate off, the sustain hold no longer applies.
        s->segment_index = b.sustain;
        start_from_output(s);
        find_target(s, b, gate, multipliers);
    }
    else if (s->phase < 1.0f || s->from == nullptr)
    {
        compute_output(s, b, gate, multipliers);
    }
    else
    {
        s->phase = 0.0f;
        uint64_t next = next_segment(d, b, s->segment_index);
        // If no later segment has a time, the envelope steps to the next index anyway. A time of 0
        // reads table entry 0, which lasts about 2 ms.
        if (next == no_segment)
            next = s->segment_index + 1;
        if (next < b.count)
        {
            s->segment_index = next;
            start_from_output(s);
            find_target(s, b, gate, multipliers);
        }
        else
        {
            s->from = s->to = nullptr;
            s->finished = 1;
            s->output = d->end_level;
        }
    }
    return s->output;
}

// ---- envelope modulators ---------------------------------------------------

namespace
{

constexpr uint8_t controller_gate = 1;

constexpr uint64_t dahdsr_sustain = 4;

// The bytes each envelope decodes into its definition (the simple one's 1..4,
// the DAHDSR's 3..10), for the decode cache.
constexpr uint64_t simple_key_mask = synth_dsp_mod_key_mask(1, {1, 2, 3, 4});
constexpr uint64_t dahdsr_key_mask = synth_dsp_mod_key_mask(3, {3, 4, 5, 6, 7, 8, 9, 10});

// For example, a time of 0.5 gives about 507.2 ms normally and about 4058 ms here.
const float slow_rate_multipliers[SYNTH_DSP_ENVELOPE_MAX_SEGMENTS] = {
    0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f,
};

} // namespace

// Segment 0 rises from 0 to 1 over the attack, segment 1 falls to the sustain level over the
// decay, and segment 2 holds and then releases toward 0.
synth_dsp_mod_env_simple::synth_dsp_mod_env_simple()
{
    definition.segment_count = 3;
    definition.segments[0] = {0.0f, 0.0f, 0.5f};
    definition.segments[1] = {1.0f, 0.0f, 0.5f};
    definition.segments[2] = {1.0f, 0.0f, 0.5f};
    definition.end_level = 0.0f;
    definition.sustain_index = 2;
    definition.hard_reset = 1;
    synth_dsp_envelope_init(&state, &definition);
}

void synth_dsp_mod_env_simple::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    if (synth_dsp_mod_decode_due(p, 1, simple_key_mask, &decoded_key))
    {
        definition.segments[0].time = synth_dsp_param_unit(p[1], slots);
        definition.segments[1].time = synth_dsp_param_unit(p[2], slots);
        // The sustain level sits on segment 2's start level, and segment 2's time is the release.
        definition.segments[2].level = synth_dsp_param_unit(p[3], slots);
        definition.segments[2].time = synth_dsp_param_unit(p[4], slots);
    }
    ctx->output = synth_dsp_envelope_process(&state, synth_dsp_mod_gate_on(ctx, controller_gate), false, nullptr);
}

synth_dsp_mod_env::synth_dsp_mod_env()
{
    definition.segment_count = 5;
    definition.segments[0] = {0.0f, 0.0f, 0.5f}; // delay
    definition.segments[1] = {0.0f, 0.0f, 0.5f}; // attack
    definition.segments[2] = {1.0f, 0.0f, 0.5f}; // hold
    definition.segments[3] = {1.0f, 0.0f, 0.5f}; // decay
    definition.segments[4] = {1.0f, 0.0f, 0.5f}; // sustain, then release
    definition.end_level = 0.0f;
    definition.sustain_index = dahdsr_sustain;
    definition.hard_reset = 1;
    synth_dsp_envelope_init(&state, &definition);
}

void synth_dsp_mod_env::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    if (synth_dsp_mod_decode_due(p, 3, dahdsr_key_mask, &decoded_key))
    {
        synth_dsp_envelope_segment_t* seg = definition.segments;
        // The byte order differs from the segment order: byte 8 is delay, 4 attack, 9 hold, 5
        // decay, 7 release and 6 sustain level.
        seg[0].time = synth_dsp_param_unit(p[8], slots);
        seg[1].time = synth_dsp_param_unit(p[4], slots);
        seg[2].time = synth_dsp_param_unit(p[9], slots);
        seg[3].time = synth_dsp_param_unit(p[5], slots);
        seg[4].time = synth_dsp_param_unit(p[7], slots);
        seg[4].level = synth_dsp_param_unit(p[6], slots);
        const float shape = synth_dsp_param_unit(p[3], slots);
        // The delay segment keeps its linear curve; it runs from 0 to 0 anyway.
        for (int i = 1; i <= 4; ++i)
            seg[i].curve = shape;
        // Only a byte of exactly 1 turns on the hard reset.
        definition.hard_reset = p[10] == 1 ? 1 : 0;
    }

    ctx->output = synth_dsp_envelope_process(&state, synth_dsp_mod_gate_on(ctx, p[1]), synth_dsp_mod_trigger_on(ctx, p[2]), rate_multipliers);

    // The trigger fires on each entry into segment 4, including a release that starts before the
    // sustain is reached. The starting value of 255 lets the first change count.
    if (state.segment_index != last_segment)
    {
        last_segment = state.segment_index;
        if (last_segment == dahdsr_sustain)
            synth_dsp_mod_fire_trigger(ctx, p[11]);
    }
}

synth_dsp_mod_slow_env::synth_dsp_mod_slow_env()
{
    // The base constructor has already built the DAHDSR definition, so only the rate factors
    // change here.
    rate_multipliers = slow_rate_multipliers;
}

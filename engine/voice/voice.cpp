#include "engine/voice/voice.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/voice/voice_control.h"
#include "engine/voice/voice_mappings.h"
#include "engine/voice/voice_signal.h"

#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

// --- construction --------------------------------------------------------------------------------

void synth_dsp_voice_init(synth_dsp_voice_t* v, uint8_t* region)
{
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        v->work[i] = region + SYNTH_DSP_VOICE_OSC_WORK_OFFSET + size_t(i) * SYNTH_DSP_OSC_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + i] = region + SYNTH_DSP_VOICE_FX_WORK_OFFSET + size_t(i) * SYNTH_DSP_FX_WORK_SIZE;
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        v->work[SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + i] =
            region + SYNTH_DSP_VOICE_MOD_WORK_OFFSET + size_t(i) * SYNTH_DSP_MOD_WORK_SIZE;

    synth_dsp_reverb_core_reset(&v->reverb, reinterpret_cast<float*>(region + SYNTH_DSP_VOICE_REVERB_OFFSET));
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    for (int16_t& offset : v->monitor.modulated_offsets)
        offset = -1;
    v->delayed_gate.delay = SYNTH_DSP_GATE_DELAY_BLOCKS;
    for (uint8_t& n : v->note_history)
        n = SYNTH_DSP_NOTE_DEFAULT;
    // Until its first control section the voice's pitch sources read the
    // note history's note, not 0 (which the oscillators would play as note 1).
    for (float& p : v->pitch_table)
        p = float(SYNTH_DSP_NOTE_DEFAULT);
    v->clock_restart_request = 1;
    v->mapping_plan.made = false;
}

void synth_dsp_engine_init(synth_dsp_engine_t* e)
{
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        synth_dsp_voice_init(&e->voices[v], e->work_pool[v]);

        synth_dsp_voice_note_t& note = e->notes[v];
        uint8_t(*lists)[SYNTH_DSP_NOTE_LIST] = e->note_lists[v];
        note.held_notes = lists[SYNTH_DSP_LIST_HELD];
        note.held_velocities = lists[SYNTH_DSP_LIST_HELD_VELOCITY];
        note.latched_notes = lists[SYNTH_DSP_LIST_LATCHED];
        note.latched_velocities = lists[SYNTH_DSP_LIST_LATCHED_VELOCITY];
        note.chord_notes = lists[SYNTH_DSP_LIST_CHORD];
        note.chord_velocities = lists[SYNTH_DSP_LIST_CHORD_VELOCITY];
        note.note = SYNTH_DSP_NOTE_DEFAULT;

        e->note_stacks[v].note = &note;
        e->note_stacks[v].expression_memory = 3;
        e->voice_note[v] = 255;    // no note
        e->voice_channel[v] = 255; // no channel
        e->voice_note_on_time[v] = 0xFFFFFFFFu;
    }
    for (int16_t& offset : e->monitor_mirror.modulated_offsets)
        offset = -1;
    e->rpn[0] = e->rpn[1] = 0x7F; // no parameter selected
    e->data_entry = 255;
    e->in_use[0] = 1;
}

synth_dsp_engine_t* synth_dsp_engine_create()
{
    // Value-initialised: the whole state, the pool included, starts at zero.
    synth_dsp_engine_t* e = new (std::nothrow) synth_dsp_engine_t();
    if (e != nullptr)
        synth_dsp_engine_init(e);
    return e;
}

void synth_dsp_engine_destroy(synth_dsp_engine_t* e)
{
    if (e == nullptr)
        return;
    for (synth_dsp_voice_t& v : e->voices)
        synth_dsp_voice_clear_modules(&v);
    delete e;
}

void synth_dsp_voice_reset(synth_dsp_voice_t* v, const metapatch_t* patch)
{
    v->clock_restart_request = 1;
    v->arpeggiator = {};
    std::memset(v->triggers, 0, sizeof v->triggers);
    std::memset(v->osc_previous_gates, 0, sizeof v->osc_previous_gates);
    std::memset(v->monitor.gates, 0, sizeof v->monitor.gates);
    std::memset(v->monitor.value_sources, 0, sizeof v->monitor.value_sources);
    v->bend_states[0] = 0.0f; // the bend in semitones keeps its smoothing
    v->delayed_gate.counter = 0;
    v->delayed_gate.previous_gate = 0;
    v->delayed_gate.gate = 0;
    v->outputs.main_send = 0.0f;
    v->outputs.aux_send = 0.0f;
    v->outputs.reverb_input = 0.0f;
    v->outputs.volume = 0.0f;
    v->outputs.fade = 0.0f;
    v->outputs.main_level = 0.0f;
    v->outputs.aux_level = 0.0f;
    v->velocity = 0.0f;
    std::memset(v->division_ticks, 0, sizeof v->division_ticks);

    for (uint8_t& n : v->note_history)
        n = SYNTH_DSP_NOTE_DEFAULT;
    v->previous_gate = 0;
    v->previous_voice_gate = 0;

    synth_dsp_reverb_core_reset(&v->reverb, v->reverb.ring);

    std::memset(v->osc_levels, 0, sizeof v->osc_levels);
    std::memset(v->input_levels, 0, sizeof v->input_levels);
    synth_dsp_envelope_init(&v->velocity_envelope, &v->velocity_envelope_def);

    synth_dsp_voice_rebuild_modules(v, patch);
}

// --- render ---------------------------------------------------------------------------------------

namespace
{

// 1. Modulation mappings: the slot table starts free every block.
void render_mappings(synth_dsp_voice_t* v, synth_dsp_modulation_slots_t* slots, metapatch_t* patch)
{
    synth_dsp_mappings_begin(slots);
    synth_dsp_mappings_apply(v, slots, patch);
}

// 2. Constant and random value sources; a note starting in this block sounds
// at its own pitch from the first block.
void render_sources(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const metapatch_t* patch,
                    const synth_dsp_modulation_slots_t* slots, int16_t retuneCents,
                    const synth_dsp_tuning_table_t* tuningTable)
{
    float* sources = v->monitor.value_sources;
    sources[45] = 1.0f;
    sources[46] = float(nextSharedRandom()) * (1.0f / 4294967296.0f);
    synth_dsp_voice_note_start(v, note, patch, slots, retuneCents, tuningTable);
}

// 4.-6. After the audio path: the control section (clock, gates,
// arpeggiator, pitch, glide, value sources), the modulators (each output
// becomes value source 12 + slot at once), the modulated bytes restored and
// the monitor head published.
// `arpDrawn`, `modDrawn`: the shared random values the arpeggiator and the
// modulator slots take, drawn ahead at the voice's turn, or null (they draw them).
void render_tail(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const synth_dsp_render_blocks_t* b,
                 const synth_dsp_modulation_slots_t* slots, metapatch_t* patch, const float* inputLeft,
                 const float* inputRight, int16_t retuneCents, uint32_t timeMs,
                 const synth_dsp_tuning_table_t* tuningTable, const uint32_t* arpDrawn = nullptr,
                 const uint32_t* modDrawn = nullptr)
{
    synth_dsp_voice_control(v, note, patch, slots, retuneCents, timeMs, tuningTable, arpDrawn);
    synth_dsp_voice_modulators(v, b, slots, patch, inputLeft, inputRight, modDrawn);
    synth_dsp_mappings_end(v, slots, patch);
    synth_dsp_voice_control_finish(v, timeMs);
}

} // namespace

uint32_t synth_dsp_voice_render(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const float* inputLeft,
                                const float* inputRight, float* outputLeft, float* outputRight, float masterGain,
                                metapatch_t* patch, uint8_t changePending, int16_t retuneCents, uint32_t timeMs,
                                const synth_dsp_tuning_table_t* tuningTable, float* followers, int32_t monitorPoint)
{
    synth_dsp_render_blocks_t b;
    synth_dsp_modulation_slots_t slots;
    render_mappings(v, &slots, patch);
    render_sources(v, note, patch, &slots, retuneCents, tuningTable);

    // 3. Audio path: oscillators, audio input, effects, reverb, output stages, fade, CC outputs.
    const uint32_t result = synth_dsp_voice_signal_chain(v, note, &b, &slots, patch, inputLeft, inputRight, outputLeft,
                                                         outputRight, masterGain, changePending, followers,
                                                         monitorPoint);

    render_tail(v, note, &b, &slots, patch, inputLeft, inputRight, retuneCents, timeMs, tuningTable);
    return result;
}

// --- several voices at once ------------------------------------------------------------------------

namespace
{

// One voice of a group in the middle of its block. A voice whose mappings
// rewrite bytes of the block's patch works on its own copy (own_patch), so
// that they stay its own while the others render; the others read the block's
// patch, which keeps its bytes while the group renders.
struct group_voice_t
{
    synth_dsp_render_blocks_t blocks;
    synth_dsp_modulation_slots_t slots;
    metapatch_t* patch; // own_patch or the block's patch
    metapatch_t own_patch;
    synth_dsp_chain_t chain;
    // The voice draws nothing after the group's first lane slot but what the
    // slots that draw a block ahead (synth_dsp_fx_draws_block,
    // synth_dsp_osc_draws_block) and the audio input draw: it takes their
    // values into the blocks below before the next voice draws.
    bool draws_ahead;
    // The oscillator and effect slots (bit i: slot i) whose kind draws one
    // block per call (synth_dsp_osc_draws_block, synth_dsp_fx_draws_block)
    // or a run it counts ahead (synth_dsp_fx_counts_draws).
    uint32_t osc_block_draws;
    uint32_t fx_block_draws;
    // The object and context of the lane oscillator slot the voice waits at
    // for the group's render; osc_lane when it renders there.
    bool osc_lane;
    synth_dsp_osc* osc;
    synth_dsp_osc_context_t osc_context;
    uint32_t osc_random_blocks[SYNTH_DSP_OSC_SLOTS][SYNTH_DSP_OSC_DRAWS_MAX];
    uint32_t input_noise[SYNTH_DSP_BLOCK];
    uint32_t random_blocks[SYNTH_DSP_FX_SLOTS][SYNTH_DSP_FX_BLOCK_DRAWS_MAX];
    // What the voice draws after its audio path, known before its block: the
    // arpeggiator's step (arp_draws) and one value for each modulator slot of
    // mod_draws (bit i: slot i); a voice that draws ahead takes them last.
    bool arp_draws;
    uint32_t mod_draws;
    uint32_t arp_drawn;
    uint32_t mod_drawn[SYNTH_DSP_MOD_SLOTS];
};
static_assert(sizeof(group_voice_t) * SYNTH_DSP_FX_LANES <= SYNTH_DSP_VOICE_GROUP_SIZE);
static_assert(SYNTH_DSP_OSC_LANES == SYNTH_DSP_FX_LANES && SYNTH_DSP_MOD_LANES == SYNTH_DSP_FX_LANES);
static_assert(alignof(group_voice_t) <= alignof(synth_dsp_voice_group_storage_t));
static_assert(std::is_trivially_default_constructible_v<group_voice_t> &&
              std::is_trivially_destructible_v<group_voice_t>);

// The values drawn ahead for the voice's arpeggiator and modulators, or null.
const uint32_t* arp_drawn(const group_voice_t& g)
{
    return g.arp_draws ? &g.arp_drawn : nullptr;
}

const uint32_t* mod_drawn(const group_voice_t& g)
{
    return g.mod_draws != 0 ? g.mod_drawn : nullptr;
}

const uint8_t* osc_bytes(const metapatch_t* patch, int slot)
{
    return patch->bytes + METAPATCH_OSC_OFFSET + size_t(slot) * METAPATCH_OSC_BYTES;
}

const uint8_t* fx_bytes(const metapatch_t* patch, int slot)
{
    return patch->bytes + METAPATCH_FX_OFFSET + size_t(slot) * METAPATCH_FX_BYTES;
}

const uint8_t* mod_bytes(const metapatch_t* patch, int slot)
{
    return patch->bytes + METAPATCH_MOD_OFFSET + size_t(slot) * METAPATCH_MOD_BYTES;
}

// The first effect slot of the patch whose kind has a lane form, or
// SYNTH_DSP_FX_SLOTS when none has.
int first_lane_slot(const metapatch_t* patch)
{
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        if (synth_dsp_fx_lane_form(fx_bytes(patch, i)[0]) != nullptr)
            return i;
    return SYNTH_DSP_FX_SLOTS;
}

// The oscillator slots of `patch` whose kind draws one block per call (bit i: slot i).
uint32_t osc_block_draws(const metapatch_t* patch)
{
    uint32_t draws = 0;
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        draws |= uint32_t(synth_dsp_osc_draws_block(osc_bytes(patch, i)[0])) << i;
    return draws;
}

// Whether the voice may draw the values of an effect of `kind` ahead.
bool fx_draws_ahead(uint8_t kind)
{
    return synth_dsp_fx_draws_block(kind) || synth_dsp_fx_counts_draws(kind);
}

// The effect slots of `patch` whose kind draws one block per call or a run
// it counts ahead (bit i: slot i).
uint32_t fx_block_draws(const metapatch_t* patch)
{
    uint32_t draws = 0;
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        draws |= uint32_t(fx_draws_ahead(fx_bytes(patch, i)[0])) << i;
    return draws;
}

// The kinds of a patch's modulator slots, laid out as a voice's mod_kinds
// so that one compare of the 16 bytes tells whether the voice's objects are
// those kinds (`mask`: 0xFF in each slot that plays a kind, whose byte
// `kinds` holds), and the slots whose kind may draw shared random values
// while it processes (`random`, bit i: slot i; synth_dsp_mod_draws_random).
struct modulator_kinds_t
{
    static_assert(SYNTH_DSP_MOD_SLOTS == 16);
    uint64_t kinds[2];
    uint64_t mask[2];
    uint32_t random;
};

modulator_kinds_t modulator_kinds(const metapatch_t* patch)
{
    uint8_t kinds[SYNTH_DSP_MOD_SLOTS] = {}, mask[SYNTH_DSP_MOD_SLOTS] = {};
    uint32_t random = 0;
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        const uint8_t* bytes = mod_bytes(patch, i);
        const uint8_t kind = bytes[0];
        if (kind == 0 || kind > SYNTH_DSP_MOD_KIND_LAST)
            continue;
        kinds[i] = kind;
        mask[i] = 0xFF;
        random |= uint32_t(synth_dsp_mod_draws_random(kind, bytes)) << i;
    }
    modulator_kinds_t m;
    std::memcpy(m.kinds, kinds, sizeof kinds);
    std::memcpy(m.mask, mask, sizeof mask);
    m.random = random;
    return m;
}

// Whether the voice has an object built for the kind of every modulator
// slot that plays one.
bool modulators_built(const synth_dsp_voice_t* v, const modulator_kinds_t& m)
{
    static_assert(sizeof v->mod_kinds == sizeof m.kinds);
    uint64_t built[2];
    std::memcpy(built, v->mod_kinds, sizeof built);
    return (((built[0] ^ m.kinds[0]) & m.mask[0]) | ((built[1] ^ m.kinds[1]) & m.mask[1])) == 0;
}

// Whether every shared random value the voice (its mappings applied to
// g.patch) draws in this block from effect slot `first` on (-1: from the
// audio input on, every effect slot included) may be drawn ahead: no effect
// from there or modulator is created (some draw when they are built), none
// from there draws but a block ahead (synth_dsp_fx_may_draw; the lane form at
// `first` neither), and whether the arpeggiator steps and how many values each
// modulator draws is known before the block; g.arp_draws and g.mod_draws
// then tell those draws. `mods`: modulator_kinds(g.patch).
bool no_draws_after(group_voice_t& g, const synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, int first,
                    const modulator_kinds_t& mods)
{
    const metapatch_t* patch = g.patch;
    g.arp_draws = false;
    g.mod_draws = 0;
    for (int i = first < 0 ? 0 : first; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        const uint8_t kind = fx_bytes(patch, i)[0];
        if (kind == 0 || kind > SYNTH_DSP_FX_KIND_LAST)
            continue;
        // A kind that never draws may not either (synth_dsp_fx_may_draw).
        if (kind != v->fx_kinds[i] || (synth_dsp_fx_draws_random(kind) &&
                                       synth_dsp_fx_may_draw(kind, v->fx[i], fx_bytes(patch, i)) &&
                                       !fx_draws_ahead(kind)))
            return false;
    }
    if (!modulators_built(v, mods))
        return false;
    uint32_t mod_draws = 0;
    if (mods.random != 0)
    {
        int8_t triggers[SYNTH_DSP_TRIGGER_SOURCES];
        synth_dsp_control_triggers(v, note, triggers);
        for (uint32_t draws = mods.random; draws != 0; draws &= draws - 1)
        {
            const int i = std::countr_zero(draws);
            const uint8_t* bytes = mod_bytes(patch, i);
            const int n = synth_dsp_mod_block_draws(bytes[0], v->mod[i], bytes, &g.slots, triggers);
            if (n < 0)
                return false;
            mod_draws |= uint32_t(n) << i;
        }
    }
    g.arp_draws = synth_dsp_arpeggiator_steps(v, note, patch, &g.slots);
    g.mod_draws = mod_draws;
    return true;
}

// Whether every oscillator slot after `slot` is empty or plays a kind that,
// while it renders, draws no shared random value, one block that may be
// drawn ahead or values the voice counts ahead (synth_dsp_osc_draws_counted).
bool no_oscillator_draws_after(const metapatch_t* patch, int slot)
{
    for (int i = slot + 1; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const uint8_t kind = osc_bytes(patch, i)[0];
        if (kind != 0 &&
            !(synth_dsp_osc_draws_nothing(kind) || synth_dsp_osc_draws_block(kind) || synth_dsp_osc_draws_counted(kind)))
            return false;
    }
    return true;
}

// Whether the voice has an object built for the kind of every oscillator slot
// after `slot` that plays one.
bool oscillators_built_after(const synth_dsp_voice_t* v, const metapatch_t* patch, int slot)
{
    for (int i = slot + 1; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const uint8_t kind = osc_bytes(patch, i)[0];
        if (kind != 0 && v->osc_kinds[i] != kind)
            return false;
    }
    return true;
}

// The lane oscillator slots of a block, in slot order.
struct osc_lane_slots_t
{
    int count;
    int slot[SYNTH_DSP_OSC_SLOTS];
    uint8_t kind[SYNTH_DSP_OSC_SLOTS];
};

// The oscillator slots of the patch whose kind has a lane form, from the
// first one after which every oscillator slot draws nothing or a block that
// may be drawn ahead (an oscillator that may draw otherwise after a lane slot
// would close every group after one voice).
osc_lane_slots_t osc_lane_slots(const metapatch_t* patch)
{
    osc_lane_slots_t lanes{};
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const uint8_t kind = osc_bytes(patch, i)[0];
        if (synth_dsp_osc_lane_form(kind) == nullptr ||
            (lanes.count == 0 && !no_oscillator_draws_after(patch, i)))
            continue;
        lanes.slot[lanes.count] = i;
        lanes.kind[lanes.count++] = kind;
    }
    return lanes;
}

// The modulator slots of a block whose kind has a lane form, in slot order.
struct mod_lane_slots_t
{
    int count;
    int slot[SYNTH_DSP_MOD_SLOTS];
    synth_dsp_mod_lanes_t form[SYNTH_DSP_MOD_SLOTS];
};

mod_lane_slots_t mod_lane_slots(const metapatch_t* patch)
{
    mod_lane_slots_t lanes{};
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        const uint8_t kind = mod_bytes(patch, i)[0];
        if (kind == 0)
            continue;
        if (const synth_dsp_mod_lanes_t form = synth_dsp_mod_lane_form(kind))
        {
            lanes.slot[lanes.count] = i;
            lanes.form[lanes.count++] = form;
        }
    }
    return lanes;
}

// The group's voices from the end of their signal chains: each its control
// section, then the modulator slots in order, each voice alone between the
// lane slots and all of them at each (the voices draw nothing there but the
// last, and no voice reads another's), then each voice's end of the block.
bool group_tail(synth_dsp_voice_job_t* jobs, group_voice_t* g, int count, const synth_dsp_voice_block_t* block,
                const mod_lane_slots_t& lanes)
{
    synth_dsp_mod_context_t ctx[SYNTH_DSP_MOD_LANES];
    synth_dsp_voice_t* voices[SYNTH_DSP_MOD_LANES];
    const metapatch_t* patches[SYNTH_DSP_MOD_LANES];
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_voice_job_t& job = jobs[k];
        voices[k] = job.voice;
        patches[k] = g[k].patch;
        job.result = synth_dsp_voice_signal_end(&g[k].chain, job.output_left, job.output_right, block->master_gain,
                                                block->change_pending);
        synth_dsp_voice_control(job.voice, job.note, g[k].patch, &g[k].slots, job.retune_cents, block->time_ms,
                                block->tuning_table, arp_drawn(g[k]));
        synth_dsp_voice_modulators_context(&ctx[k], job.voice, &g[k].blocks, &g[k].slots, block->input_left,
                                           block->input_right, mod_drawn(g[k]));
    }
    bool in_lanes = false;
    int from = 0;
    for (int lane = 0; lane <= lanes.count; ++lane)
    {
        const int to = lane < lanes.count ? lanes.slot[lane] : SYNTH_DSP_MOD_SLOTS;
        if (from < to)
            for (int k = 0; k < count; ++k)
                synth_dsp_voice_modulator_slots(jobs[k].voice, &ctx[k], g[k].patch, from, to);
        // The voices whose slot plays the lane's kind in its lane form when two or more do, the others alone.
        if (lane < lanes.count)
            in_lanes = synth_dsp_voice_modulator_group(voices, ctx, patches, count, to, mod_bytes(g[0].patch, to)[0],
                                                       lanes.form[lane]) > 1 ||
                       in_lanes;
        from = to + 1;
    }
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_mappings_end(jobs[k].voice, &g[k].slots, g[k].patch);
        synth_dsp_voice_control_finish(jobs[k].voice, block->time_ms);
    }
    return in_lanes;
}

// Effect slot `slot` of every voice of the group: in its lane form when all
// of them run one kind that has one (then true), else voice by voice.
bool group_effect(group_voice_t* g, int count, int slot)
{
    const uint8_t kind = fx_bytes(g[0].patch, slot)[0];
    const synth_dsp_fx_lanes_t lanes = count > 1 ? synth_dsp_fx_lane_form(kind) : nullptr;
    bool same = lanes != nullptr;
    for (int k = 1; k < count && same; ++k)
        same = fx_bytes(g[k].patch, slot)[0] == kind;
    if (!same)
    {
        for (int k = 0; k < count; ++k)
            synth_dsp_voice_signal_effect(&g[k].chain, slot);
        return false;
    }

    synth_dsp_fx* fx[SYNTH_DSP_FX_LANES];
    synth_dsp_fx_context_t contexts[SYNTH_DSP_FX_LANES];
    const synth_dsp_fx_context_t* ctx[SYNTH_DSP_FX_LANES];
    for (int k = 0; k < count; ++k)
    {
        fx[k] = synth_dsp_voice_signal_effect_begin(&g[k].chain, slot, &contexts[k]);
        ctx[k] = &contexts[k];
        synth_dsp_sanitize_block(contexts[k].main_bus);
        synth_dsp_sanitize_block(contexts[k].aux_bus);
    }
    lanes(fx, ctx, count);
    for (int k = 0; k < count; ++k)
        synth_dsp_voice_signal_effect_end(&g[k].chain, slot, fx[k]);
    return true;
}

// Oscillator slot `slot` of the voices that wait for it (osc_lane), in the
// lane form of `kind` when two or more do (then true), else voice by voice.
bool group_oscillator(group_voice_t* g, int count, uint8_t kind)
{
    synth_dsp_osc* osc[SYNTH_DSP_OSC_LANES];
    const synth_dsp_osc_context_t* ctx[SYNTH_DSP_OSC_LANES];
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (g[k].osc_lane)
        {
            osc[n] = g[k].osc;
            ctx[n++] = &g[k].osc_context;
        }
    if (n > 1)
    {
        synth_dsp_osc_lane_form(kind)(osc, ctx, n);
        return true;
    }
    if (n == 1)
        osc[0]->render(ctx[0]);
    return false;
}

// Takes the shared random values the effects from slot `first` on that draw
// a block ahead will draw, in slot order: at this point of the voice's block
// they are the values those effects would draw at their turn.
void draw_ahead(group_voice_t& g, int first)
{
    for (uint32_t draws = g.fx_block_draws & (~0u << (first < 0 ? 0 : first)); draws != 0; draws &= draws - 1)
    {
        const int i = std::countr_zero(draws);
        const uint8_t* bytes = fx_bytes(g.patch, i);
        const uint8_t kind = bytes[0];
        if (synth_dsp_fx_counts_draws(kind))
        {
            // An object that says it draws nothing this block draws itself.
            if (!synth_dsp_fx_may_draw(kind, g.chain.v->fx[i], bytes))
                continue;
            nextSharedRandomBlock(g.random_blocks[i], synth_dsp_voice_signal_effect_draws(&g.chain, i));
        }
        else
            nextSharedRandomBlock(g.random_blocks[i], synth_dsp_fx_block_draws(kind));
        g.chain.random_blocks[i] = g.random_blocks[i];
    }
    // Then what the control section and the modulators draw, in that order.
    if (g.arp_draws)
        g.arp_drawn = nextSharedRandom();
    for (uint32_t draws = g.mod_draws; draws != 0; draws &= draws - 1)
        g.mod_drawn[std::countr_zero(draws)] = nextSharedRandom();
}


// The voice's oscillators from `slot` on, its audio input and its effects
// before `first`.
void signal_up_to(group_voice_t& g, int slot, int first)
{
    for (int i = slot; i < SYNTH_DSP_OSC_SLOTS; ++i)
        synth_dsp_voice_signal_oscillator(&g.chain, i);
    synth_dsp_voice_signal_input(&g.chain);
    for (int i = 0; i < first; ++i)
        synth_dsp_voice_signal_effect(&g.chain, i);
}

// The voice's block from oscillator slot `from` up to the lane oscillator
// slot `lane` of `lanes`. When the voice's slot plays the lane's kind it
// waits there for the group (osc_lane) with the slot's block drawn if its
// kind draws one; otherwise it renders the slot alone. At the first lane
// slot a voice that draws ahead then takes the draws of every later
// oscillator slot, of its audio input and of its effects.
void run_to_lane(group_voice_t& g, const osc_lane_slots_t& lanes, int lane, int from)
{
    synth_dsp_chain_t* chain = &g.chain;
    const int slot = lanes.slot[lane];
    for (int i = from; i < slot; ++i)
        synth_dsp_voice_signal_oscillator(chain, i);
    g.osc = synth_dsp_voice_signal_oscillator_begin(chain, slot, &g.osc_context);
    g.osc_lane = g.osc != nullptr && osc_bytes(g.patch, slot)[0] == lanes.kind[lane];
    if (!g.osc_lane)
    {
        if (g.osc != nullptr)
        {
            g.osc->render(&g.osc_context);
            synth_dsp_voice_signal_oscillator_end(chain, slot, g.osc, &g.osc_context);
        }
    }
    else if (g.osc_context.random_block == nullptr)
    {
        // The values the slot's render draws, at its turn: a block, or as many as this block's need.
        const int draws = (g.osc_block_draws >> slot & 1u) != 0
                              ? SYNTH_DSP_BLOCK
                              : synth_dsp_osc_lane_draws(lanes.kind[lane], g.osc, &g.osc_context);
        if (draws > 0)
        {
            nextSharedRandomBlock(g.osc_random_blocks[slot], uint32_t(draws));
            g.osc_context.random_block = g.osc_random_blocks[slot];
        }
    }
    if (lane == 0 && g.draws_ahead)
    {
        // The oscillators after the first lane slot, in slot order, then the audio input.
        for (int i = slot + 1; i < SYNTH_DSP_OSC_SLOTS; ++i)
        {
            const int draws = (g.osc_block_draws >> i & 1u) != 0 ? SYNTH_DSP_BLOCK
                                                                 : synth_dsp_voice_signal_oscillator_lane_draws(chain, i);
            if (draws > 0)
            {
                nextSharedRandomBlock(g.osc_random_blocks[i], uint32_t(draws));
                chain->osc_random_blocks[i] = g.osc_random_blocks[i];
            }
        }
        // Values no bus will read are only skipped; the input then takes none.
        if (synth_dsp_voice_signal_input_reads_noise(chain))
            nextSharedRandomBlock(g.input_noise, SYNTH_DSP_BLOCK);
        else
            skipSharedRandom(SYNTH_DSP_BLOCK);
        chain->input_noise = g.input_noise;
        draw_ahead(g, -1);
    }
}

// The patch the voice renders from once its mappings ran on the block's
// patch: that patch when they took no byte of it; else its own copy with the
// bytes so taken (the slots then point into the copy), the block's patch
// getting them back at once, as synth_dsp_mappings_end gives them back, so
// that the next voice starts from the same bytes.
metapatch_t* voice_patch(group_voice_t& g, metapatch_t* shared)
{
    synth_dsp_modulation_slots_t& slots = g.slots;
    uintptr_t taken = 0;
    for (const uint8_t* target : slots.targets)
        taken |= reinterpret_cast<uintptr_t>(target);
    if (taken == 0)
        return shared;
    std::memcpy(&g.own_patch, shared, sizeof g.own_patch);
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
    {
        uint8_t* target = slots.targets[j];
        if (target == nullptr)
            continue;
        if (slots.modules[j] == SYNTH_DSP_MODULATION_FREE)
            *target = slots.saved[j];
        slots.targets[j] = g.own_patch.bytes + (target - shared->bytes);
    }
    return &g.own_patch;
}

// Renders the voices of one group; each voice but the last draws nothing after
// the first lane oscillator slot (none: after effect slot `first`) or draws it
// ahead, so the shared random values still go to the voices in their order.
// The voices render alone between the lane oscillator slots and meet at each.
// Returns whether any slot ran in lanes.
bool render_group(synth_dsp_voice_job_t* jobs, group_voice_t* g, int count, const synth_dsp_voice_block_t* block,
                  const osc_lane_slots_t& lanes, int first, const mod_lane_slots_t& mod_lanes)
{
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_voice_job_t& job = jobs[k];
        render_sources(job.voice, job.note, g[k].patch, &g[k].slots, job.retune_cents, block->tuning_table);
        synth_dsp_voice_signal_start(&g[k].chain, job.voice, job.note, &g[k].blocks, &g[k].slots, g[k].patch,
                                     block->input_left, block->input_right, job.followers, block->monitor_point);
        if (lanes.count > 0)
            run_to_lane(g[k], lanes, 0, 0);
        else
        {
            signal_up_to(g[k], 0, first);
            if (g[k].draws_ahead)
                draw_ahead(g[k], first);
        }
    }
    bool in_lanes = false;
    for (int lane = 0; lane < lanes.count; ++lane)
    {
        const int slot = lanes.slot[lane];
        if (lane > 0)
            for (int k = 0; k < count; ++k)
                run_to_lane(g[k], lanes, lane, lanes.slot[lane - 1] + 1);
        in_lanes = group_oscillator(g, count, lanes.kind[lane]) || in_lanes;
        for (int k = 0; k < count; ++k)
            if (g[k].osc_lane)
                synth_dsp_voice_signal_oscillator_end(&g[k].chain, slot, g[k].osc, &g[k].osc_context);
    }
    if (lanes.count > 0)
        for (int k = 0; k < count; ++k)
            signal_up_to(g[k], lanes.slot[lanes.count - 1] + 1, first);
    synth_dsp_chain_t* chains[SYNTH_DSP_FX_LANES];
    for (int k = 0; k < count; ++k)
        chains[k] = &g[k].chain;
    for (int i = first; i < SYNTH_DSP_FX_SLOTS;)
    {
        const synth_dsp_effect_chain_t chain = synth_dsp_voice_effect_chain(chains, count, i);
        if (chain.form != nullptr)
        {
            synth_dsp_voice_signal_effect_chain(chains, count, i, chain);
            in_lanes = true;
        }
        else
            in_lanes = group_effect(g, count, i) || in_lanes;
        i += chain.length;
    }
    if (mod_lanes.count > 0 && count > 1)
        return group_tail(jobs, g, count, block, mod_lanes) || in_lanes;
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_voice_job_t& job = jobs[k];
        job.result = synth_dsp_voice_signal_end(&g[k].chain, job.output_left, job.output_right, block->master_gain,
                                                block->change_pending);
        render_tail(job.voice, job.note, &g[k].blocks, &g[k].slots, g[k].patch, block->input_left,
                    block->input_right, job.retune_cents, block->time_ms, block->tuning_table, arp_drawn(g[k]),
                    mod_drawn(g[k]));
    }
    return in_lanes;
}

} // namespace

int synth_dsp_voice_render_voices(synth_dsp_voice_job_t* jobs, int count, const synth_dsp_voice_block_t* block,
                                  synth_dsp_voice_group_storage_t* lanes)
{
    const bool grouped = lanes != nullptr && count > 1;
    const osc_lane_slots_t osc_lanes = grouped ? osc_lane_slots(block->patch) : osc_lane_slots_t{};
    const int first = grouped ? first_lane_slot(block->patch) : SYNTH_DSP_FX_SLOTS;
    const mod_lane_slots_t mod_lanes = grouped ? mod_lane_slots(block->patch) : mod_lane_slots_t{};
    if (osc_lanes.count == 0 && first == SYNTH_DSP_FX_SLOTS && mod_lanes.count == 0)
    {
        for (int k = 0; k < count; ++k)
        {
            synth_dsp_voice_job_t& job = jobs[k];
            job.result = synth_dsp_voice_render(job.voice, job.note, block->input_left, block->input_right,
                                                job.output_left, job.output_right, block->master_gain, block->patch,
                                                block->change_pending, job.retune_cents, block->time_ms,
                                                block->tuning_table, job.followers, block->monitor_point);
        }
        return 0;
    }

    const modulator_kinds_t block_mods = modulator_kinds(block->patch);
    const uint32_t block_osc_draws = osc_block_draws(block->patch);
    const uint32_t block_fx_draws = fx_block_draws(block->patch);
    const bool block_oscillators = osc_lanes.count > 0 && no_oscillator_draws_after(block->patch, osc_lanes.slot[0]);

    // Trivial records: constructing them in the storage writes nothing.
    group_voice_t* group = nullptr;
    for (int k = SYNTH_DSP_FX_LANES - 1; k >= 0; --k)
        group = ::new (lanes->bytes + size_t(k) * sizeof(group_voice_t)) group_voice_t;
    int in_lanes = 0;
    int start = 0;
    while (start < count)
    {
        // Mappings draw nothing: each voice's run as soon as it joins, so that
        // whether it may close the group is judged on its modulated bytes.
        int n = 0;
        while (n < SYNTH_DSP_FX_LANES && start + n < count)
        {
            synth_dsp_voice_job_t& job = jobs[start + n];
            group_voice_t& g = group[n];
            render_mappings(job.voice, &g.slots, block->patch);
            g.patch = voice_patch(g, block->patch);
            ++n;
            // A voice reading the block's patch takes what the block's kinds tell from it.
            const bool shared = g.patch == block->patch;
            const modulator_kinds_t mods = shared ? block_mods : modulator_kinds(g.patch);
            g.osc_block_draws = shared ? block_osc_draws : osc_block_draws(g.patch);
            g.fx_block_draws = shared ? block_fx_draws : fx_block_draws(g.patch);
            if (osc_lanes.count > 0)
                g.draws_ahead =
                    (shared ? block_oscillators : no_oscillator_draws_after(g.patch, osc_lanes.slot[0])) &&
                    oscillators_built_after(job.voice, g.patch, osc_lanes.slot[0]) &&
                    no_draws_after(g, job.voice, job.note, -1, mods);
            else
                g.draws_ahead = no_draws_after(g, job.voice, job.note, first, mods);
            if (!g.draws_ahead)
            {
                // It draws at its own turn, the group's last.
                g.arp_draws = false;
                g.mod_draws = 0;
                break;
            }
        }
        if (render_group(jobs + start, group, n, block, osc_lanes, first, mod_lanes))
            in_lanes += n;
        start += n;
    }
    return in_lanes;
}

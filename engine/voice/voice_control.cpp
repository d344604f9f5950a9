#include "engine/voice/voice_control.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/modulators/envelope.h"

#include <cstring>

namespace
{

constexpr float bend_smoothing = 0.8709245f;        // once per block: 0.99856144^96
constexpr float velocity_scale = 1.0079365f;        // maps velocity 1/127 to 0 and 1 to 1
constexpr float velocity_floor = 0.0079365f;
constexpr float min_velocity_factor = 0.0078125f;   // "Min. velocity": a fixed velocity of 1
constexpr int32_t note_played_window_expression = 22; // ms between note-on and a "Note played" transition
// A note-on may be stamped up to one block (plus rounding) after the time of the
// block it is given to; such an age, below 0, counts as now.
constexpr int32_t note_on_lead_ms = 2;
constexpr uint8_t note_max = 127;

// A note list of the record, cut to the arpeggiator's 32 entries.
struct note_list_t
{
    const uint8_t* notes;
    const uint8_t* velocities;
    uint32_t count;
};

note_list_t list_of(const uint8_t* notes, const uint8_t* velocities, uint8_t count)
{
    note_list_t list{notes, velocities, count < SYNTH_DSP_ARP_MAX_NOTES ? count : SYNTH_DSP_ARP_MAX_NOTES};
    if (notes == nullptr || velocities == nullptr)
        list.count = 0;
    return list;
}

uint8_t note_in_range(uint32_t n)
{
    return uint8_t(n < note_max ? n : note_max);
}

// The tuning of note n in semitones: its whole semitone plus the fraction.
float tuned(const synth_dsp_tuning_table_t* t, uint32_t n)
{
    return synth_dsp_tuning_note(t, note_in_range(n));
}

// The unit value of a plain byte (below 128).
constexpr float byte_unit(uint8_t byte)
{
    return byte > 126 ? 1.0f : float(byte) * (1.0f / 128.0f);
}

// The unit value of a byte read as it stands in the patch: a modulated byte
// reads the value it had before the mappings replaced it.
float unmodulated_unit(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    if (byte >= 128)
    {
        const unsigned slot = byte & 0x7Fu;
        byte = slots != nullptr && slot < unsigned(SYNTH_DSP_MODULATION_SLOTS) && slots->targets[slot] != nullptr
                   ? slots->saved[slot]
                   : 0;
    }
    return byte_unit(byte);
}

// The unit value of each byte below 128, as byte_unit gives it.
struct byte_units_t
{
    float unit[128];
};

constexpr byte_units_t make_byte_units()
{
    byte_units_t t{};
    for (int b = 0; b < 128; ++b)
        t.unit[b] = byte_unit(uint8_t(b));
    return t;
}

constexpr byte_units_t byte_units = make_byte_units();

// The Patch transpose in semitones: semitone byte - 64 plus the fine term.
float transpose_of(const uint8_t* bytes, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_param_value(bytes[SYNTH_DSP_PATCH_SEMITONE], slots) - 64.0f +
           synth_dsp_param_bipolar(bytes[SYNTH_DSP_PATCH_FINE], slots);
}

// The pitch a note plays at: retuned (staying inside the tuning table),
// transposed, within 1..127.
float note_pitch(const synth_dsp_tuning_table_t* tuning, uint8_t n, int16_t retuneCents, float transpose)
{
    const float tuned_note = synth_dsp_tuning_read(tuning, float(n) + float(retuneCents) * 0.01f);
    return synth_dsp_clamp(tuned_note + transpose, 1.0f, 127.0f);
}

// The semitone bend after this block's smoothing step.
float smoothed_bend(float state, float target)
{
    return synth_dsp_flush((state - target) * bend_smoothing + target);
}

// One block of a value moved linearly to its target over the time its amount
// selects (the constant-time glide).
void timed_ramp_step(synth_dsp_timed_ramp_t* r, float amount, float target)
{
    if (amount != r->last_amount || target != r->target)
    {
        r->last_amount = amount;
        r->target = target;
        r->steps_left = uint64_t(synth_dsp_amount_table_read(synth_dsp_time_table, amount));
        r->step = synth_dsp_amount_table_read(synth_dsp_rate_table, amount) * (target - r->current);
    }
    if (r->steps_left > 0)
    {
        r->current += r->step;
        --r->steps_left;
    }
    else
    {
        r->current = target;
    }
}

// Orders the list's indices by ascending note; equal notes keep list order.
void sort_by_note(const note_list_t& list, uint8_t* sorted)
{
    for (uint32_t i = 0; i < list.count; ++i)
    {
        uint32_t j = i;
        while (j > 0 && list.notes[sorted[j - 1]] > list.notes[i])
        {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = uint8_t(i);
    }
}

struct arp_params_t
{
    uint8_t mode;
    uint8_t repeats;
    float distance; // semitones per repeat, 64 = none
    float offset;
};

// Plays the next note of the pattern. Returns false when the pattern is empty
// (the arpeggiator is then cleared).
// `drawn`: the step's shared random value drawn ahead at the voice's turn, or
// null (the step draws it).
bool arpeggiator_step(synth_dsp_arpeggiator_t* a, const note_list_t& list, const arp_params_t& p, uint32_t ticks,
                      const uint32_t* drawn)
{
    a->last_step_tick = ticks;
    const uint32_t n = list.count;
    const uint32_t length = synth_dsp_arpeggiator_length(p.mode, n);
    if (length == 0)
    {
        *a = {};
        return false;
    }
    // The list may have shrunk below the position reached: the pattern starts over.
    if (a->step_counter >= length)
    {
        a->step_counter = 0;
        ++a->repeat_index;
        if (a->repeat_index >= p.repeats)
            a->repeat_index = 0;
    }

    // Offset 0..126 rotates the pattern by -8..+7 steps, 127 by +8.
    const int64_t shift = p.offset < 127.0f ? int64_t(p.offset * 0.125f - 8.0f) : 8;
    int64_t position = (int64_t(a->step_counter) + shift) % int64_t(length);
    if (position < 0)
        position += length;

    uint8_t sorted[SYNTH_DSP_ARP_MAX_NOTES];
    sort_by_note(list, sorted);
    const uint32_t random = drawn != nullptr ? *drawn : nextSharedRandom();
    const uint32_t index = synth_dsp_arpeggiator_pick(p.mode, uint32_t(position), n, sorted, random);

    const float shifted = (p.distance - 64.0f) * float(a->repeat_index) + float(list.notes[index]);
    a->note = uint8_t(synth_dsp_clamp(shifted, 0.0f, 127.0f));
    a->velocity = list.velocities[index];
    return true;
}

} // namespace

// --- arpeggiator patterns ------------------------------------------------------------------------

uint32_t synth_dsp_arpeggiator_length(uint8_t mode, uint32_t n)
{
    if (n <= 1)
        return n;
    switch (mode)
    {
    case 2:
    case 3:
    case 8:
    case 9:
    case 11:
        return 2 * n - 2;
    case 4:
    case 5:
        return 2 * n;
    case 10:
    case 12:
        // 4n - 8 leaves nothing for two notes; they alternate like "Up".
        return n == 2 ? 2 : 4 * n - 8;
    default:
        return n;
    }
}

uint32_t synth_dsp_arpeggiator_pick(uint8_t mode, uint32_t p, uint32_t n, const uint8_t* sorted, uint32_t random)
{
    if (n <= 1)
        return 0;
    const uint32_t q = p / 2;
    const bool odd = (p & 1u) != 0;
    uint32_t rank; // position in ascending order
    switch (mode)
    {
    case 1: // down
        rank = n - 1 - p;
        break;
    case 2: // up/down
        rank = p < n ? p : 2 * n - 2 - p;
        break;
    case 3: // down/up
        rank = p < n ? n - 1 - p : p - n + 1;
        break;
    case 4: // up and down
        rank = p < n ? p : 2 * n - 1 - p;
        break;
    case 5: // down and up
        rank = p < n ? n - 1 - p : p - n;
        break;
    case 6: // converge
        rank = odd ? n - 1 - q : q;
        break;
    case 7: // diverge
    {
        const uint32_t v = n - 1 - p;
        rank = (v & 1u) != 0 ? n - 1 - v / 2 : v / 2;
        break;
    }
    case 8: // converge/diverge
        if (p < n)
        {
            rank = odd ? n - 1 - q : q;
        }
        else
        {
            const uint32_t w = (2 * n - 2 - p) / 2;
            rank = odd ? n - 1 - w : w;
        }
        break;
    case 9: // thumb up
        rank = odd ? q + 1 : 0;
        break;
    case 10: // thumb up/down
        rank = !odd ? 0 : (q < n - 1 ? q + 1 : 2 * n - 3 - q);
        break;
    case 11: // pinky up
        rank = odd ? n - 1 : q;
        break;
    case 12: // pinky up/down
        rank = odd ? n - 1 : (q < n - 1 ? q : 2 * n - 4 - q);
        break;
    case 13: // order of arrival
        return p < n ? p : n - 1;
    case 14: // random
        return (random >> 16) % n;
    default: // up
        rank = p;
        break;
    }
    // Every formula stays inside the list for positions below the pattern
    // length; hold the rank there for any other position.
    if (rank >= n)
        rank = n - 1;
    return sorted[rank];
}

// --- one block -----------------------------------------------------------------------------------

namespace
{

// What the stages of one block hand on to the later ones.
struct control_block_t
{
    synth_dsp_voice_t* v;
    const synth_dsp_voice_note_t* note;
    const uint8_t* bytes;
    const synth_dsp_modulation_slots_t* slots;
    const synth_dsp_tuning_table_t* tuning;
    const uint32_t* arp_drawn; // the arpeggiator step's value drawn ahead, or null
    // clock
    bool arp_step_requested; // a request the modulators of the previous block left
    uint32_t ticks;
    // gates
    bool expression_gate;
    bool controller_rising;
    uint8_t delayed_gate;
    bool delayed_rising;
    bool delayed_falling;
    bool legato;
    // note
    uint8_t arp_enabled;
    uint8_t voice_gate;
    uint8_t candidate; // the voice's note
    uint8_t chord_velocity[3];
    // pitch
    float transpose;
    float glided;
    float bend;
};

// The triggers of the previous block are read and cleared; the clock restarts
// on request and fires the divisions that have come round.
void clock_step(control_block_t& c)
{
    synth_dsp_voice_t* v = c.v;
    uint8_t* triggers = v->triggers;
    c.arp_step_requested = triggers[SYNTH_DSP_TRIGGER_ARP_STEP] != 0;
    const bool sync_reset = triggers[SYNTH_DSP_TRIGGER_SYNC_RESET] != 0;
    std::memset(triggers, 0, SYNTH_DSP_TRIGGER_SOURCES);

    if (sync_reset || c.note->clock_restart || v->clock_restart_request)
    {
        v->clock_restart_request = 0;
        v->clock_base = c.note->clock;
        std::memset(v->division_ticks, 0, sizeof v->division_ticks);
    }
    // Unsigned differences: the clock may wrap, the divisions keep their spacing.
    const uint32_t ticks = c.note->clock - v->clock_base;
    for (int d = 0; d < SYNTH_DSP_CLOCK_DIVISION_COUNT; ++d)
    {
        if (uint64_t(ticks - v->division_ticks[d]) >= synth_dsp_clock_divisions[d])
        {
            triggers[SYNTH_DSP_TRIGGER_SYNC_FIRST + d] = 1;
            v->division_ticks[d] = ticks;
        }
    }
    v->clock_ticks = ticks;
    c.ticks = ticks;
}

// The controller gate of the block and its edges.
struct controller_gate_t
{
    uint8_t gate;
    bool rising;
    bool falling;
};

controller_gate_t controller_gate_of(const synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note)
{
    const float level = note->expression_gate != 0 ? note->expression : note->velocity;
    const uint8_t gate = note->held_count > 0 && level > 0.0f ? 1 : 0;
    return {gate, gate && !v->previous_gate, !gate && v->previous_gate};
}

// The delayed gate after this block's step. With the expression gate, a new
// gate opens only after the delay, so that a breath or pressure onset has
// settled before the note starts.
synth_dsp_delayed_gate_t delayed_gate_step(synth_dsp_delayed_gate_t delayed, bool expression_gate,
                                           const controller_gate_t& controller)
{
    delayed.previous_gate = controller.gate;
    if (expression_gate)
    {
        if (controller.rising)
        {
            delayed.counter = 1;
        }
        else if (controller.falling)
        {
            delayed.counter = 0;
            delayed.gate = 0;
        }
        else if (delayed.counter != 0)
        {
            if (delayed.counter >= delayed.delay)
            {
                delayed.counter = 0;
                delayed.gate = 1;
            }
            else
            {
                ++delayed.counter;
            }
        }
    }
    else
    {
        delayed.gate = controller.gate;
        delayed.counter = 0;
    }
    return delayed;
}

// The controller gate and the delayed gate, with their edges.
void gates_step(control_block_t& c)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_voice_note_t* note = c.note;
    c.expression_gate = note->expression_gate != 0;
    const controller_gate_t controller = controller_gate_of(v, note);
    c.controller_rising = controller.rising;
    v->previous_gate = controller.gate;
    v->delayed_gate = delayed_gate_step(v->delayed_gate, c.expression_gate, controller);
    c.delayed_gate = v->delayed_gate.gate;
    c.delayed_rising = c.delayed_gate && !v->previous_voice_gate;
    c.delayed_falling = !c.delayed_gate && v->previous_voice_gate;
    v->previous_voice_gate = c.delayed_gate;

    c.legato = c.delayed_rising || (!c.expression_gate && note->retrigger != 0);
}

// The list the arpeggiator plays: the latched notes when it is latched, else the held ones.
note_list_t arp_list(const synth_dsp_voice_note_t* note, uint8_t enabled)
{
    return enabled == SYNTH_DSP_ARP_LATCH ? list_of(note->latched_notes, note->latched_velocities, note->latched_count)
                                          : list_of(note->held_notes, note->held_velocities, note->held_count);
}

// Ticks after its last step before a running arpeggiator steps again at a
// division of `period` ticks: swing lengthens the interval after an even step
// and shortens the one after an odd step.
uint32_t arp_wait(const synth_dsp_arpeggiator_t& arp, uint64_t period, float swing)
{
    const float s = arp.swing_phase ? swing : -swing;
    return uint32_t(float(period) * (1.0f - s));
}

// The arpeggiator steps at its clock division (or on the step trigger) through
// the held or latched list.
void arpeggiator_update(control_block_t& c)
{
    const uint8_t* arp_bytes = c.bytes + SYNTH_DSP_ARPEGGIATOR_OFFSET;
    const synth_dsp_modulation_slots_t* slots = c.slots;
    const synth_dsp_voice_note_t* note = c.note;
    synth_dsp_arpeggiator_t& arp = c.v->arpeggiator;
    const uint32_t ticks = c.ticks;
    c.arp_enabled = arp_bytes[SYNTH_DSP_ARP_ENABLED];
    const uint8_t rate = arp_bytes[SYNTH_DSP_ARP_RATE];

    // A new phrase (the delayed gate opening) starts the pattern from its beginning.
    if (c.delayed_rising)
        arp.running = 0;

    if (!(rate < SYNTH_DSP_ARP_RATE_TRIGGER || (rate == SYNTH_DSP_ARP_RATE_TRIGGER && c.arp_step_requested)))
        return;
    const uint64_t period = rate < SYNTH_DSP_ARP_RATE_TRIGGER ? synth_dsp_clock_divisions[rate] : 0;
    const float gate_value = synth_dsp_param_value(arp_bytes[SYNTH_DSP_ARP_GATE], slots);
    const float gate_length = float(period) * (gate_value < 127.0f ? gate_value * (1.0f / 64.0f) : 2.0f);

    const note_list_t list = arp_list(note, c.arp_enabled);
    const float swing = synth_dsp_param_bipolar(arp_bytes[SYNTH_DSP_ARP_SWING], slots);

    arp_params_t params;
    params.mode = arp_bytes[SYNTH_DSP_ARP_MODE];
    params.repeats = arp_bytes[SYNTH_DSP_ARP_REPEATS];
    params.distance = synth_dsp_param_value(arp_bytes[SYNTH_DSP_ARP_DISTANCE], slots);
    params.offset = synth_dsp_param_value(arp_bytes[SYNTH_DSP_ARP_OFFSET], slots);

    bool stepped = false;
    if (list.count > 0 && !arp.running)
    {
        arp = {};
        arp.running = 1;
        stepped = arpeggiator_step(&arp, list, params, ticks, c.arp_drawn);
    }
    else if (list.count == 0 && arp.running)
    {
        arp.running = 0;
    }
    else if (list.count > 0)
    {
        if (ticks - arp.last_step_tick >= arp_wait(arp, period, swing))
        {
            ++arp.step_counter;
            arp.swing_phase ^= 1;
            stepped = arpeggiator_step(&arp, list, params, ticks, c.arp_drawn);
        }
    }
    arp.has_notes = list.count > 0 ? 1 : 0;
    arp.gate = arp.running && float(ticks - arp.last_step_tick) <= gate_length ? 1 : 0;
    if (rate < SYNTH_DSP_ARP_RATE_TRIGGER && stepped)
        c.v->triggers[SYNTH_DSP_TRIGGER_ARP_STEP] = 1;
}

// The voice's note (the arpeggiator's while it plays), the note history, the
// note triggers and the gate sources.
void note_transition(control_block_t& c, uint32_t timeMs)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_voice_note_t* note = c.note;
    const synth_dsp_arpeggiator_t& arp = v->arpeggiator;
    uint8_t* triggers = v->triggers;
    c.voice_gate = c.arp_enabled ? arp.gate : c.delayed_gate;
    const uint8_t current = v->note_history[0];
    uint8_t candidate = current;
    if (c.voice_gate)
        candidate = note_in_range(c.arp_enabled && arp.note != 0 ? arp.note : note->note);
    c.candidate = candidate;
    const bool differs = candidate != current;
    const bool transition = c.legato || (c.voice_gate && differs);
    if (transition)
    {
        v->note_history[2] = v->note_history[1];
        v->note_history[1] = current;
        v->note_history[0] = candidate;
    }

    // The note-on's age as a signed difference of the two 32-bit times.
    const int32_t played_window = c.expression_gate ? note_played_window_expression : 0;
    const int32_t note_age = static_cast<int32_t>(timeMs - note->note_on_time);
    triggers[SYNTH_DSP_TRIGGER_MONO] = transition;
    triggers[SYNTH_DSP_TRIGGER_LEGATO] = c.legato;
    triggers[SYNTH_DSP_TRIGGER_NOTE_PLAYED] = transition && note_age >= -note_on_lead_ms && note_age <= played_window;
    triggers[SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED] = c.delayed_falling;
    triggers[SYNTH_DSP_TRIGGER_NOTE_TRANSITION] = differs && !c.legato && !c.controller_rising;

    const uint32_t chords = note->chord_notes != nullptr && note->chord_velocities != nullptr
                                ? (note->chord_count < 3 ? note->chord_count : 3)
                                : 0;
    for (uint32_t k = 0; k < 3; ++k)
        c.chord_velocity[k] = k < chords ? note->chord_velocities[k] : 0;

    uint8_t* gates = v->monitor.gates;
    gates[SYNTH_DSP_GATE_CONTROLLER] = c.voice_gate;
    gates[SYNTH_DSP_GATE_ARPEGGIATOR] = arp.gate;
    gates[SYNTH_DSP_GATE_HOLD_PEDAL] = note->hold_pedal ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        gates[SYNTH_DSP_GATE_CHORD_FIRST + k] = c.chord_velocity[k] != 0;
}

// The note's tuned and transposed pitch through the glide (constant time or
// one-pole), and the smoothed bends.
void pitch_and_glide(control_block_t& c, int16_t retuneCents)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_voice_note_t* note = c.note;
    c.transpose = transpose_of(c.bytes, c.slots);
    const float pitch = note_pitch(c.tuning, c.candidate, retuneCents, c.transpose);

    synth_dsp_glide_t& glide = v->glide;
    const float glide_amount = synth_dsp_param_unit(c.bytes[SYNTH_DSP_PATCH_GLIDE_TIME], c.slots);
    const uint8_t glide_active = glide_amount > 0.0f ? 1 : 0;
    if (c.controller_rising || note->retrigger || c.legato || glide_active != v->glide_active)
    {
        glide.linear.current = pitch;
        glide.linear.target = pitch;
        glide.linear.last_amount = glide_amount;
        glide.linear.steps_left = 0;
        glide.one_pole = pitch;
    }
    v->glide_active = glide_active;
    timed_ramp_step(&glide.linear, glide_amount, pitch);
    glide.one_pole_coefficient = synth_dsp_amount_table_read(synth_dsp_pole_table, glide_amount);
    glide.one_pole = (glide.one_pole - pitch) * glide.one_pole_coefficient + pitch;
    c.glided = c.bytes[SYNTH_DSP_PATCH_GLIDE_TYPE] != 0 ? glide.linear.current : glide.one_pole;

    v->bend_states[0] = smoothed_bend(v->bend_states[0], note->bend);
    v->bend_states[1] = smoothed_bend(v->bend_states[1], note->bend_semitones);
    c.bend = v->bend_states[1];
}

// The ten pitch sources: a constant, the glided note, the arpeggiator's, the
// chord notes, the lowest and highest held notes and the two previous notes.
void pitch_sources(const control_block_t& c)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_voice_note_t* note = c.note;
    auto played = [&](uint32_t n) {
        return synth_dsp_clamp(tuned(c.tuning, n) + c.bend + c.transpose, 1.0f, 127.0f);
    };
    float* pitch_table = v->pitch_table;
    pitch_table[0] = 64.0f;
    pitch_table[1] = synth_dsp_clamp(c.glided + c.bend, 1.0f, 127.0f);
    pitch_table[2] = played(v->arpeggiator.note);
    for (uint32_t k = 0; k < 3; ++k)
    {
        if (c.chord_velocity[k] != 0)
            pitch_table[3 + k] = played(note->chord_notes[k]);
    }
    const note_list_t held = list_of(note->held_notes, note->held_velocities, note->held_count);
    uint32_t lowest = note_max;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < held.count; ++i)
    {
        const uint32_t n = note_in_range(held.notes[i]);
        lowest = n < lowest ? n : lowest;
        highest = n > highest ? n : highest;
    }
    pitch_table[6] = played(lowest);
    pitch_table[7] = played(highest);
    pitch_table[8] = played(v->note_history[1]);
    pitch_table[9] = played(v->note_history[2]);
}

// The velocity envelope: its levels and times between their values at the
// lowest and the highest velocity. Returns its output.
float velocity_envelope(const control_block_t& c)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_modulation_slots_t* slots = c.slots;
    if (c.voice_gate)
        v->velocity = c.arp_enabled ? float(v->arpeggiator.velocity) * (1.0f / 127.0f) : c.note->velocity;
    const uint8_t* env_bytes = c.bytes + SYNTH_DSP_VELOCITY_ENVELOPE_OFFSET;
    const uint8_t follow = env_bytes[11];
    float factor;
    if (follow == 2)
        factor = 1.0f;
    else if (follow == 1)
        factor = min_velocity_factor;
    else
        factor = synth_dsp_clamp(v->velocity * velocity_scale - velocity_floor, 0.0f, 1.0f);
    auto between = [&](int at_min, int at_max) {
        const float lo = synth_dsp_param_unit(env_bytes[at_min], slots);
        const float hi = synth_dsp_param_unit(env_bytes[at_max], slots);
        return lo + (hi - lo) * factor;
    };
    const float curve = synth_dsp_param_value(env_bytes[10], slots) * (1.0f / 127.0f);

    // Attack from 0 to the attack level, decay to the sustain level, release
    // from there to 0. A retrigger rises from where the envelope stands.
    synth_dsp_envelope_def_t& def = v->velocity_envelope_def;
    def.segments[0] = {0.0f, between(4, 0), curve};
    def.segments[1] = {between(9, 8), between(5, 1), curve};
    def.segments[2] = {between(6, 2), between(7, 3), curve};
    def.segments[3] = {0.0f, 0.0f, curve};
    def.segment_count = 3;
    def.end_level = 0.0f;
    def.sustain_index = 2;
    def.loop_start = 0;
    def.loop_end = 0;
    def.hard_reset = 0;
    if (v->velocity_envelope.definition == nullptr)
        v->velocity_envelope.definition = &def;
    return synth_dsp_envelope_process(&v->velocity_envelope, c.voice_gate != 0, c.legato, nullptr);
}

// The value sources the voice computes itself, the macros among them.
void value_sources(const control_block_t& c, float envelope)
{
    synth_dsp_voice_t* v = c.v;
    const synth_dsp_voice_note_t* note = c.note;
    const synth_dsp_arpeggiator_t& arp = v->arpeggiator;
    float* sources = v->monitor.value_sources;
    if (c.expression_gate)
        sources[1] = c.voice_gate ? (c.arp_enabled ? float(arp.velocity) * (1.0f / 127.0f) : note->expression) : 0.0f;
    else
        sources[1] = envelope;
    for (int k = 0; k < 4; ++k)
        sources[2 + k] = note->controls[k];
    sources[6] = (c.glided + c.bend) * (1.0f / 127.0f);
    sources[7] = v->bend_states[0];
    sources[8] = note->hold_pedal ? 1.0f : 0.0f;
    sources[9] = float(c.candidate % 12) * (1.0f / 11.0f);
    sources[10] = arp.gate ? float(arp.velocity) * (1.0f / 127.0f) : 0.0f;
    sources[11] = envelope;

    // Macros: the Matrix and its alternate crossfaded by the morph.
    const float morph = synth_dsp_param_unit(c.bytes[SYNTH_DSP_MATRIX_MORPH], c.slots);
    const uint8_t* matrix = c.bytes + SYNTH_DSP_MATRIX_OFFSET;
    const uint8_t* alternate = c.bytes + SYNTH_DSP_MATRIX_ALT_OFFSET;
    // Most blocks no mapping reaches either row: every byte then reads its unit
    // value from the table, with no slot to look up.
    uint64_t rows[4];
    static_assert(SYNTH_DSP_MATRIX_ALT_OFFSET == SYNTH_DSP_MATRIX_OFFSET + 16);
    std::memcpy(rows, matrix, sizeof rows);
    auto crossfade = [&](auto unit) {
        for (int m = 0; m < 14; ++m)
        {
            const size_t at = m < 11 ? size_t(m) : size_t(m + 1); // the morph sits between macros 11 and 12
            const float main = unit(matrix[at]);
            const float alt = unit(alternate[m]);
            sources[28 + m] = main + (alt - main) * morph;
        }
    };
    if (((rows[0] | rows[1] | rows[2] | rows[3]) & 0x8080808080808080ull) == 0)
        crossfade([](uint8_t byte) { return byte_units.unit[byte]; });
    else
        crossfade([&](uint8_t byte) { return unmodulated_unit(byte, c.slots); });
    for (int k = 0; k < 3; ++k)
        sources[42 + k] = float(c.chord_velocity[k]) * (1.0f / 127.0f);
}

} // namespace

void synth_dsp_voice_control(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const metapatch_t* patch,
                             const synth_dsp_modulation_slots_t* slots, int16_t retuneCents, uint32_t timeMs,
                             const synth_dsp_tuning_table_t* tuningTable, const uint32_t* arpDrawn)
{
    control_block_t c{};
    c.arp_drawn = arpDrawn;
    c.v = v;
    c.note = note;
    c.bytes = patch->bytes;
    c.slots = slots;
    c.tuning = tuningTable != nullptr ? tuningTable : &synth_dsp_equal_tuning;
    clock_step(c);
    gates_step(c);
    arpeggiator_update(c);
    note_transition(c, timeMs);
    pitch_and_glide(c, retuneCents);
    pitch_sources(c);
    value_sources(c, velocity_envelope(c));
}

void synth_dsp_voice_note_start(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, const metapatch_t* patch,
                                const synth_dsp_modulation_slots_t* slots, int16_t retuneCents,
                                const synth_dsp_tuning_table_t* tuningTable)
{
    // The same conditions under which the control section below makes the
    // record's note current and jumps the glide to it: the gate opens (or the
    // note is retriggered) without the expression gate's delay and without
    // the arpeggiator choosing the note.
    const uint8_t* bytes = patch->bytes;
    if (note->expression_gate != 0 || bytes[SYNTH_DSP_ARPEGGIATOR_OFFSET + SYNTH_DSP_ARP_ENABLED] != 0)
        return;
    if (note->held_count == 0 || !(note->velocity > 0.0f))
        return;
    if (v->previous_gate != 0 && note->retrigger == 0)
        return;
    const synth_dsp_tuning_table_t* tuning = tuningTable != nullptr ? tuningTable : &synth_dsp_equal_tuning;
    const float pitch = note_pitch(tuning, note_in_range(note->note), retuneCents, transpose_of(bytes, slots));
    const float bend = smoothed_bend(v->bend_states[1], note->bend_semitones);
    v->pitch_table[1] = synth_dsp_clamp(pitch + bend, 1.0f, 127.0f);
}

void synth_dsp_voice_control_finish(synth_dsp_voice_t* v, uint32_t timeMs)
{
    // Eight triggers at a time (one load each): most blocks set none, or one or two.
    constexpr int whole = SYNTH_DSP_TRIGGER_SOURCES / 8 * 8;
    for (int g = 0; g < whole; g += 8)
    {
        uint64_t any;
        std::memcpy(&any, v->triggers + g, sizeof any);
        if (any == 0)
            continue;
        for (int i = g; i < g + 8; ++i)
            if (v->triggers[i] != 0)
                v->monitor.trigger_times[i] = timeMs;
    }
    for (int i = whole; i < SYNTH_DSP_TRIGGER_SOURCES; ++i)
        if (v->triggers[i] != 0)
            v->monitor.trigger_times[i] = timeMs;
    v->monitor.time = timeMs;
}

namespace
{

// What clock_step and gates_step will find at the start of the coming block.
struct block_start_t
{
    bool restart;
    uint32_t ticks;
    bool expression_gate;
    bool delayed_rising;
    bool delayed_falling;
};

block_start_t block_start(const synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note)
{
    block_start_t b;
    b.restart = v->triggers[SYNTH_DSP_TRIGGER_SYNC_RESET] != 0 || note->clock_restart || v->clock_restart_request;
    b.ticks = note->clock - (b.restart ? note->clock : v->clock_base);
    b.expression_gate = note->expression_gate != 0;
    const uint8_t delayed = delayed_gate_step(v->delayed_gate, b.expression_gate, controller_gate_of(v, note)).gate;
    b.delayed_rising = delayed && !v->previous_voice_gate;
    b.delayed_falling = !delayed && v->previous_voice_gate;
    return b;
}

} // namespace

bool synth_dsp_arpeggiator_steps(const synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note,
                                 const metapatch_t* patch, const synth_dsp_modulation_slots_t* slots)
{
    // The conditions under which arpeggiator_update calls arpeggiator_step.
    const uint8_t* arp_bytes = patch->bytes + SYNTH_DSP_ARPEGGIATOR_OFFSET;
    const uint8_t rate = arp_bytes[SYNTH_DSP_ARP_RATE];
    if (!(rate < SYNTH_DSP_ARP_RATE_TRIGGER ||
          (rate == SYNTH_DSP_ARP_RATE_TRIGGER && v->triggers[SYNTH_DSP_TRIGGER_ARP_STEP] != 0)))
        return false;
    if (arp_list(note, arp_bytes[SYNTH_DSP_ARP_ENABLED]).count == 0)
        return false;
    const block_start_t b = block_start(v, note);
    const synth_dsp_arpeggiator_t& arp = v->arpeggiator;
    // Not running, or a new phrase: the first step; else the wait since the last one.
    if (!arp.running || b.delayed_rising)
        return true;
    const uint64_t period = rate < SYNTH_DSP_ARP_RATE_TRIGGER ? synth_dsp_clock_divisions[rate] : 0;
    const float swing = synth_dsp_param_bipolar(arp_bytes[SYNTH_DSP_ARP_SWING], slots);
    return b.ticks - arp.last_step_tick >= arp_wait(arp, period, swing);
}

void synth_dsp_control_triggers(const synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note, int8_t* triggers)
{
    const block_start_t b = block_start(v, note);
    std::memset(triggers, -1, SYNTH_DSP_TRIGGER_SOURCES);
    triggers[0] = 0;
    for (int d = 0; d < SYNTH_DSP_CLOCK_DIVISION_COUNT; ++d)
    {
        const uint32_t since = b.ticks - (b.restart ? 0u : v->division_ticks[d]);
        triggers[SYNTH_DSP_TRIGGER_SYNC_FIRST + d] = uint64_t(since) >= synth_dsp_clock_divisions[d] ? 1 : 0;
    }
    triggers[SYNTH_DSP_TRIGGER_LEGATO] = b.delayed_rising || (!b.expression_gate && note->retrigger != 0);
    triggers[SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED] = b.delayed_falling;
}

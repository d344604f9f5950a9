#include "engine/voice/voice_mappings.h"

#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"
#include "engine/voice/voice_types.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{

// Null target pointers, written out one by one: a loop of them becomes a
// memset, which x86 runs as a string instruction slow to start.
template <size_t... I>
inline void clear_targets(uint8_t** targets, std::index_sequence<I...>)
{
    ((targets[I] = nullptr), ...);
}

} // namespace

void synth_dsp_mappings_begin(synth_dsp_modulation_slots_t* slots)
{
    static_assert(SYNTH_DSP_MODULATION_SLOTS % 4 == 0);
    synth_dsp_clear_stores(slots->values, std::make_index_sequence<SYNTH_DSP_MODULATION_SLOTS / 4>{});
    clear_targets(slots->targets, std::make_index_sequence<SYNTH_DSP_MODULATION_SLOTS>{});
    std::memset(slots->saved, 0, sizeof slots->saved);
    std::memset(slots->modules, SYNTH_DSP_MODULATION_FREE, sizeof slots->modules);
}

namespace
{

// A mapping's input range from its bounds min and max (0..127).
struct input_range_t
{
    float low, high;
    bool invert;
};

inline input_range_t input_range(float min, float max)
{
    const float a = min * (1.0f / 127.0f);
    const float b = max * (1.0f / 127.0f);
    return {a < b ? a : b, a < b ? b : a, max < min};
}

// The whole range 0..1 takes no division: x - 0 and x/1 are x.
inline float input_at(float low, float high, bool invert, float x)
{
    const float magnitude = std::fabs(x);
    float t;
    if (high > low)
        t = synth_dsp_clamp(low == 0.0f && high == 1.0f ? magnitude : (magnitude - low) / (high - low), 0.0f, 1.0f);
    else
        t = magnitude >= low ? 1.0f : 0.0f; // a single bound is a threshold
    if (invert)
        t = 1.0f - t;
    return x < 0.0f ? -t : t;
}

// Below the middle the curve blends logarithmic into linear, above it linear
// into exponential.
inline synth_dsp_curve_choice_t curve_choice(float curve)
{
    return synth_dsp_curve_choice(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, synth_dsp_unit(curve));
}

constexpr uint8_t LAST_SOURCE = SYNTH_DSP_VALUE_SOURCES - 1; // 46

// The shape of mapping bytes m, each byte from the amount on read through the
// slot table (a mapping visited earlier may have modulated it).
synth_dsp_mapping_shape_t shape_of(const uint8_t* m, const synth_dsp_modulation_slots_t* slots)
{
    synth_dsp_mapping_shape_t s;
    const input_range_t range = input_range(synth_dsp_param_value(m[METAPATCH_MAPPING_MIN], slots),
                                            synth_dsp_param_value(m[METAPATCH_MAPPING_MAX], slots));
    s.low = range.low;
    s.high = range.high;
    s.invert = range.invert;
    s.curve = curve_choice(synth_dsp_param_value(m[METAPATCH_MAPPING_CURVE], slots));
    s.smoothing = synth_dsp_param_unit(m[METAPATCH_MAPPING_SMOOTHING], slots);
    s.timed = false;
    s.amount = synth_dsp_param_bipolar(m[METAPATCH_MAPPING_AMOUNT], slots);
    const uint8_t sidechain = m[METAPATCH_MAPPING_SIDECHAIN];
    s.sidechain = sidechain >= 1 && sidechain <= LAST_SOURCE ? sidechain : 0;
    s.sidechain_amount =
        s.sidechain != 0 ? synth_dsp_param_bipolar(m[METAPATCH_MAPPING_SIDECHAIN_AMOUNT], slots) : 0.0f;
    s.scale = synth_dsp_param_unit(m[METAPATCH_MAPPING_SCALE], slots);
    return s;
}

// The smoothing's time in blocks and rate, read once for a shape kept over blocks.
void time_shape(synth_dsp_mapping_shape_t& s)
{
    s.steps = uint64_t(synth_dsp_amount_table_read(synth_dsp_time_table, s.smoothing));
    s.rate = synth_dsp_amount_table_read(synth_dsp_rate_table, s.smoothing);
    s.timed = true;
}

// Moves the mapping's smoothed value one block towards y: a linear ramp over
// the time the smoothing amount g names, restarted whenever g or y changes.
float smooth(synth_dsp_timed_ramp_t* state, const synth_dsp_mapping_shape_t& s, float y)
{
    const float g = s.smoothing;
    if (g != state->last_amount || y != state->target)
    {
        state->last_amount = g;
        state->target = y;
        state->steps_left =
            s.timed ? s.steps : uint64_t(synth_dsp_amount_table_read(synth_dsp_time_table, g));
        state->step = (s.timed ? s.rate : synth_dsp_amount_table_read(synth_dsp_rate_table, g)) * (y - state->current);
    }
    if (state->steps_left > 0)
    {
        state->current += state->step;
        --state->steps_left;
    }
    else
    {
        state->current = y;
    }
    return state->current;
}

// The contribution of a mapping of shape s on `source` this block: amount x
// smoothed x scale, the amount moved by the sidechain.
inline float contribution(const synth_dsp_mapping_shape_t& s, const float* sources, uint8_t source,
                          synth_dsp_timed_ramp_t* state)
{
    const float t = input_at(s.low, s.high, s.invert, sources[source]);
    const float smoothed = smooth(state, s, synth_dsp_curve_read(s.curve, t));
    float amount = s.amount;
    if (s.sidechain != 0)
    {
        const float side = s.sidechain_amount * sources[s.sidechain];
        if (side == side) // a NaN source leaves the amount alone
            amount = synth_dsp_clamp(side + amount, -1.0f, 1.0f);
    }
    return amount * smoothed * s.scale;
}

// Adds a contribution to slot j: a parameter byte's value stays within 0..127.
inline void add_to_slot(synth_dsp_modulation_slots_t* slots, int j, bool parameter, float contribution)
{
    if (parameter)
        slots->values[j] = synth_dsp_clamp(slots->values[j] + 127.0f * contribution, 0.0f, 127.0f);
    else
        slots->values[j] += contribution;
}

// The byte a mapping modulates, or the extra destination it feeds; false when
// the mapping names nothing this patch has. `type`: the slot's type byte the
// answer was read from, null when none was read.
struct destination_t
{
    uint8_t* target;     // parameter byte, or null for an extra destination
    uint8_t extra_index; // extra destination entry - 32
    uint8_t* type;
};

bool resolve_destination(metapatch_t* patch, uint8_t module, uint8_t index, destination_t* out)
{
    out->type = nullptr;
    if (module >= METAPATCH_MODULE_COUNT)
        return false;
    const metapatch_module_coords_t coords = metapatch_module_coords_table[module];
    const uint8_t section = metapatch_coords_section(coords);
    const uint8_t slot = metapatch_coords_slot(coords);
    if (section >= METAPATCH_SECTION_COUNT)
        return false;
    const metapatch_family_t& family = metapatch_families[section];
    if (slot >= family.slot_count)
        return false;
    uint8_t* bytes = patch->bytes + metapatch_section_offsets[section] + size_t(slot) * family.bytes_per_slot;

    uint8_t kind_index = 0;
    if (family.has_type_byte)
    {
        out->type = bytes;
        kind_index = bytes[0];
    }
    else if (family.kind_count >= 2)
        kind_index = slot;
    if (kind_index >= family.kind_count)
        return false;
    const metapatch_module_t& kind = family.kinds[kind_index];

    if (index >= kind.destination_count)
        return false;
    const uint8_t entry = kind.destinations[index];
    if (entry < METAPATCH_DESTINATION_EXTRA)
    {
        if (entry >= kind.param_count || entry >= family.bytes_per_slot)
            return false;
        out->target = bytes + entry;
        out->extra_index = 0;
        return true;
    }
    const uint8_t extra = uint8_t(entry - METAPATCH_DESTINATION_EXTRA);
    if (extra >= kind.extra_count)
        return false;
    out->target = nullptr;
    out->extra_index = extra;
    return true;
}

// Slots are taken in order and none is given back within a block, so the
// free ones are always slots used..31.
struct slot_table_t
{
    synth_dsp_modulation_slots_t* slots;
    int used;
};

// Slot of a parameter byte: the one that already modulates it, else the first
// free one, taken with the byte's value. -1 when all are taken. `stray`: the
// byte held a reference this block did not make.
int parameter_slot(slot_table_t& t, uint8_t* target, bool& stray)
{
    synth_dsp_modulation_slots_t* slots = t.slots;
    // A byte this block already modulates holds its slot's reference.
    if (*target >= 0x80)
    {
        const int j = *target & 0x7F;
        if (j < t.used && slots->targets[j] == target)
            return j;
        stray = true;
    }
    if (t.used >= SYNTH_DSP_MODULATION_SLOTS)
        return -1;
    const int j = t.used++;
    slots->targets[j] = target;
    slots->saved[j] = *target;
    slots->values[j] = synth_dsp_param_value(*target, slots);
    *target = uint8_t(0x80u | unsigned(j));
    return j;
}

// Slot of an extra destination: the one that already serves it, else the
// first free one, taken with value 0. -1 when all are taken.
int extra_slot(slot_table_t& t, uint8_t module, uint8_t extra_index)
{
    synth_dsp_modulation_slots_t* slots = t.slots;
    for (int j = 0; j < t.used; ++j)
        if (slots->modules[j] == module && slots->saved[j] == extra_index)
            return j;
    if (t.used >= SYNTH_DSP_MODULATION_SLOTS)
        return -1;
    const int j = t.used++;
    slots->modules[j] = module;
    slots->saved[j] = extra_index;
    slots->values[j] = 0.0f;
    return j;
}

// Whether the table is as synth_dsp_mappings_begin leaves it, but for the values.
bool fresh(const synth_dsp_modulation_slots_t* slots)
{
    uintptr_t taken = 0;
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        taken |= reinterpret_cast<uintptr_t>(slots->targets[j]) | uintptr_t(slots->modules[j] ^ SYNTH_DSP_MODULATION_FREE);
    return taken == 0;
}

// The mappings one by one, 32 down to 1, on a table of any slots. With a
// plan: the table is fresh, and what the block resolves is recorded there.
void apply_each(synth_dsp_voice_t* v, synth_dsp_modulation_slots_t* slots, metapatch_t* patch,
                synth_dsp_mapping_plan_t* plan)
{
    float* outputs = v->monitor.mapping_outputs;
    const float* sources = v->monitor.value_sources;
    slot_table_t table = {slots, 0};
    // A table handed over with slots already taken (not the render's case) keeps them.
    while (table.used < SYNTH_DSP_MODULATION_SLOTS &&
           (slots->modules[table.used] != SYNTH_DSP_MODULATION_FREE || slots->targets[table.used] != nullptr))
        ++table.used;
    uint8_t* const section = patch->bytes + METAPATCH_MAPPING_OFFSET;
    bool usable = true;
    if (plan != nullptr)
    {
        std::memcpy(plan->bytes, section, sizeof plan->bytes);
        plan->types = 0;
        plan->count = 0;
    }

    // The mappings with a source, found in one pass without a branch (most
    // slots of most patches are empty); then visited from the last down. A
    // byte taken by a mapping becomes a slot reference (128 and up), so no
    // mapping gains a source meanwhile.
    static_assert(METAPATCH_MAPPING_SLOTS <= 32);
    uint32_t active = 0;
    for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
        active |= uint32_t(uint8_t(section[k * METAPATCH_MAPPING_BYTES + METAPATCH_MAPPING_SOURCE] - 1u) < LAST_SOURCE)
                  << k;
    if (outputs != nullptr)
        for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
            outputs[k] = 0.0f;

    while (active != 0)
    {
        const int k = 31 - std::countl_zero(active);
        active &= ~(1u << k);
        uint8_t* m = section + size_t(k) * METAPATCH_MAPPING_BYTES;

        // Read again: a mapping visited earlier may have taken it (the
        // slot reference it leaves is no source).
        const uint8_t source = m[METAPATCH_MAPPING_SOURCE];
        if (source == 0 || source > LAST_SOURCE)
            continue;
        const uint8_t module = m[METAPATCH_MAPPING_DESTINATION_MODULE];
        destination_t destination;
        const bool resolved = resolve_destination(patch, module, m[METAPATCH_MAPPING_DESTINATION_PARAM], &destination);
        if (plan != nullptr && destination.type != nullptr)
        {
            plan->type_offsets[plan->types] = uint16_t(destination.type - patch->bytes);
            plan->type_values[plan->types++] = *destination.type;
        }
        if (!resolved)
            continue;
        bool stray = false;
        const int j = destination.target != nullptr ? parameter_slot(table, destination.target, stray)
                                                    : extra_slot(table, module, destination.extra_index);
        if (j < 0)
        {
            usable = false;
            continue;
        }

        const synth_dsp_mapping_shape_t shape = shape_of(m, slots);
        const float c = contribution(shape, sources, source, &v->mappings[k]);
        if (outputs != nullptr)
            outputs[k] = c;
        add_to_slot(slots, j, destination.target != nullptr, c);

        if (plan != nullptr)
        {
            // A byte the block may change before it is read again (a
            // mapping's, a type byte, a reference already there) keeps the
            // patch's mappings from being run as recorded.
            const uint8_t* t = destination.target;
            const bool in_section = t != nullptr && t >= section && t < section + sizeof plan->bytes;
            usable = usable && !stray && !in_section && (t == nullptr || t != destination.type);
            for (size_t b = METAPATCH_MAPPING_AMOUNT; b < METAPATCH_MAPPING_BYTES; ++b)
                usable = usable && m[b] < 0x80;
            synth_dsp_mapping_plan_t::step_t& step = plan->steps[plan->count++];
            step.shape = shape;
            time_shape(step.shape);
            step.mapping = uint8_t(k);
            step.source = source;
            step.slot = uint8_t(j);
            step.parameter = destination.target != nullptr;
        }
    }

    if (plan != nullptr)
    {
        plan->slots = uint8_t(table.used);
        for (int j = 0; j < table.used; ++j)
        {
            plan->slot_offsets[j] = slots->targets[j] != nullptr ? int16_t(slots->targets[j] - patch->bytes) : -1;
            plan->slot_modules[j] = slots->modules[j];
            plan->slot_extras[j] = slots->saved[j];
        }
        plan->made = true;
        plan->usable = usable;
    }
}

// Whether the plan was made from this patch's mapping section and type bytes.
bool plan_holds(const synth_dsp_mapping_plan_t& plan, const metapatch_t* patch)
{
    if (!plan.made || std::memcmp(plan.bytes, patch->bytes + METAPATCH_MAPPING_OFFSET, sizeof plan.bytes) != 0)
        return false;
    for (int i = 0; i < plan.types; ++i)
        if (patch->bytes[plan.type_offsets[i]] != plan.type_values[i])
            return false;
    return true;
}

// The block's mappings as the plan recorded them, on a fresh table: the slots
// taken in the recorded order, then each mapping's contribution added. False,
// with nothing written, when a parameter byte already holds a reference.
bool run_plan(synth_dsp_voice_t* v, const synth_dsp_mapping_plan_t& plan, synth_dsp_modulation_slots_t* slots,
              metapatch_t* patch)
{
    const int used = plan.slots;
    for (int j = 0; j < used; ++j)
        if (plan.slot_offsets[j] >= 0 && patch->bytes[plan.slot_offsets[j]] >= 0x80)
            return false;
    for (int j = 0; j < used; ++j)
    {
        if (plan.slot_offsets[j] >= 0)
        {
            uint8_t* target = patch->bytes + plan.slot_offsets[j];
            slots->targets[j] = target;
            slots->saved[j] = *target;
            slots->values[j] = float(*target);
            *target = uint8_t(0x80u | unsigned(j));
        }
        else
        {
            slots->modules[j] = plan.slot_modules[j];
            slots->saved[j] = plan.slot_extras[j];
            slots->values[j] = 0.0f;
        }
    }
    float* outputs = v->monitor.mapping_outputs;
    if (outputs != nullptr)
        for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
            outputs[k] = 0.0f;
    const float* sources = v->monitor.value_sources;
    for (int i = 0; i < plan.count; ++i)
    {
        const synth_dsp_mapping_plan_t::step_t& step = plan.steps[i];
        const float c = contribution(step.shape, sources, step.source, &v->mappings[step.mapping]);
        if (outputs != nullptr)
            outputs[step.mapping] = c;
        add_to_slot(slots, step.slot, step.parameter != 0, c);
    }
    return true;
}

} // namespace

float synth_dsp_mapping_input(float x, float min, float max)
{
    const input_range_t r = input_range(min, max);
    return input_at(r.low, r.high, r.invert, x);
}

float synth_dsp_mapping_curve(float t, float curve)
{
    return synth_dsp_curve_read(curve_choice(curve), t);
}

void synth_dsp_mappings_apply(synth_dsp_voice_t* v, synth_dsp_modulation_slots_t* slots, metapatch_t* patch)
{
    synth_dsp_mapping_plan_t& plan = v->mapping_plan;
    if (!fresh(slots))
        apply_each(v, slots, patch, nullptr);
    else if (!plan_holds(plan, patch))
        apply_each(v, slots, patch, &plan);
    else if (!plan.usable || !run_plan(v, plan, slots, patch))
        apply_each(v, slots, patch, nullptr);
}

void synth_dsp_mappings_apply_each(synth_dsp_voice_t* v, synth_dsp_modulation_slots_t* slots, metapatch_t* patch)
{
    apply_each(v, slots, patch, nullptr);
}

namespace
{

// Restores slot j's parameter byte and publishes its modulated value, or
// marks the slot unmodulated.
void end_slot(synth_dsp_voice_t* v, const synth_dsp_modulation_slots_t* slots, metapatch_t* patch, int j)
{
    uint8_t* target = slots->targets[j];
    if (slots->modules[j] == SYNTH_DSP_MODULATION_FREE && target != nullptr)
    {
        v->monitor.modulated_offsets[j] = int16_t(target - patch->bytes);
        v->monitor.modulated_values[j] = uint8_t(synth_dsp_param_value(*target, slots));
        *target = slots->saved[j];
    }
    else
    {
        v->monitor.modulated_offsets[j] = -1;
    }
}

} // namespace

void synth_dsp_mappings_end(synth_dsp_voice_t* v, const synth_dsp_modulation_slots_t* slots, metapatch_t* patch)
{
    // Four slots at a time: a group without a parameter byte only marks its
    // slots unmodulated (most slots of most blocks).
    static_assert(SYNTH_DSP_MODULATION_SLOTS % 4 == 0);
    int16_t* offsets = v->monitor.modulated_offsets;
    for (int g = 0; g < SYNTH_DSP_MODULATION_SLOTS; g += 4)
    {
        uint8_t* const* t = slots->targets + g;
        if ((reinterpret_cast<uintptr_t>(t[0]) | reinterpret_cast<uintptr_t>(t[1]) |
             reinterpret_cast<uintptr_t>(t[2]) | reinterpret_cast<uintptr_t>(t[3])) == 0)
        {
            offsets[g] = offsets[g + 1] = offsets[g + 2] = offsets[g + 3] = -1;
            continue;
        }
        for (int j = g; j < g + 4; ++j)
            end_slot(v, slots, patch, j);
    }
}

#include "engine/voice/voice_mappings.h"

#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/simd4.h"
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

inline float mapping_input(float x, float min, float max)
{
    const float a = min * (1.0f / 127.0f);
    const float b = max * (1.0f / 127.0f);
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    const float magnitude = std::fabs(x);
    float t;
    if (hi > lo)
        t = synth_dsp_clamp((magnitude - lo) / (hi - lo), 0.0f, 1.0f);
    else
        t = magnitude >= lo ? 1.0f : 0.0f; // a single bound is a threshold
    if (max < min)
        t = 1.0f - t;
    return x < 0.0f ? -t : t;
}

inline float mapping_curve(float t, float curve)
{
    // Below the middle the curve blends logarithmic into linear, above it
    // linear into exponential.
    return synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, t, synth_dsp_unit(curve));
}

constexpr uint8_t LAST_SOURCE = SYNTH_DSP_VALUE_SOURCES - 1; // 46

// The byte a mapping modulates, or the extra destination it feeds; false when
// the mapping names nothing this patch has.
struct destination_t
{
    uint8_t* target;     // parameter byte, or null for an extra destination
    uint8_t extra_index; // extra destination entry - 32
};

bool resolve_destination(metapatch_t* patch, uint8_t module, uint8_t index, destination_t* out)
{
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
        kind_index = bytes[0];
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
// free one, taken with the byte's value. -1 when all are taken.
int parameter_slot(slot_table_t& t, uint8_t* target)
{
    synth_dsp_modulation_slots_t* slots = t.slots;
    // A byte this block already modulates holds its slot's reference.
    if (*target >= 0x80)
    {
        const int j = *target & 0x7F;
        if (j < t.used && slots->targets[j] == target)
            return j;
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

// Moves the mapping's smoothed value one block towards y: a linear ramp over
// the time the smoothing amount g names, restarted whenever g or y changes.
float smooth(synth_dsp_timed_ramp_t* state, float g, float y)
{
    if (g != state->last_amount || y != state->target)
    {
        state->last_amount = g;
        state->target = y;
        state->steps_left = uint64_t(synth_dsp_amount_table_read(synth_dsp_time_table, g));
        state->step = synth_dsp_amount_table_read(synth_dsp_rate_table, g) * (y - state->current);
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

} // namespace

float synth_dsp_mapping_input(float x, float min, float max)
{
    return mapping_input(x, min, max);
}

float synth_dsp_mapping_curve(float t, float curve)
{
    return mapping_curve(t, curve);
}

void synth_dsp_mappings_apply(synth_dsp_voice_t* v, synth_dsp_modulation_slots_t* slots, metapatch_t* patch)
{
    float* outputs = v->monitor.mapping_outputs;
    const float* sources = v->monitor.value_sources;
    slot_table_t table = {slots, 0};
    // A table handed over with slots already taken (not the render's case) keeps them.
    while (table.used < SYNTH_DSP_MODULATION_SLOTS &&
           (slots->modules[table.used] != SYNTH_DSP_MODULATION_FREE || slots->targets[table.used] != nullptr))
        ++table.used;

    // The mappings with a source, found in one pass without a branch (most
    // slots of most patches are empty); then visited from the last down. A
    // byte taken by a mapping becomes a slot reference (128 and up), so no
    // mapping gains a source meanwhile.
    static_assert(METAPATCH_MAPPING_SLOTS <= 32);
    const uint8_t* first = patch->bytes + METAPATCH_MAPPING_OFFSET + METAPATCH_MAPPING_SOURCE;
    uint32_t active = 0;
    for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
        active |= uint32_t(uint8_t(first[k * METAPATCH_MAPPING_BYTES] - 1u) < LAST_SOURCE) << k;
    if (outputs != nullptr)
        for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
            outputs[k] = 0.0f;

    while (active != 0)
    {
        const int k = 31 - std::countl_zero(active);
        active &= ~(1u << k);
        uint8_t* m = patch->bytes + METAPATCH_MAPPING_OFFSET + size_t(k) * METAPATCH_MAPPING_BYTES;

        // Read again: a mapping visited earlier may have taken it (the
        // slot reference it leaves is no source).
        const uint8_t source = m[METAPATCH_MAPPING_SOURCE];
        if (source == 0 || source > LAST_SOURCE)
            continue;
        const uint8_t module = m[METAPATCH_MAPPING_DESTINATION_MODULE];
        destination_t destination;
        if (!resolve_destination(patch, module, m[METAPATCH_MAPPING_DESTINATION_PARAM], &destination))
            continue;
        const int j = destination.target != nullptr ? parameter_slot(table, destination.target)
                                                    : extra_slot(table, module, destination.extra_index);
        if (j < 0)
            continue;

        // Every byte from the amount on may be modulated by a mapping visited earlier.
        const float t = mapping_input(sources[source], synth_dsp_param_value(m[METAPATCH_MAPPING_MIN], slots),
                                      synth_dsp_param_value(m[METAPATCH_MAPPING_MAX], slots));
        const float y = mapping_curve(t, synth_dsp_param_value(m[METAPATCH_MAPPING_CURVE], slots));
        const float smoothed =
            smooth(&v->mappings[k], synth_dsp_param_unit(m[METAPATCH_MAPPING_SMOOTHING], slots), y);

        float amount = synth_dsp_param_bipolar(m[METAPATCH_MAPPING_AMOUNT], slots);
        const uint8_t sidechain = m[METAPATCH_MAPPING_SIDECHAIN];
        if (sidechain >= 1 && sidechain <= LAST_SOURCE)
        {
            const float side =
                synth_dsp_param_bipolar(m[METAPATCH_MAPPING_SIDECHAIN_AMOUNT], slots) * sources[sidechain];
            if (side == side) // a NaN source leaves the amount alone
                amount = synth_dsp_clamp(side + amount, -1.0f, 1.0f);
        }
        const float scale = synth_dsp_param_unit(m[METAPATCH_MAPPING_SCALE], slots);

        const float contribution = amount * smoothed * scale;
        if (outputs != nullptr)
            outputs[k] = contribution;
        if (destination.target != nullptr)
            slots->values[j] = synth_dsp_clamp(slots->values[j] + 127.0f * contribution, 0.0f, 127.0f);
        else
            slots->values[j] += contribution;
    }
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

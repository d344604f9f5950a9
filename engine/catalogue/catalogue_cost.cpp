/*
 * Estimates a patch's processing load by adding one cost for each slot whose kind resolves, across
 * every section, then scaling the sum to a percentage. Each kind record carries either a constant
 * cost or a pointer to one of the cost functions here. Those functions pick a number from the
 * slot's bytes through small tables or the shared oversampling, voice and quality helpers. In the
 * oscillator section a replicant slot reuses the cost of the slot before it, so slots are visited
 * in order and each one's final cost is kept for the next.
 */
#include "engine/catalogue/catalogue_cost.h"

namespace
{
constexpr float load_per_cost = 1.0638298f; // 1 / 0.94: a total cost of 94 reads as 100 %
constexpr uint8_t replicant_kind = 60;

// Cost by the `oversampling` byte: 1x, 2x, 4x; any other value costs as 1x.
float by_oversampling(uint8_t value, float x1, float x2, float x4)
{
    // For example, crossfader_drive costs 29.3333 when the byte is 1 and 36.5 when it is 2, while
    // 0, 3 or any larger value costs 5.6.
    return value == 1 ? x2 : value == 2 ? x4 : x1;
}

// Column of a voice-count byte: 1 (and any value other than 2 or 3), 2, 3.
int voice_column(uint8_t voices)
{
    return voices == 2 ? 1 : voices == 3 ? 2 : 0;
}

// Row of a resonator quality byte: 1..4, else the lowest row.
int quality_row(uint8_t quality)
{
    // Quality 0 and any value above 4 both fall to row 0, so the five table rows serve quality 0
    // through 4; quality 3 with a voice byte of 2 reads costs[3][1].
    return quality >= 1 && quality <= 4 ? quality : 0;
}

float unit(uint8_t v)
{
    // Byte 64 gives 0.5 and 126 gives about 0.984, while 127 and above are clamped to exactly 1 so
    // the top of the range reaches the end of the curve.
    return v >= 127 ? 1.0f : static_cast<float>(v) / 128.0f;
}
} // namespace

float metapatch_cost_general_reverb(const uint8_t* slot, const metapatch_module_t*)
{
    // A nonzero first byte costs nothing; only a zero first byte adds the reverb's 13.
    return slot[0] != 0 ? 0.0f : 13.0f;
}

float metapatch_cost_mapping(const uint8_t* slot, const metapatch_module_t*)
{
    return slot[METAPATCH_MAPPING_SOURCE] != 0 ? 0.4167f : 0.0f;
}

float metapatch_cost_osc_modal_resonator(const uint8_t* slot, const metapatch_module_t*)
{
    static constexpr float costs[5][3] = {{12, 18, 23}, {15, 24, 32}, {18, 29, 41}, {21, 35, 49}, {27, 47, 67}};
    // Byte 8 chooses the column and byte 9 the row: voices 3 with quality 2 reads costs[2][2],
    // which is 41.
    return costs[quality_row(slot[9])][voice_column(slot[8])];
}

float metapatch_cost_osc_string_resonator(const uint8_t* slot, const metapatch_module_t*)
{
    static constexpr float costs[3][2] = {{17, 18}, {28, 29}, {39, 40}};
    // The row comes from the voice count and the column from whether byte 4 is nonzero: 2 voices
    // with byte 4 set reads costs[1][1], which is 29.
    return costs[voice_column(slot[8])][slot[4] != 0 ? 1 : 0];
}

float metapatch_cost_osc_melodica(const uint8_t* slot, const metapatch_module_t*)
{
    return slot[6] == 0 ? 5.67f : 17.34f;
}

float metapatch_cost_osc_quorin_x3(const uint8_t* slot, const metapatch_module_t*)
{
    const uint8_t waveform = slot[6];
    if (waveform >= 1 && waveform <= 3)
        return 6.5f;
    // Waveform 4 is the cheapest at 4; waveform 0 and any value above 4 cost 8.34.
    return waveform == 4 ? 4.0f : 8.34f;
}

float metapatch_cost_fx_modal_resonator(const uint8_t* slot, const metapatch_module_t*)
{
    static constexpr float costs[5][3] = {{14, 19, 24}, {16, 24, 32}, {19, 30, 41}, {22, 36, 50}, {28, 48, 68}};
    return costs[quality_row(slot[12])][voice_column(slot[8])];
}

float metapatch_cost_fx_string_resonator(const uint8_t* slot, const metapatch_module_t*)
{
    static constexpr float costs[3][2] = {{18, 19}, {29, 30}, {39, 41}};
    return costs[voice_column(slot[8])][slot[4] != 0 ? 1 : 0];
}

float metapatch_cost_fx_noise_gate(const uint8_t* slot, const metapatch_module_t*)
{
    return slot[11] == 0 ? 5.4f : 7.6f;
}

float metapatch_cost_fx_compressor(const uint8_t* slot, const metapatch_module_t*)
{
    return slot[10] == 0 ? 6.0f : 8.2f;
}

float metapatch_cost_fx_crossfader_drive(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[6], 5.6f, 29.3333f, 36.5f);
}

float metapatch_cost_fx_saturating_amplifier(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[4], 3.2f, 18.0f, 20.5f);
}

float metapatch_cost_fx_drive(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[4], 2.0f, 16.0f, 17.0f);
}

float metapatch_cost_fx_crossfolder(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[6], 5.8f, 29.6667f, 36.5f);
}

float metapatch_cost_fx_ringmod(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[7], 7.2f, 32.5f, 42.0f);
}

float metapatch_cost_fx_xormod(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[6], 6.2f, 30.5f, 38.0f);
}

float metapatch_cost_fx_cmpmod(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[6], 6.2f, 32.0f, 38.0f);
}

float metapatch_cost_fx_fm_operator(const uint8_t* slot, const metapatch_module_t*)
{
    return by_oversampling(slot[11], 10.8f, 34.5f, 52.0f);
}

float metapatch_cost_fx_granular_processor(const uint8_t* slot, const metapatch_module_t*)
{
    const float x = unit(slot[6]);
    // Bytes 0..25 fall in this first step (25/128 is about 0.195) and bytes 26..51 in the second;
    // above that the quadratic gives about 18.57 at byte 64 and 48.20 at byte 127.
    if (x <= 0.2f)
        return 13.0f;
    if (x <= 0.4f)
        return 15.0f;
    return (50.6993f * x - 16.7902f) * x + 14.2867f;
}

float metapatch_estimate_cpu_load(const metapatch_t* image) noexcept
{
    // A null image reads as a full load.
    if (image == nullptr)
        return 100.0f;
    float sum = 0.0f;
    // Indexed by oscillator slot, so a replicant can read the already-settled cost of the slot
    // before it.
    float osc_costs[METAPATCH_OSC_SLOTS] = {};
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            const uint8_t* bytes = metapatch_find_slot_bytes(image, section, slot);
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            // A slot whose kind cannot be resolved adds nothing and leaves its osc_costs entry at
            // 0.
            if (kind == nullptr)
                continue;
            float cost = kind->cost_function != nullptr ? kind->cost_function(bytes, kind) : kind->cost;
            if (section == METAPATCH_SECTION_OSC)
            {
                // A replicant repeats the cost of the oscillator before it.
                if (bytes[0] == replicant_kind && slot > 0)
                    cost = osc_costs[slot - 1];
                osc_costs[slot] = cost;
            }
            sum += cost;
        }
    }
    // For example, a summed cost of 47 gives 47 × 1.0638298, which is about 50.
    return sum * load_per_cost;
}

// Processing-cost estimate: how much of the hardware sibling's processing budget
// a patch would take. Every kind carries a constant cost or a cost function of
// its slot bytes; the kind records point at the functions declared here.
#pragma once

#include "engine/catalogue/catalogue.h"

#include <cstdint>

// Estimated load in percent (a total cost of 94 reads as 100); 100 for a null image.
float metapatch_estimate_cpu_load(const metapatch_t* image) noexcept;

// Cost functions, by section and kind: (slot bytes, kind record) -> cost.
float metapatch_cost_general_reverb(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_mapping(const uint8_t* slot, const metapatch_module_t* kind);

float metapatch_cost_osc_modal_resonator(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_osc_string_resonator(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_osc_melodica(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_osc_quorin_x3(const uint8_t* slot, const metapatch_module_t* kind);

float metapatch_cost_fx_modal_resonator(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_string_resonator(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_noise_gate(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_compressor(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_crossfader_drive(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_saturating_amplifier(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_drive(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_crossfolder(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_ringmod(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_xormod(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_cmpmod(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_fm_operator(const uint8_t* slot, const metapatch_module_t* kind);
float metapatch_cost_fx_granular_processor(const uint8_t* slot, const metapatch_module_t* kind);

// The cost function of oscillator kind k, or null for a kind of constant cost.
constexpr metapatch_cost_function_t metapatch_osc_cost_function(uint8_t kind_index)
{
    switch (kind_index)
    {
    case 13: return metapatch_cost_osc_modal_resonator;
    case 14: return metapatch_cost_osc_string_resonator;
    case 26: return metapatch_cost_osc_melodica;
    case 45: return metapatch_cost_osc_quorin_x3;
    default: return nullptr;
    }
}

// The cost function of effect kind k, or null for a kind of constant cost.
constexpr metapatch_cost_function_t metapatch_fx_cost_function(uint8_t kind_index)
{
    switch (kind_index)
    {
    case 1: return metapatch_cost_fx_modal_resonator;
    case 2: return metapatch_cost_fx_string_resonator;
    case 12: return metapatch_cost_fx_noise_gate;
    case 13: return metapatch_cost_fx_compressor;
    case 16: return metapatch_cost_fx_crossfader_drive;
    case 18: return metapatch_cost_fx_saturating_amplifier;
    case 19: return metapatch_cost_fx_drive;
    case 21: return metapatch_cost_fx_crossfolder;
    case 22: return metapatch_cost_fx_ringmod;
    case 23: return metapatch_cost_fx_xormod;
    case 24: return metapatch_cost_fx_cmpmod;
    case 29: return metapatch_cost_fx_fm_operator;
    case 35: return metapatch_cost_fx_granular_processor;
    default: return nullptr;
    }
}

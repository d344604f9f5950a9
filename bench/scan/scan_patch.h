// The patches the kind scan renders: a kind in every slot of its section (3
// oscillators, 5 effects, 16 modulators, 32 mappings: as a patch filled with
// it holds it, and so that a light kind's time stands well above the
// timing's noise), on the smallest patch that lets it work in a voice that
// sounds.
//
// - An oscillator kind plays alone at the played note into the Main bus; its
//   base is the same patch with no oscillator.
// - An effect kind processes a sawtooth on the Main bus, a modulator kind runs
//   beside it, a mapping carries the velocity envelope onto the Patch's
//   expression; their base is the plain sawtooth voice (reference::sawtooth_patch).
//
// A kind's time is its patch's minus the base's, over its copies: the slot's
// own cost, framework included.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_cost.h"
#include "engine/patch/metapatch.h"
#include "support/reference_patches.h"

#include <cstring>

namespace scan
{

inline const metapatch_module_t& kind_record(uint8_t section, uint8_t kind)
{
    switch (section)
    {
    case METAPATCH_SECTION_OSC:
        return metapatch_osc_kinds[kind];
    case METAPATCH_SECTION_FX:
        return metapatch_fx_kinds[kind];
    case METAPATCH_SECTION_MOD:
        return metapatch_mod_kinds[kind];
    default:
        return metapatch_mapping_kind;
    }
}

inline const char* section_name(uint8_t section)
{
    switch (section)
    {
    case METAPATCH_SECTION_OSC:
        return "osc";
    case METAPATCH_SECTION_FX:
        return "fx";
    case METAPATCH_SECTION_MOD:
        return "mod";
    default:
        return "mapping";
    }
}

inline uint8_t* slot_bytes(metapatch_t* patch, uint8_t section, size_t slot)
{
    switch (section)
    {
    case METAPATCH_SECTION_OSC:
        return patch->bytes + METAPATCH_OSC_OFFSET + slot * METAPATCH_OSC_BYTES;
    case METAPATCH_SECTION_FX:
        return patch->bytes + METAPATCH_FX_OFFSET + slot * METAPATCH_FX_BYTES;
    case METAPATCH_SECTION_MOD:
        return patch->bytes + METAPATCH_MOD_OFFSET + slot * METAPATCH_MOD_BYTES;
    default:
        return patch->bytes + METAPATCH_MAPPING_OFFSET + slot * METAPATCH_MAPPING_BYTES;
    }
}

inline const uint8_t* slot_bytes(const metapatch_t* patch, uint8_t section, size_t slot)
{
    return slot_bytes(const_cast<metapatch_t*>(patch), section, slot);
}

// The copies of a kind in its patch: its section's slots.
inline size_t copies(uint8_t section)
{
    switch (section)
    {
    case METAPATCH_SECTION_OSC:
        return METAPATCH_OSC_SLOTS;
    case METAPATCH_SECTION_FX:
        return METAPATCH_FX_SLOTS;
    case METAPATCH_SECTION_MOD:
        return METAPATCH_MOD_SLOTS;
    default:
        return METAPATCH_MAPPING_SLOTS;
    }
}

inline size_t slot_size(uint8_t section)
{
    return section == METAPATCH_SECTION_MAPPINGS ? METAPATCH_MAPPING_BYTES : METAPATCH_OSC_BYTES;
}

// The bytes of a slot holding the kind at its catalogue defaults; an
// oscillator that has a pitch source plays at the played note. The mapping:
// the velocity envelope onto the Patch's expression at full amount, which
// keeps the voice sounding wherever it is repeated.
inline void default_bytes(uint8_t section, uint8_t kind, uint8_t* bytes)
{
    std::memset(bytes, 0, SYNTH_DSP_SLOT_BYTES);
    if (section == METAPATCH_SECTION_MAPPINGS)
    {
        reference::place(bytes, metapatch_mapping_kind, METAPATCH_VALUE_SOURCE_VELENV);
        bytes[1] = 0; // the Patch
        bytes[2] = 0; // its expression
        bytes[3] = 127;
        return;
    }
    const metapatch_module_t& k = kind_record(section, kind);
    reference::place(bytes, k, kind);
    if (section == METAPATCH_SECTION_OSC && reference::kind_is_pitched(k))
        reference::set_slot(bytes + 1, {1, 64, 64});
}

inline float slot_cost(uint8_t section, uint8_t kind, const uint8_t* bytes)
{
    const metapatch_module_t& k = kind_record(section, kind);
    return k.cost_function != nullptr ? k.cost_function(bytes, &k) : k.cost;
}

// Oscillator slot `slot` into the Main bus at the level the scan uses.
constexpr uint8_t OSC_LEVEL = 100;
inline void set_osc_level(metapatch_t* patch, size_t slot) { patch->bytes[32 + slot] = OSC_LEVEL; }

// The base patch of a section's rows.
inline void base_patch(uint8_t section, metapatch_t* patch)
{
    if (section == METAPATCH_SECTION_OSC)
        reference::costly::base(patch, false);
    else
    {
        reference::sawtooth_patch(patch);
        set_osc_level(patch, 0);
    }
}

// The base patch with the kind's slot bytes in every slot of its section.
inline void kind_patch(uint8_t section, const uint8_t* bytes, metapatch_t* patch)
{
    base_patch(section, patch);
    for (size_t i = 0; i < copies(section); ++i)
    {
        std::memcpy(slot_bytes(patch, section, i), bytes, slot_size(section));
        if (section == METAPATCH_SECTION_OSC)
            set_osc_level(patch, i);
    }
}

} // namespace scan

// A patch consistent with the catalogue, with random kinds and random values
// inside every parameter's type. With `widest`, every typed slot holds a kind
// with the most parameters: such patches barely compress (their LZSS streams
// often exceed the 1024 bytes of the portable record).
//
// Header-only, so that tests of any binary can use it.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <cstring>
#include <random>

inline metapatch_record_t random_patch(uint32_t seed, bool widest = false)
{
    std::mt19937 rng(seed);
    metapatch_record_t r{};
    std::memcpy(r.name, "Random", 6);
    metapatch_set_defaults(&r.image);
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            uint8_t* bytes = metapatch_find_slot_bytes(&r.image, section, slot);
            if (family.has_type_byte)
            {
                uint8_t kind = static_cast<uint8_t>(rng() % family.kind_count);
                if (widest)
                    for (uint8_t k = 0; k < family.kind_count; ++k)
                        if (family.kinds[k].param_count > family.kinds[kind].param_count)
                            kind = k;
                bytes[0] = kind;
            }
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            for (size_t k = family.has_type_byte ? 1 : 0; k < kind->param_count; ++k)
            {
                const metapatch_type_t* type = kind->params[k].type;
                uint8_t v = static_cast<uint8_t>(rng() % 128);
                if (type->value_kind == METAPATCH_VALUE_LIST)
                    v = static_cast<uint8_t>(rng() % type->option_count);
                else if (type->value_kind == METAPATCH_VALUE_RANGE)
                    v = static_cast<uint8_t>(type->min + rng() % (type->max - type->min + 1));
                bytes[k] = v;
            }
        }
    }
    return r;
}

// Catalogue consistency of a patch record, as the engine and the editor rely on
// it: every slot names a kind of its section, every parameter byte lies inside
// its type (7-bit values 0..127, list values below the option count, range
// values within minimum..maximum), bytes beyond a kind's parameters are 0, and
// the name is ended within its field. A mapping's destination parameter may
// also hold the vanished-destination marker 127.
//
// Header-only so that the libFuzzer targets, which link the engine alone, can use it.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <cstdio>
#include <string>

// Returns "" for a consistent record, else a description of the first fault.
inline std::string patch_consistency_fault(const metapatch_record_t& record)
{
    char text[160];
    if (record.name[METAPATCH_NAME_FIELD - 1] != 0)
        return "name byte 977 is not 0";
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            const uint8_t* bytes = metapatch_find_slot_bytes(&record.image, section, slot);
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            if (kind == nullptr)
            {
                std::snprintf(text, sizeof text, "section %u slot %u names no kind (%u)", section, slot, bytes[0]);
                return text;
            }
            for (size_t k = 0; k < family.bytes_per_slot; ++k)
            {
                const uint8_t v = bytes[k];
                bool ok = true;
                if (k >= kind->param_count)
                    ok = v == 0;
                else if (v > 127)
                    ok = false;
                else if (const metapatch_type_t* type = kind->params[k].type)
                {
                    if (type->value_kind == METAPATCH_VALUE_LIST)
                        ok = v < type->option_count;
                    else if (type->value_kind == METAPATCH_VALUE_RANGE)
                        ok = (v >= type->min && v <= type->max) ||
                             (section == METAPATCH_SECTION_MAPPINGS && k == METAPATCH_MAPPING_DESTINATION_PARAM &&
                              v == METAPATCH_MISSING_DESTINATION);
                }
                if (!ok)
                {
                    std::snprintf(text, sizeof text, "section %u slot %u (%s) byte %zu holds %u", section, slot,
                                  kind->id, k, v);
                    return text;
                }
            }
        }
    }
    return "";
}

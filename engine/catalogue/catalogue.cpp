// Section records and the lookups every patch walker shares.
#include "engine/catalogue/catalogue.h"

#include <stdexcept>

// Rows are indexed by section number. Each row gives id, label, kinds, kind count, slot count,
// bytes per slot, whether byte 0 of a slot is its kind, and whether it is copyable. The mapping
// section shares one kind record across all its slots.
const metapatch_family_t metapatch_families[METAPATCH_SECTION_COUNT] = {
    {"general", "General", metapatch_general_kinds, METAPATCH_GENERAL_KIND_COUNT, METAPATCH_GENERAL_SLOTS,
     METAPATCH_GENERAL_BYTES, 0, 0},
    {"osc", "Oscillators", metapatch_osc_kinds, METAPATCH_OSC_KIND_COUNT, METAPATCH_OSC_SLOTS, METAPATCH_OSC_BYTES,
     1, 1},
    {"fx", "Effects", metapatch_fx_kinds, METAPATCH_FX_KIND_COUNT, METAPATCH_FX_SLOTS, METAPATCH_FX_BYTES, 1, 1},
    {"mod", "Modulators", metapatch_mod_kinds, METAPATCH_MOD_KIND_COUNT, METAPATCH_MOD_SLOTS, METAPATCH_MOD_BYTES, 1,
     1},
    {"mappings", "Mappings", &metapatch_mapping_kind, 1, METAPATCH_MAPPING_SLOTS, METAPATCH_MAPPING_BYTES, 0, 1},
};

// Parallel to metapatch_families, in the same section order, and added to the patch's byte address
// in metapatch_find_slot_bytes.
const uint16_t metapatch_section_offsets[METAPATCH_SECTION_COUNT] = {
    METAPATCH_GENERAL_OFFSET, METAPATCH_OSC_OFFSET, METAPATCH_FX_OFFSET, METAPATCH_MOD_OFFSET,
    METAPATCH_MAPPING_OFFSET};

namespace
{
// [[noreturn]] lets the get_ forms end a failing branch with this call instead of a return.
[[noreturn]] void invalid_param()
{
    throw std::runtime_error("Invalid param");
}

[[noreturn]] void invalid_param_type()
{
    throw std::runtime_error("Invalid param type");
}
} // namespace

const metapatch_family_t* metapatch_find_family(uint8_t section) noexcept
{
    // This is the one bounds check on a section number that the other lookups rely on.
    return section < METAPATCH_SECTION_COUNT ? &metapatch_families[section] : nullptr;
}

const metapatch_family_t& metapatch_get_family(uint8_t section)
{
    const metapatch_family_t* family = metapatch_find_family(section);
    if (family == nullptr)
        invalid_param();
    return *family;
}

uint16_t metapatch_get_section_offset(uint8_t section)
{
    if (section >= METAPATCH_SECTION_COUNT)
        invalid_param();
    return metapatch_section_offsets[section];
}

const uint8_t* metapatch_find_slot_bytes(const metapatch_t* patch, uint8_t section, uint8_t slot) noexcept
{
    const metapatch_family_t* family = metapatch_find_family(section);
    // slot must be below the section's slot count. The patch's own byte size is not compared here.
    if (patch == nullptr || family == nullptr || slot >= family->slot_count)
        return nullptr;
    // The address is the section offset plus slot times bytes per slot. The factors are promoted
    // to int, so the product cannot wrap.
    return patch->bytes + metapatch_section_offsets[section] + slot * family->bytes_per_slot;
}

uint8_t* metapatch_find_slot_bytes(metapatch_t* patch, uint8_t section, uint8_t slot) noexcept
{
    // Reusing the const lookup keeps a single copy of the checks; casting const away is sound
    // because the caller passed a non-const patch.
    return const_cast<uint8_t*>(metapatch_find_slot_bytes(static_cast<const metapatch_t*>(patch), section, slot));
}

const metapatch_module_t* metapatch_find_kind(uint8_t section, uint8_t kind_index) noexcept
{
    const metapatch_family_t* family = metapatch_find_family(section);
    if (family == nullptr || kind_index >= family->kind_count)
        return nullptr;
    return &family->kinds[kind_index];
}

const metapatch_module_t* metapatch_find_kind_of_bytes(uint8_t section, const uint8_t* slot_bytes,
                                                       uint8_t slot) noexcept
{
    const metapatch_family_t* family = metapatch_find_family(section);
    // The slot is checked first, so a slot past the count gives null even when slot_bytes is null.
    if (family == nullptr || slot >= family->slot_count)
        return nullptr;
    uint8_t kind_index = 0;
    if (family->has_type_byte)
    {
        if (slot_bytes == nullptr)
            return nullptr;
        // A type byte naming no kind is caught by metapatch_find_kind and gives null, not an
        // out-of-range read.
        kind_index = slot_bytes[0];
    }
    else if (family->kind_count >= 2)
    {
        // In a section with no type byte, each slot is its own kind. With one kind only,
        // kind_index stays 0.
        kind_index = slot;
    }
    return metapatch_find_kind(section, kind_index);
}

const metapatch_module_t* metapatch_find_slot_kind(const metapatch_t* patch, uint8_t section, uint8_t slot) noexcept
{
    const uint8_t* bytes = metapatch_find_slot_bytes(patch, section, slot);
    // A null patch, or a bad section or slot, ends here as null.
    if (bytes == nullptr)
        return nullptr;
    return metapatch_find_kind_of_bytes(section, bytes, slot);
}

const metapatch_module_t& metapatch_get_slot_kind(const metapatch_t& patch, uint8_t section, uint8_t slot)
{
    const metapatch_module_t* kind = metapatch_find_slot_kind(&patch, section, slot);
    if (kind == nullptr)
        invalid_param();
    return *kind;
}

const metapatch_module_t* metapatch_find_module_kind(const metapatch_t* patch, metapatch_module_index_t module) noexcept
{
    if (module >= METAPATCH_MODULE_COUNT)
        return nullptr;
    // metapatch_module_coords_table turns a module number into packed coordinates, which
    // metapatch_coords_section and metapatch_coords_slot unpack.
    const metapatch_module_coords_t coords = metapatch_module_coords_table[module];
    return metapatch_find_slot_kind(patch, metapatch_coords_section(coords), metapatch_coords_slot(coords));
}

const metapatch_param_t* metapatch_find_param(const metapatch_module_t* kind, uint8_t k) noexcept
{
    if (kind == nullptr || k >= kind->param_count)
        return nullptr;
    return &kind->params[k];
}

const metapatch_param_t* metapatch_find_slot_param(const metapatch_t* patch, metapatch_param_coords_t coords) noexcept
{
    // metapatch_find_param accepts a null kind, so a failure at any step comes through as null.
    return metapatch_find_param(metapatch_find_slot_kind(patch, coords.section, coords.slot), coords.param);
}

const metapatch_param_t& metapatch_get_slot_param(const metapatch_t& patch, metapatch_param_coords_t coords)
{
    const metapatch_param_t* param = metapatch_find_slot_param(&patch, coords);
    if (param == nullptr)
        invalid_param();
    return *param;
}

const metapatch_type_t& metapatch_get_param_type(const metapatch_param_t& param)
{
    if (param.type == nullptr)
        invalid_param_type();
    return *param.type;
}

bool metapatch_find_destination(const metapatch_module_t* kind, uint8_t j, metapatch_destination_t* out) noexcept
{
    if (kind == nullptr || kind->destinations == nullptr || j >= kind->destination_count)
        return false;
    const uint8_t entry = kind->destinations[j];
    // The entry is kept in the result whether it names a parameter or an extra destination.
    metapatch_destination_t found{entry, nullptr, nullptr};
    if (entry < METAPATCH_DESTINATION_EXTRA)
    {
        found.param = metapatch_find_param(kind, entry);
        if (found.param == nullptr)
            return false;
    }
    else
    {
        // Entries at 32 and above index the extras after subtracting 32, so entry 34 names
        // extras[2].
        const unsigned extra = entry - METAPATCH_DESTINATION_EXTRA;
        if (kind->extras == nullptr || extra >= kind->extra_count)
            return false;
        found.extra = &kind->extras[extra];
    }
    // out may be null, to test only whether the destination exists. It is written only on success.
    if (out != nullptr)
        *out = found;
    return true;
}

metapatch_destination_t metapatch_get_destination(const metapatch_module_t& kind, uint8_t j)
{
    // found is zero-initialised, so nothing is read from it when the lookup fails before the
    // throw.
    metapatch_destination_t found{};
    if (!metapatch_find_destination(&kind, j, &found))
        invalid_param();
    return found;
}

const metapatch_option_t* metapatch_find_option(const metapatch_type_t* type, uint8_t value) noexcept
{
    if (type == nullptr || type->options == nullptr || value >= type->option_count)
        return nullptr;
    return &type->options[value];
}

const metapatch_option_t& metapatch_get_option(const metapatch_type_t& type, uint8_t value)
{
    // A type without options gets "Invalid param type", while a value past the options gets
    // "Invalid param".
    if (type.options == nullptr || type.option_count == 0)
        invalid_param_type();
    if (value >= type.option_count)
        invalid_param();
    return type.options[value];
}

uint8_t metapatch_stable_id_of(const metapatch_type_t* type, uint8_t value) noexcept
{
    const metapatch_option_t* option = metapatch_find_option(type, value);
    // stable_id is 64-bit, so it is compared with 128 before narrowing. Any id of 128 or more is
    // reported as no option.
    if (option == nullptr || option->stable_id >= METAPATCH_NO_OPTION)
        return METAPATCH_NO_OPTION;
    return static_cast<uint8_t>(option->stable_id);
}

uint8_t metapatch_option_of_stable_id(const metapatch_type_t* type, uint8_t stable_id) noexcept
{
    // Checking stable_id below 128 first keeps the 128-entry table lookup in range.
    if (type == nullptr || type->options == nullptr || stable_id >= METAPATCH_NO_OPTION)
        return METAPATCH_NO_OPTION;
    if (type->stable_ids == nullptr)
        return stable_id < type->option_count ? stable_id : METAPATCH_NO_OPTION;
    const uint8_t index = type->stable_ids[stable_id];
    // A table entry of 128 fails the check against the option count whenever a type has at most
    // 128 options.
    return index < type->option_count ? index : METAPATCH_NO_OPTION;
}

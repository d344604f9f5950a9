/*
 * Numbers every module of a patch and converts between that number and its section and slot, using
 * two tables built at compile time. It also writes each kind's default bytes into a patch image,
 * builds the starter record and recognises it again, and copies names. A slot's bytes sit at its
 * section's offset plus the slot times the family's bytes per slot. metapatch_init_empty zeroes
 * the record, runs metapatch_set_defaults and only then overwrites a few slots. metapatch_is_empty
 * checks the name and a handful of those bytes, not the whole image.
 */
#include "engine/metapatch.h"

#include "engine/catalogue.h"

#include <cstring>

namespace
{
constexpr uint8_t slot_counts[METAPATCH_SECTION_COUNT] = {METAPATCH_GENERAL_SLOTS, METAPATCH_OSC_SLOTS,
                                                          METAPATCH_FX_SLOTS, METAPATCH_MOD_SLOTS,
                                                          METAPATCH_MAPPING_SLOTS};

// Module numbers 0..7 are the general slots, with the two matrices before the arpeggiator.
constexpr uint8_t general_slot_of_module[8] = {0, 1, 2, 3, 4, 6, 7, 5};

// Modules 0..7 follow general_slot_of_module, so module 5 lands on general slot 6 and module 7 on
// slot 5. The other sections come after them in order, slot by slot. The static_assert below makes
// the total equal METAPATCH_MODULE_COUNT, so module ends exactly at the array's size.
constexpr std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> make_coords_table()
{
    std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> table{};
    size_t module = 0;
    for (uint8_t slot : general_slot_of_module)
        table[module++] = metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, slot);
    for (uint8_t section = METAPATCH_SECTION_OSC; section < METAPATCH_SECTION_COUNT; ++section)
        for (uint8_t slot = 0; slot < slot_counts[section]; ++slot)
            table[module++] = metapatch_make_module_coords(section, slot);
    return table;
}

constexpr auto coords_table = make_coords_table();

// This is the inverse of coords_table over a grid of METAPATCH_MAX_SLOTS cells per section. Cells
// for slots a section lacks stay 0 from value-initialisation, and 0 is a real module number.
constexpr std::array<metapatch_module_index_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> make_index_table()
{
    std::array<metapatch_module_index_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> table{};
    for (size_t module = 0; module < METAPATCH_MODULE_COUNT; ++module)
    {
        const auto coords = coords_table[module];
        table[metapatch_coords_section(coords) * METAPATCH_MAX_SLOTS + metapatch_coords_slot(coords)] =
            static_cast<metapatch_module_index_t>(module);
    }
    return table;
}

static_assert(METAPATCH_GENERAL_SLOTS + METAPATCH_OSC_SLOTS + METAPATCH_FX_SLOTS + METAPATCH_MOD_SLOTS +
                  METAPATCH_MAPPING_SLOTS ==
              METAPATCH_MODULE_COUNT);
// The mapping section comes last and ends exactly at the image's end.
static_assert(METAPATCH_MAPPING_OFFSET + METAPATCH_MAPPING_SLOTS * METAPATCH_MAPPING_BYTES == METAPATCH_IMAGE_SIZE);

uint8_t* slot_bytes(metapatch_t* patch, uint8_t section, uint8_t slot)
{
    // There is no range check here, so section and slot must already be valid.
    return patch->bytes + metapatch_section_offsets[section] + slot * metapatch_families[section].bytes_per_slot;
}

uint8_t* mapping_bytes(metapatch_record_t* record, uint8_t mapping)
{
    return slot_bytes(&record->image, METAPATCH_SECTION_MAPPINGS, mapping);
}

// Byte k takes the default of parameter k, truncated to 8 bits.
void write_defaults(uint8_t* bytes, const metapatch_module_t* kind)
{
    for (uint64_t k = 0; k < kind->param_count; ++k)
        bytes[k] = static_cast<uint8_t>(kind->params[k].default_value);
}
} // namespace

const std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> metapatch_module_coords_table = coords_table;
const std::array<metapatch_module_index_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS>
    metapatch_module_index_table = make_index_table();

metapatch_module_index_t metapatch_module_index(uint8_t section, uint8_t slot) noexcept
{
    // Without this check a slot past the section's count would read a 0 cell and be taken for
    // module 0.
    if (section >= METAPATCH_SECTION_COUNT || slot >= slot_counts[section])
        return METAPATCH_NO_MODULE;
    return metapatch_module_index_table[section * METAPATCH_MAX_SLOTS + slot];
}

metapatch_module_coords_t metapatch_module_coords(metapatch_module_index_t module) noexcept
{
    // A number out of range gives the coordinates 0xFFFF instead of reading past the table.
    if (module >= METAPATCH_MODULE_COUNT)
        return 0xFFFF;
    return metapatch_module_coords_table[module];
}

size_t metapatch_copy_name(uint8_t* dst, const uint8_t* src) noexcept
{
    size_t length = 0;
    // Copies at most METAPATCH_NAME_MAX bytes, stops at the first 0, then zero-fills the rest of
    // the field. For example, "Bass" returns 4 and clears bytes 4 up to METAPATCH_NAME_FIELD. The
    // memset length is unsigned, so the field must be at least METAPATCH_NAME_MAX long.
    while (length < METAPATCH_NAME_MAX && src[length] != 0)
    {
        dst[length] = src[length];
        ++length;
    }
    std::memset(dst + length, 0, METAPATCH_NAME_FIELD - length);
    return length;
}

void metapatch_set_defaults(metapatch_t* patch) noexcept
{
    if (patch == nullptr)
        return;
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            uint8_t* bytes = slot_bytes(patch, section, slot);
            // A slot whose bytes name no known kind, or a kind without parameters, is left as it
            // is.
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            if (kind == nullptr || kind->param_count == 0)
                continue;
            if (family.has_type_byte)
            {
                // The kind byte takes its own default (the empty kind); then the
                // kind it names now gets its defaults.
                bytes[0] = static_cast<uint8_t>(kind->params[0].default_value);
                kind = metapatch_find_kind_of_bytes(section, bytes, slot);
                if (kind == nullptr)
                    continue;
            }
            write_defaults(bytes, kind);
        }
    }
}

void metapatch_init_empty(metapatch_record_t* record) noexcept
{
    if (record == nullptr)
        return;
    // Zeroing first leaves the name padded with 0 after METAPATCH_EMPTY_NAME, which
    // metapatch_is_empty relies on. It also clears every byte that no default covers.
    std::memset(record, 0, sizeof(*record));
    std::memcpy(record->name, METAPATCH_EMPTY_NAME, std::strlen(METAPATCH_EMPTY_NAME));
    // The defaults have to come before the edits below, or they would overwrite them.
    metapatch_set_defaults(&record->image);

    // Oscillator 1: a sine played from the controller's pitch.
    uint8_t* osc1 = slot_bytes(&record->image, METAPATCH_SECTION_OSC, 0);
    osc1[0] = 34; // sine
    osc1[1] = 1;  // pitch source: controller
    osc1[2] = 64;
    osc1[3] = 64;

    // Modulator 1: a simple LFO at a middle rate.
    uint8_t* mod1 = slot_bytes(&record->image, METAPATCH_SECTION_MOD, 0);
    mod1[0] = 1; // lfo_simple
    mod1[1] = 64;

    // Expression drives the patch level; Control A the morph; Control B the
    // fine pitch, deepened by the LFO through the sidechain.
    uint8_t* map1 = mapping_bytes(record, 0);
    map1[METAPATCH_MAPPING_SOURCE] = METAPATCH_VALUE_SOURCE_EXPRESSION;
    map1[METAPATCH_MAPPING_DESTINATION_MODULE] = 0;
    map1[METAPATCH_MAPPING_DESTINATION_PARAM] = 0;
    map1[METAPATCH_MAPPING_AMOUNT] = 127;

    uint8_t* map2 = mapping_bytes(record, 1);
    map2[METAPATCH_MAPPING_SOURCE] = METAPATCH_VALUE_SOURCE_CTRL1;
    map2[METAPATCH_MAPPING_DESTINATION_MODULE] = 5;
    map2[METAPATCH_MAPPING_DESTINATION_PARAM] = 0;
    map2[METAPATCH_MAPPING_AMOUNT] = 127;

    uint8_t* map3 = mapping_bytes(record, 2);
    map3[METAPATCH_MAPPING_SOURCE] = METAPATCH_VALUE_SOURCE_CTRL2;
    map3[METAPATCH_MAPPING_DESTINATION_MODULE] = 0;
    map3[METAPATCH_MAPPING_DESTINATION_PARAM] = 3;
    map3[METAPATCH_MAPPING_AMOUNT] = 64;
    map3[METAPATCH_MAPPING_SIDECHAIN] = METAPATCH_VALUE_SOURCE_MOD1;
    map3[METAPATCH_MAPPING_SIDECHAIN_AMOUNT] = 70;
}

bool metapatch_is_empty(const metapatch_record_t* record) noexcept
{
    if (record == nullptr)
        return false;
    const uint8_t* name = record->name;
    const size_t name_length = std::strlen(METAPATCH_EMPTY_NAME);
    // The name must match METAPATCH_EMPTY_NAME exactly and be followed by a 0, so a longer name
    // that shares the prefix fails.
    if (std::memcmp(name, METAPATCH_EMPTY_NAME, name_length) != 0 || name[name_length] != 0)
        return false;
    const uint8_t* b = record->image.bytes;
    // Mapping 2 is record index 1 and mapping 4 is index 3.
    const uint8_t mapping2_source = b[METAPATCH_MAPPING_OFFSET + 1 * METAPATCH_MAPPING_BYTES];
    const uint8_t mapping4_source = b[METAPATCH_MAPPING_OFFSET + 3 * METAPATCH_MAPPING_BYTES];
    // Only these bytes are compared, so a starter record whose other bytes have changed still
    // counts as empty. Mapping 2 may hold source 0, 2 or 3, and modulator 1 may be empty or the
    // LFO.
    return b[1] == 0                                                       // colour grey
           && b[METAPATCH_OSC_OFFSET] == 34                                // oscillator 1: sine
           && b[METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES] == 0           // oscillator 2: empty
           && b[METAPATCH_FX_OFFSET] == 0                                  // effect 1: empty
           && b[METAPATCH_MOD_OFFSET] <= 1                                 // modulator 1: empty or simple LFO
           && b[METAPATCH_MOD_OFFSET + METAPATCH_MOD_BYTES] == 0           // modulator 2: empty
           && (mapping2_source == 0 || mapping2_source == 2 || mapping2_source == 3)
           && mapping4_source == 0;
}

void metapatch_get_name(const metapatch_record_t* record, metapatch_name_t* out) noexcept
{
    if (out == nullptr)
        return;
    // A missing record yields an all-zero name and colour 0 rather than leaving out untouched.
    if (record == nullptr)
    {
        std::memset(out, 0, sizeof(*out));
        return;
    }
    metapatch_copy_name(reinterpret_cast<uint8_t*>(out->name), record->name);
    // Image byte 1 is the colour, the same byte metapatch_is_empty expects to be 0.
    out->color = record->image.bytes[1];
}

// Module numbers: the flat numbering 0..63 of a patch's slots, both ways.
#include "engine/catalogue/patch_types.h"

namespace
{
// Slots per section in section order; the coordinates builder walks it, and metapatch_module_index
// checks slots against it because each section gets 32 index cells.
constexpr uint8_t slot_counts[METAPATCH_SECTION_COUNT] = {METAPATCH_GENERAL_SLOTS, METAPATCH_OSC_SLOTS,
                                                          METAPATCH_FX_SLOTS, METAPATCH_MOD_SLOTS,
                                                          METAPATCH_MAPPING_SLOTS};

// Module numbers 0..7 are the general slots, with the two matrices before the arpeggiator.
constexpr uint8_t general_slot_of_module[8] = {0, 1, 2, 3, 4, 6, 7, 5};

// Numbers the eight general slots through the reordering above (module 7 is the arpeggiator, slot
// 5), then every slot of the later sections in order: oscillators 8..10, effects 11..15,
// modulators 16..31, mappings 32..63.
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

// Inverts the coordinates table, e.g. oscillator slot 2 (section 1) fills cell 34 with module 10;
// cells that no module names keep 0.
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

// The counts sum to 64, so the builder's loop fills each entry exactly once.
static_assert(METAPATCH_GENERAL_SLOTS + METAPATCH_OSC_SLOTS + METAPATCH_FX_SLOTS + METAPATCH_MOD_SLOTS +
                  METAPATCH_MAPPING_SLOTS ==
              METAPATCH_MODULE_COUNT);
static_assert(METAPATCH_MAPPING_OFFSET + METAPATCH_MAPPING_SLOTS * METAPATCH_MAPPING_BYTES == METAPATCH_IMAGE_SIZE);
} // namespace

const std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> metapatch_module_coords_table = coords_table;
const std::array<metapatch_module_index_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS>
    metapatch_module_index_table = make_index_table();

metapatch_module_index_t metapatch_module_index(uint8_t section, uint8_t slot) noexcept
{
    // Unnamed cells read as module 0, so this bound check keeps a bad slot from passing as module
    // 0.
    if (section >= METAPATCH_SECTION_COUNT || slot >= slot_counts[section])
        return METAPATCH_NO_MODULE;
    return metapatch_module_index_table[section * METAPATCH_MAX_SLOTS + slot];
}

metapatch_module_coords_t metapatch_module_coords(metapatch_module_index_t module) noexcept
{
    // Numbers past 63 give 0xFFFF rather than reading past the table.
    if (module >= METAPATCH_MODULE_COUNT)
        return 0xFFFF;
    return metapatch_module_coords_table[module];
}

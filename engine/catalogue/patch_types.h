// Patch image, patch record, the coordinates that point into them and the
// module-number tables. Types only: the catalogue and the patch model both build on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Section numbers, in image order.
enum metapatch_section_index_t : uint8_t
{
    METAPATCH_SECTION_GENERAL = 0,
    METAPATCH_SECTION_OSC = 1,
    METAPATCH_SECTION_FX = 2,
    METAPATCH_SECTION_MOD = 3,
    METAPATCH_SECTION_MAPPINGS = 4,
    METAPATCH_SECTION_COUNT = 5,
};

constexpr size_t METAPATCH_IMAGE_SIZE = 960;
constexpr size_t METAPATCH_RECORD_SIZE = 978;
constexpr size_t METAPATCH_NAME_FIELD = 17; // record bytes 961..977
constexpr size_t METAPATCH_NAME_MAX = 16;

constexpr size_t METAPATCH_GENERAL_OFFSET = 0, METAPATCH_GENERAL_SLOTS = 8, METAPATCH_GENERAL_BYTES = 16;
constexpr size_t METAPATCH_OSC_OFFSET = 128, METAPATCH_OSC_SLOTS = 3, METAPATCH_OSC_BYTES = 20;
constexpr size_t METAPATCH_FX_OFFSET = 188, METAPATCH_FX_SLOTS = 5, METAPATCH_FX_BYTES = 20;
constexpr size_t METAPATCH_MOD_OFFSET = 288, METAPATCH_MOD_SLOTS = 16, METAPATCH_MOD_BYTES = 20;
constexpr size_t METAPATCH_MAPPING_OFFSET = 608, METAPATCH_MAPPING_SLOTS = 32, METAPATCH_MAPPING_BYTES = 11;

// The 960-byte patch image: one byte per parameter.
struct metapatch_t
{
    uint8_t bytes[METAPATCH_IMAGE_SIZE];
};
static_assert(sizeof(metapatch_t) == 960);

// The 978-byte unit of the bank, the current patch and the undo snapshots.
struct metapatch_record_t
{
    metapatch_t image;           // 0..959
    uint8_t reserved;            // 960, not carried by the portable record
    uint8_t name[METAPATCH_NAME_FIELD]; // 961..977; byte 977 is always 0
};
static_assert(sizeof(metapatch_record_t) == METAPATCH_RECORD_SIZE);
static_assert(offsetof(metapatch_record_t, name) == 961);

// Name (always NUL-terminated) and colour, as the bank list receives them.
struct metapatch_name_t
{
    char name[17];
    uint8_t color;
};
static_assert(sizeof(metapatch_name_t) == 18);

// Flat module number 0..63 over all slots of a patch.
using metapatch_module_index_t = uint8_t;

// Section in the low byte, slot in the high byte.
using metapatch_module_coords_t = uint16_t;

struct metapatch_param_coords_t
{
    uint8_t section;
    uint8_t slot;
    uint8_t param;
};
static_assert(sizeof(metapatch_param_coords_t) == 3);

constexpr size_t METAPATCH_MODULE_COUNT = 64;       // module numbers 0..63
constexpr size_t METAPATCH_MAX_SLOTS = 32;          // the widest section (mappings)
constexpr uint8_t METAPATCH_NO_MODULE = 255;        // module number of a cell that names no slot
constexpr uint8_t METAPATCH_MISSING_DESTINATION = 127; // destination_param of a vanished destination

// General slots, in slot order.
enum metapatch_general_slot_t : uint8_t
{
    METAPATCH_GENERAL_PATCH = 0,
    METAPATCH_GENERAL_VELOCITY_ENVELOPE = 1,
    METAPATCH_GENERAL_MIX_MAIN = 2,
    METAPATCH_GENERAL_MIX_AUX = 3,
    METAPATCH_GENERAL_REVERB = 4,
    METAPATCH_GENERAL_ARP = 5,
    METAPATCH_GENERAL_MACROS = 6,
    METAPATCH_GENERAL_MACROS2 = 7,
};

// Bytes of a mapping slot.
enum metapatch_mapping_byte_t : uint8_t
{
    METAPATCH_MAPPING_SOURCE = 0,
    METAPATCH_MAPPING_DESTINATION_MODULE = 1,
    METAPATCH_MAPPING_DESTINATION_PARAM = 2,
    METAPATCH_MAPPING_AMOUNT = 3,
    METAPATCH_MAPPING_MIN = 4,
    METAPATCH_MAPPING_MAX = 5,
    METAPATCH_MAPPING_CURVE = 6,
    METAPATCH_MAPPING_SMOOTHING = 7,
    METAPATCH_MAPPING_SCALE = 8,
    METAPATCH_MAPPING_SIDECHAIN = 9,
    METAPATCH_MAPPING_SIDECHAIN_AMOUNT = 10,
};

// The 47 value sources (options of the `value_source` type).
enum metapatch_type_value_source_t : uint8_t
{
    METAPATCH_VALUE_SOURCE_NONE = 0,
    METAPATCH_VALUE_SOURCE_EXPRESSION = 1,
    METAPATCH_VALUE_SOURCE_CTRL1 = 2, // Control A .. D
    METAPATCH_VALUE_SOURCE_CTRL2 = 3,
    METAPATCH_VALUE_SOURCE_CTRL3 = 4,
    METAPATCH_VALUE_SOURCE_CTRL4 = 5,
    METAPATCH_VALUE_SOURCE_PITCH = 6,
    METAPATCH_VALUE_SOURCE_BEND = 7,
    METAPATCH_VALUE_SOURCE_HOLD_PEDAL = 8,
    METAPATCH_VALUE_SOURCE_PITCH_CLASS = 9,
    METAPATCH_VALUE_SOURCE_ARP = 10,
    METAPATCH_VALUE_SOURCE_VELENV = 11,
    METAPATCH_VALUE_SOURCE_MOD1 = 12,  // modulator k (1..16) writes 11 + k
    METAPATCH_VALUE_SOURCE_MOD16 = 27,
    METAPATCH_VALUE_SOURCE_MACRO1 = 28, // macro m (1..14) is 27 + m
    METAPATCH_VALUE_SOURCE_MACRO14 = 41,
    METAPATCH_VALUE_SOURCE_POLY1 = 42,
    METAPATCH_VALUE_SOURCE_POLY2 = 43,
    METAPATCH_VALUE_SOURCE_POLY3 = 44,
    METAPATCH_VALUE_SOURCE_CONSTANT = 45,
    METAPATCH_VALUE_SOURCE_RANDOM = 46, // 47 sources in all
};

// The 26 trigger sources (options of the `trigger_source` type).
enum metapatch_type_trigger_source_t : uint8_t
{
    METAPATCH_TRIGGER_NONE = 0,
    METAPATCH_TRIGGER_MONO = 1,
    METAPATCH_TRIGGER_LEGATO = 2,
    METAPATCH_TRIGGER_NOTE_ON = 3,
    METAPATCH_TRIGGER_LEGATO_END = 4,
    METAPATCH_TRIGGER_NOTE_CHANGE = 5,
    METAPATCH_TRIGGER_SYNC_FIRST = 6, // "Sync (4/1)" .. "Sync (1/32T)": 6 + clock division index
    METAPATCH_TRIGGER_SYNC_LAST = 19,
    METAPATCH_TRIGGER_CHANNEL1 = 20, // trigger output n (1..6) fires 19 + n
    METAPATCH_TRIGGER_CHANNEL2 = 21,
    METAPATCH_TRIGGER_CHANNEL3 = 22,
    METAPATCH_TRIGGER_CHANNEL4 = 23,
    METAPATCH_TRIGGER_ARP_STEP = 24,
    METAPATCH_TRIGGER_SYNC_RESET = 25, // 26 sources in all
};

// Module coordinates: section in the low byte, slot in the high byte.
constexpr metapatch_module_coords_t metapatch_make_module_coords(uint8_t section, uint8_t slot)
{
    return static_cast<metapatch_module_coords_t>(section | (slot << 8));
}
constexpr uint8_t metapatch_coords_section(metapatch_module_coords_t coords) { return coords & 0xFF; }
constexpr uint8_t metapatch_coords_slot(metapatch_module_coords_t coords) { return coords >> 8; }

// Parameter coordinates packed in an integer: section | slot << 8 | parameter << 16.
constexpr uint32_t metapatch_pack_param_coords(metapatch_param_coords_t c)
{
    return static_cast<uint32_t>(c.section) | (static_cast<uint32_t>(c.slot) << 8) |
           (static_cast<uint32_t>(c.param) << 16);
}
constexpr metapatch_param_coords_t metapatch_unpack_param_coords(uint64_t packed)
{
    return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16)};
}

// Module number -> {section, slot}, for module numbers 0..63.
extern const std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> metapatch_module_coords_table;
// {section, slot} -> module number, indexed section * 32 + slot; cells that name no slot hold 0.
extern const std::array<metapatch_module_index_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS>
    metapatch_module_index_table;

// Checked forms of the two tables: METAPATCH_NO_MODULE for a section or slot
// outside the patch; coordinates 0xFFFF for a module number above 63.
metapatch_module_index_t metapatch_module_index(uint8_t section, uint8_t slot) noexcept;
metapatch_module_coords_t metapatch_module_coords(metapatch_module_index_t module) noexcept;

// Patch image, patch record and the coordinates that point into them.
#pragma once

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

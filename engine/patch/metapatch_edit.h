// The patch edit executor: every change the editor makes to a patch image goes
// through metapatch_apply_edit as a small command. It keeps the patch
// consistent (values held inside their types, parameters reset when a slot
// changes kind, mapping and modulator references following slots that move or
// swap) and reports what changed in a 64-byte change map.
#pragma once

#include "engine/patch/metapatch.h"

#include <array>
#include <cstdint>

enum metapatch_edit_kind_t : uint8_t
{
    METAPATCH_EDIT_REPLACE = 1, // argument: pointer to a 960-byte image to copy in
    METAPATCH_EDIT_SET = 2,     // bits 0-7 section, 8-15 slot, 16-23 parameter, 24-31 value
    METAPATCH_EDIT_RESET = 3,   // bits 0-7 section, 8-15 slot, 16-23 parameter
    METAPATCH_EDIT_MOVE = 4,    // bits 0-7 section, 8-15 from slot, 16-23 to slot
    METAPATCH_EDIT_SWAP = 5,    // bits 0-7 section, 8-15 first slot, 16-23 second slot
};

struct metapatch_edit_t
{
    uint8_t kind;      // metapatch_edit_kind_t; any other kind does nothing
    uint64_t argument; // by kind, as above
};

// One entry per slot of the patch, at the slot's change-map position (the module
// number, except general slots 5, 6, 7 at positions 5, 6, 7): ' ' unchanged;
// 0..31 exactly that parameter changed; '!' several parameters or the whole slot.
struct metapatch_change_map_t
{
    uint8_t entries[64];
};
static_assert(sizeof(metapatch_change_map_t) == 64);

constexpr uint8_t METAPATCH_CHANGE_NONE = ' ';
constexpr uint8_t METAPATCH_CHANGE_WHOLE = '!';
constexpr uint8_t METAPATCH_CHANGE_NO_POSITION = 255;

// Argument builders.
constexpr uint64_t metapatch_edit_set_argument(uint8_t section, uint8_t slot, uint8_t param, uint8_t value)
{
    return static_cast<uint64_t>(section) | (static_cast<uint64_t>(slot) << 8) |
           (static_cast<uint64_t>(param) << 16) | (static_cast<uint64_t>(value) << 24);
}
constexpr uint64_t metapatch_edit_slots_argument(uint8_t section, uint8_t first, uint8_t second)
{
    return static_cast<uint64_t>(section) | (static_cast<uint64_t>(first) << 8) | (static_cast<uint64_t>(second) << 16);
}

// Change-map position by section * 32 + slot (METAPATCH_CHANGE_NO_POSITION
// for slots a section does not have), and its inverse: the module coordinates
// (section in the low byte, slot in the high byte) of each of the 64 positions.
extern const std::array<uint8_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> metapatch_change_index_table;
extern const std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> metapatch_change_coords_table;

// Change-map position of a slot; METAPATCH_CHANGE_NO_POSITION outside the patch.
uint8_t metapatch_change_map_position(uint8_t section, uint8_t slot) noexcept;

// Fills a map with ' '.
void metapatch_change_map_clear(metapatch_change_map_t* map) noexcept;

// The merge of two entries: ' ' takes the other; equal parameter indices stay;
// anything else gives '!'.
uint8_t metapatch_change_merge(uint8_t a, uint8_t b) noexcept;

// Merges the map of a later edit into an earlier one, entry by entry.
void metapatch_change_map_merge(metapatch_change_map_t* into, const metapatch_change_map_t* other) noexcept;

// Applies one command to the image and marks the map (which the caller fills
// with ' ' beforehand). Commands that do not apply change and mark nothing.
void metapatch_apply_edit(metapatch_t* image, const metapatch_edit_t* edit, metapatch_change_map_t* map) noexcept;

// Sets parameter (section | slot << 8 | parameter << 16) to value, held inside
// its type, with every consequence of a kind change or a mapping retarget.
void metapatch_set_parameter(metapatch_t* image, uint32_t coords, uint8_t value, metapatch_change_map_t* map) noexcept;

// Adds a mapping from a value source to one parameter (or extra destination
// number >= 32) of a slot, given as section | slot << 8 | parameter << 16, in the
// first free mapping, and marks what it wrote in `map` (the caller's map, merged
// by the usual rule; null marks nothing). False only when all 32 mappings are in
// use; a destination that the slot's kind does not offer writes nothing.
bool metapatch_add_mapping(metapatch_t* image, uint8_t source, uint32_t destination, uint8_t amount,
                           metapatch_change_map_t* map, uint8_t sidechain, uint8_t sidechain_amount) noexcept;

/*
 * Runs patch edit commands on a patch image and records in a 64-entry change map which slots
 * changed. metapatch_apply_edit unpacks a command's argument and passes it to
 * metapatch_set_parameter, reset_parameter, move_slot or swap_slots. Setting a value holds it
 * inside its type, then takes one of three paths: a kind change resets parameters and re-aims
 * mappings, a mapping retarget settles its destination, or a single parameter is marked. Moves and
 * swaps shift slot bytes first; follow_slots then renumbers mapping destinations and modulator
 * value sources. Map positions come from a table built at compile time.
 */
#include "engine/patch/metapatch_edit.h"

#include "engine/catalogue/catalogue.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Value source number of modulator slot 0. follow_slots treats sources from here up to here + slot
// count - 1 as modulator outputs, and renumbers them when modulators move or swap.
constexpr uint8_t first_modulator_source = METAPATCH_VALUE_SOURCE_MOD1; // modulator slot n writes 12 + n
// Parameters whose type has this style hold a value source number, so follow_slots rewrites them
// along with mapping sources.
constexpr uint8_t value_source_style = 11;

// Change-map position by section * 32 + slot: the module number, except that
// the general slots keep their slot order.
constexpr std::array<uint8_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> make_positions()
{
    // Every cell starts with no position. Slots beyond a section's slot count stay unmapped, and
    // mark_whole, mark_param and metapatch_change_map_position ignore them.
    std::array<uint8_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> table{};
    for (uint8_t& cell : table)
        cell = METAPATCH_CHANGE_NO_POSITION;
    constexpr uint8_t slots[METAPATCH_SECTION_COUNT] = {METAPATCH_GENERAL_SLOTS, METAPATCH_OSC_SLOTS,
                                                        METAPATCH_FX_SLOTS, METAPATCH_MOD_SLOTS,
                                                        METAPATCH_MAPPING_SLOTS};
    // Positions are handed out one after another, section by section in slot order, so each
    // section's slots take one contiguous run of the map.
    uint8_t position = 0;
    for (size_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
        for (size_t slot = 0; slot < slots[section]; ++slot)
            table[section * METAPATCH_MAX_SLOTS + slot] = position++;
    return table;
}
constexpr auto positions = make_positions();

// Inverts positions: for each position in use it stores the coordinates of the slot that owns it.
// Cells without a position are skipped.
constexpr std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> make_position_coords()
{
    std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> table{};
    for (size_t cell = 0; cell < positions.size(); ++cell)
        if (positions[cell] != METAPATCH_CHANGE_NO_POSITION)
            table[positions[cell]] = metapatch_make_module_coords(static_cast<uint8_t>(cell / METAPATCH_MAX_SLOTS),
                                                                  static_cast<uint8_t>(cell % METAPATCH_MAX_SLOTS));
    return table;
}

// Marks the slot '!' (whole slot changed); a slot with no position marks nothing.
void mark_whole(metapatch_change_map_t* map, uint8_t section, uint8_t slot)
{
    const uint8_t position = metapatch_change_map_position(section, slot);
    if (position != METAPATCH_CHANGE_NO_POSITION)
        map->entries[position] = METAPATCH_CHANGE_WHOLE;
}

// Merges one parameter index into the slot's entry by metapatch_change_merge. A clear entry takes
// the index, the same index stays, and a second, different index turns it into '!'.
void mark_param(metapatch_change_map_t* map, uint8_t section, uint8_t slot, uint8_t param)
{
    const uint8_t position = metapatch_change_map_position(section, slot);
    if (position != METAPATCH_CHANGE_NO_POSITION)
        map->entries[position] = metapatch_change_merge(map->entries[position], param);
}

// Start of a slot's bytes: the section's offset plus slot times the section's slot size. Nothing
// here checks slot against the section's slot count, so callers pass slots inside it.
uint8_t* slot_bytes(metapatch_t* image, uint8_t section, uint8_t slot)
{
    return image->bytes + metapatch_section_offsets[section] + slot * metapatch_families[section].bytes_per_slot;
}

uint8_t* mapping_bytes(metapatch_t* image, uint8_t mapping)
{
    return slot_bytes(image, METAPATCH_SECTION_MAPPINGS, mapping);
}

// Number of destinations a kind offers. It is 0 for no kind or for a kind without a destination
// list, so callers can loop without null checks.
uint8_t destination_count(const metapatch_module_t* kind)
{
    return kind == nullptr || kind->destinations == nullptr ? 0 : static_cast<uint8_t>(kind->destination_count);
}

uint8_t extra_count(const metapatch_module_t* kind)
{
    return kind == nullptr || kind->extras == nullptr ? 0 : static_cast<uint8_t>(kind->extra_count);
}

// Position of a mapping's destination after its slot changed from old_kind to new_kind.
uint8_t carry_destination(uint8_t position, const metapatch_module_t* old_kind, const metapatch_module_t* new_kind)
{
    const uint8_t old_count = destination_count(old_kind);
    const uint8_t new_count = destination_count(new_kind);
    // A position past the old list is kept as it is when the new list reaches it; otherwise the
    // mapping loses its destination.
    if (position >= old_count)
        return position < new_count ? position : METAPATCH_MISSING_DESTINATION;
    // old_kind is not null here because old_count > position. Entries below
    // METAPATCH_DESTINATION_EXTRA name a parameter; entries from it upward name an extra
    // destination.
    const uint8_t entry = old_kind->destinations[position];
    if (entry < METAPATCH_DESTINATION_EXTRA)
    {
        // A parameter destination survives only at the same list position, and only when the new
        // kind also has a parameter there within its own parameter count.
        if (position < new_count)
        {
            const uint8_t new_entry = new_kind->destinations[position];
            if (new_entry < METAPATCH_DESTINATION_EXTRA && new_entry < new_kind->param_count)
                return position;
        }
        return METAPATCH_MISSING_DESTINATION;
    }
    // entry - (EXTRA - 1) is the extra's 1-based number. For example, entry EXTRA + 2 is the third
    // extra, so a new kind with only two extras drops it before the list is searched.
    if (extra_count(new_kind) < entry - (METAPATCH_DESTINATION_EXTRA - 1))
        return METAPATCH_MISSING_DESTINATION;
    // An extra the new kind does have is found by value, so the mapping follows it even when it
    // sits at another position in the new list.
    for (uint8_t j = 0; j < new_count; ++j)
        if (new_kind->destinations[j] == entry)
            return j;
    return METAPATCH_MISSING_DESTINATION;
}

// Runs after bytes[0] already holds the new kind; old_index is the kind byte it replaced.
void change_kind(metapatch_t* image, uint8_t section, uint8_t slot, uint8_t old_index, metapatch_change_map_t* map)
{
    uint8_t* bytes = slot_bytes(image, section, slot);
    const metapatch_module_t* old_kind = metapatch_find_kind(section, old_index);
    const metapatch_module_t* new_kind = metapatch_find_kind(section, bytes[0]);
    const size_t slot_size = metapatch_families[section].bytes_per_slot;
    // An old byte that names no kind counts as having no parameters, so every parameter of the new
    // kind is reset to its default.
    const size_t old_params = old_kind == nullptr ? 0 : old_kind->param_count;
    if (new_kind != nullptr)
    {
        // Byte 0 is the kind byte and is skipped. A parameter keeps its value only when the old
        // kind had one at the same index with the same type; every other parameter within the slot
        // takes the new kind's default. A new byte that names no kind leaves the bytes untouched.
        const size_t new_params = std::min<size_t>(new_kind->param_count, slot_size);
        for (size_t j = 1; j < new_params; ++j)
            if (j >= old_params || old_kind->params[j].type != new_kind->params[j].type)
                bytes[j] = static_cast<uint8_t>(new_kind->params[j].default_value);
    }
    mark_whole(map, section, slot);

    // Each mapping in use (source not 0) that aims at this module is marked whole, and its
    // destination position is carried over to the new kind's list. Mappings with source 0 are free
    // and are skipped.
    const uint8_t module = metapatch_module_index(section, slot);
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
    {
        uint8_t* mapping = mapping_bytes(image, m);
        if (mapping[METAPATCH_MAPPING_SOURCE] == 0 || mapping[METAPATCH_MAPPING_DESTINATION_MODULE] != module)
            continue;
        mark_whole(map, METAPATCH_SECTION_MAPPINGS, m);
        mapping[METAPATCH_MAPPING_DESTINATION_PARAM] =
            carry_destination(mapping[METAPATCH_MAPPING_DESTINATION_PARAM], old_kind, new_kind);
    }
}

// Keeps a mapping's destination parameter inside its destination's list; a
// destination module that names no kind leaves both destination bytes 0.
void settle_destination(metapatch_t* image, uint8_t* mapping)
{
    const uint8_t module = mapping[METAPATCH_MAPPING_DESTINATION_MODULE];
    // A module number at or beyond the module count, or one whose slot holds no kind, clears the
    // destination.
    const metapatch_module_t* kind =
        module < METAPATCH_MODULE_COUNT ? metapatch_find_module_kind(image, module) : nullptr;
    if (kind == nullptr)
    {
        mapping[METAPATCH_MAPPING_DESTINATION_MODULE] = 0;
        mapping[METAPATCH_MAPPING_DESTINATION_PARAM] = 0;
        return;
    }
    // A kind with no destinations gets position 0. A position past the end is pulled back to the
    // last one: position 9 with 4 destinations becomes 3.
    const uint8_t count = destination_count(kind);
    if (count == 0)
        mapping[METAPATCH_MAPPING_DESTINATION_PARAM] = 0;
    else if (mapping[METAPATCH_MAPPING_DESTINATION_PARAM] >= count)
        mapping[METAPATCH_MAPPING_DESTINATION_PARAM] = count - 1;
}

uint8_t clamp_to_type(const metapatch_type_t* type, uint8_t value, bool module_number)
{
    // Every stored value is first capped at 127; a missing type gets only that cap.
    value = std::min<uint8_t>(value, 127);
    if (type == nullptr)
        return value;
    // List values are capped at the last option index: with 5 options, 9 becomes 4.
    if (type->value_kind == METAPATCH_VALUE_LIST && type->option_count > 0)
    {
        // A module number beyond the patch is not pulled onto the last module:
        // the mapping is then left without a destination (settle_destination).
        if (!module_number)
            value = std::min<uint8_t>(value, static_cast<uint8_t>(type->option_count - 1));
    }
    else if (type->value_kind == METAPATCH_VALUE_RANGE)
    {
        // Range values are held between the type's min and max. Value kinds other than list and
        // range keep only the 127 cap.
        value = std::clamp(value, type->min, type->max);
    }
    return value;
}

// Where slot i of a section ends up after slot `from` moved to `to`.
uint8_t moved_position(uint8_t i, uint8_t from, uint8_t to)
{
    // Moving 2 to 5 sends slot 2 to 5 and slots 3, 4, 5 down to 2, 3, 4. Moving 5 to 2 sends 5 to
    // 2 and slots 2, 3, 4 up to 3, 4, 5. Slots outside the span keep their number.
    if (i == from)
        return to;
    if (from < to && i > from && i <= to)
        return i - 1;
    if (from > to && i >= to && i < from)
        return i + 1;
    return i;
}

// Rewrites every reference to a slot of `section` through `where` (old slot ->
// new slot, or the same slot for references that do not change).
template <typename Where>
void follow_slots(metapatch_t* image, uint8_t section, Where where, metapatch_change_map_t* map)
{
    // Called after the slot bytes are already in their new places. The first pass rewrites mapping
    // destination modules that lie in this section. It reads each module number's coordinates from
    // metapatch_module_coords_table and skips numbers at or beyond the module count.
    const uint8_t slot_count = metapatch_families[section].slot_count;
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
    {
        uint8_t* mapping = mapping_bytes(image, m);
        const uint8_t module = mapping[METAPATCH_MAPPING_DESTINATION_MODULE];
        if (module >= METAPATCH_MODULE_COUNT)
            continue;
        const metapatch_module_coords_t coords = metapatch_module_coords_table[module];
        if (metapatch_coords_section(coords) != section)
            continue;
        const uint8_t slot = metapatch_coords_slot(coords);
        const uint8_t target = where(slot);
        // Only mappings whose target really changes are rewritten and marked.
        if (target != slot)
        {
            mapping[METAPATCH_MAPPING_DESTINATION_MODULE] = metapatch_module_index(section, target);
            mark_whole(map, METAPATCH_SECTION_MAPPINGS, m);
        }
    }
    // Only modulator slots are value sources, so other sections stop after the destination pass.
    if (section != METAPATCH_SECTION_MOD)
        return;

    // Modulator outputs are value sources 12 + slot.
    auto follow_source = [&](uint8_t value) -> uint8_t {
        // Values outside the modulator run are left alone. When modulator 0 moves to 2, source 12
        // becomes 14.
        if (value < first_modulator_source || value >= first_modulator_source + slot_count)
            return value;
        return static_cast<uint8_t>(first_modulator_source + where(value - first_modulator_source));
    };
    // Kinds are read from the bytes now in each slot, so each slot's parameters are checked by the
    // kind that occupies it after the move. Only parameters within both the kind's count and the
    // slot size are scanned.
    for (uint8_t n = 0; n < slot_count; ++n)
    {
        uint8_t* bytes = slot_bytes(image, section, n);
        const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, n);
        if (kind == nullptr)
            continue;
        const size_t count = std::min<size_t>(kind->param_count, metapatch_families[section].bytes_per_slot);
        for (size_t k = 0; k < count; ++k)
        {
            const metapatch_type_t* type = kind->params[k].type;
            if (type == nullptr || type->style != value_source_style)
                continue;
            const uint8_t followed = follow_source(bytes[k]);
            if (followed != bytes[k])
            {
                bytes[k] = followed;
                mark_param(map, section, n, static_cast<uint8_t>(k));
            }
        }
    }
    // Mapping sources and sidechains are renumbered the same way, and a changed mapping is marked
    // whole.
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
    {
        uint8_t* mapping = mapping_bytes(image, m);
        const uint8_t source = follow_source(mapping[METAPATCH_MAPPING_SOURCE]);
        const uint8_t sidechain = follow_source(mapping[METAPATCH_MAPPING_SIDECHAIN]);
        if (source != mapping[METAPATCH_MAPPING_SOURCE] || sidechain != mapping[METAPATCH_MAPPING_SIDECHAIN])
        {
            mapping[METAPATCH_MAPPING_SOURCE] = source;
            mapping[METAPATCH_MAPPING_SIDECHAIN] = sidechain;
            mark_whole(map, METAPATCH_SECTION_MAPPINGS, m);
        }
    }
}

// Moves and swaps need a known, copyable family and two different slots, both within its slot
// count. Anything else leaves the image and the map untouched.
bool movable(uint8_t section, uint8_t a, uint8_t b)
{
    const metapatch_family_t* family = metapatch_find_family(section);
    return family != nullptr && family->copyable && a != b && a < family->slot_count && b < family->slot_count;
}

void move_slot(metapatch_t* image, uint8_t section, uint8_t from, uint8_t to, metapatch_change_map_t* map)
{
    if (!movable(section, from, to))
        return;
    const size_t size = metapatch_families[section].bytes_per_slot;
    // One slot of the largest size the assertion checks; only the section's own slot size is
    // copied.
    uint8_t saved[METAPATCH_OSC_BYTES];
    static_assert(sizeof(saved) >= METAPATCH_MOD_BYTES && sizeof(saved) >= METAPATCH_MAPPING_BYTES);
    std::memcpy(saved, slot_bytes(image, section, from), size);
    // Moving 1 to 3 slides slots 2 and 3 down into 1 and 2, then puts the saved slot 1 into 3.
    // Moving 3 to 1 slides slots 1 and 2 up into 2 and 3. memmove is used because the ranges
    // overlap.
    if (from < to)
        std::memmove(slot_bytes(image, section, from), slot_bytes(image, section, from + 1), (to - from) * size);
    else
        std::memmove(slot_bytes(image, section, to + 1), slot_bytes(image, section, to), (from - to) * size);
    std::memcpy(slot_bytes(image, section, to), saved, size);
    // Every slot in the span changes position, so each is marked whole, not just the two ends.
    for (uint8_t n = std::min(from, to); n <= std::max(from, to); ++n)
        mark_whole(map, section, n);
    follow_slots(image, section, [from, to](uint8_t i) { return moved_position(i, from, to); }, map);
}

void swap_slots(metapatch_t* image, uint8_t section, uint8_t a, uint8_t b, metapatch_change_map_t* map)
{
    if (!movable(section, a, b))
        return;
    const size_t size = metapatch_families[section].bytes_per_slot;
    uint8_t* first = slot_bytes(image, section, a);
    uint8_t* second = slot_bytes(image, section, b);
    std::swap_ranges(first, first + size, second);
    mark_whole(map, section, a);
    mark_whole(map, section, b);
    // The slot mapping sends a to b, b to a and every other slot to itself, so only references to
    // the two swapped slots change.
    follow_slots(image, section, [a, b](uint8_t i) -> uint8_t { return i == a ? b : i == b ? a : i; }, map);
}

void reset_parameter(metapatch_t* image, uint32_t coords, metapatch_change_map_t* map)
{
    const metapatch_param_coords_t c = metapatch_unpack_param_coords(coords);
    const metapatch_module_t* kind = metapatch_find_slot_kind(image, c.section, c.slot);
    // A slot with no kind, or a parameter index the kind lacks, resets nothing.
    if (kind == nullptr || c.param >= kind->param_count)
        return;
    // The value byte is masked off so only the default is written. Resetting byte 0 of a typed
    // slot takes the kind-change path like any set.
    metapatch_set_parameter(image, coords & 0xFFFFFF, static_cast<uint8_t>(kind->params[c.param].default_value), map);
}
} // namespace

const std::array<uint8_t, METAPATCH_SECTION_COUNT * METAPATCH_MAX_SLOTS> metapatch_change_index_table = positions;
const std::array<metapatch_module_coords_t, METAPATCH_MODULE_COUNT> metapatch_change_coords_table =
    make_position_coords();

uint8_t metapatch_change_map_position(uint8_t section, uint8_t slot) noexcept
{
    // An out-of-range section or slot gives no position instead of indexing outside the table.
    if (section >= METAPATCH_SECTION_COUNT || slot >= METAPATCH_MAX_SLOTS)
        return METAPATCH_CHANGE_NO_POSITION;
    return positions[section * METAPATCH_MAX_SLOTS + slot];
}

void metapatch_change_map_clear(metapatch_change_map_t* map) noexcept
{
    if (map != nullptr)
        std::memset(map->entries, METAPATCH_CHANGE_NONE, sizeof(map->entries));
}

// For example, merge(' ', 7) = 7, merge(7, 7) = 7 and merge(7, 9) = '!'. '!' is 33, above 31, so
// '!' merged with '!' also falls through to '!'.
uint8_t metapatch_change_merge(uint8_t a, uint8_t b) noexcept
{
    if (a == METAPATCH_CHANGE_NONE)
        return b;
    if (b == METAPATCH_CHANGE_NONE)
        return a;
    if (a == b && a <= 31)
        return a;
    return METAPATCH_CHANGE_WHOLE;
}

void metapatch_change_map_merge(metapatch_change_map_t* into, const metapatch_change_map_t* other) noexcept
{
    if (into == nullptr || other == nullptr)
        return;
    for (size_t i = 0; i < sizeof(into->entries); ++i)
        into->entries[i] = metapatch_change_merge(into->entries[i], other->entries[i]);
}

void metapatch_set_parameter(metapatch_t* image, uint32_t coords, uint8_t value, metapatch_change_map_t* map) noexcept
{
    if (image == nullptr)
        return;
    // A scratch map stands in for a null map so the marking code below needs no checks; its marks
    // are dropped.
    metapatch_change_map_t scratch;
    if (map == nullptr)
    {
        metapatch_change_map_clear(&scratch);
        map = &scratch;
    }
    const metapatch_param_coords_t c = metapatch_unpack_param_coords(coords);
    // A slot with no kind, or a parameter index beyond the kind's parameters or beyond the slot's
    // bytes, changes nothing.
    uint8_t* bytes = metapatch_find_slot_bytes(image, c.section, c.slot);
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(c.section, bytes, c.slot);
    if (kind == nullptr || c.param >= kind->param_count || c.param >= metapatch_families[c.section].bytes_per_slot)
        return;
    // The comparison uses the value as given, before clamping; an equal value returns early with
    // no mark.
    if (bytes[c.param] == value)
        return;

    const bool is_mapping = c.section == METAPATCH_SECTION_MAPPINGS;
    // The destination module byte is exempt from the list cap. An out-of-range module number
    // therefore reaches settle_destination and clears the destination.
    const bool module_number = is_mapping && c.param == METAPATCH_MAPPING_DESTINATION_MODULE;
    const uint8_t old = bytes[c.param];
    bytes[c.param] = clamp_to_type(kind->params[c.param].type, value, module_number);

    // Byte 0 of a section with a type byte is the kind. The old kind is passed on so change_kind
    // can compare parameter types and carry mapping destinations.
    if (metapatch_families[c.section].has_type_byte && c.param == 0)
    {
        change_kind(image, c.section, c.slot, old, map);
    }
    else if (is_mapping && c.param <= METAPATCH_MAPPING_DESTINATION_PARAM)
    {
        // A mapping's source, destination module or destination position changes what the whole
        // mapping does, so it is marked whole. A new module or position also pulls the position
        // back inside the destination's list.
        mark_whole(map, c.section, c.slot);
        if (c.param != METAPATCH_MAPPING_SOURCE)
            settle_destination(image, bytes);
    }
    else
    {
        // Any other parameter marks only its index, which becomes '!' once a second parameter of
        // the same slot changes.
        mark_param(map, c.section, c.slot, c.param);
    }
}

void metapatch_apply_edit(metapatch_t* image, const metapatch_edit_t* edit, metapatch_change_map_t* map) noexcept
{
    if (image == nullptr || edit == nullptr)
        return;
    metapatch_change_map_t scratch;
    if (map == nullptr)
    {
        metapatch_change_map_clear(&scratch);
        map = &scratch;
    }
    const uint64_t argument = edit->argument;
    // byte_of(n) takes byte n of the argument. For metapatch_edit_set_argument(1, 4, 2, 100),
    // bytes 0 to 2 give section 1, slot 4 and parameter 2, and byte 3 gives the value 100.
    const auto byte_of = [argument](unsigned n) { return static_cast<uint8_t>(argument >> (8 * n)); };
    switch (edit->kind)
    {
    case METAPATCH_EDIT_REPLACE:
    {
        // The replace argument carries a pointer to the image to copy in; a null pointer does
        // nothing.
        const auto* source = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(argument));
        if (source == nullptr)
            return;
        std::memmove(image->bytes, source, METAPATCH_IMAGE_SIZE);
        // Any slot may have changed, so every one of the 64 entries becomes '!'.
        std::memset(map->entries, METAPATCH_CHANGE_WHOLE, sizeof(map->entries));
        break;
    }
    case METAPATCH_EDIT_SET:
        metapatch_set_parameter(image, static_cast<uint32_t>(argument & 0xFFFFFF), byte_of(3), map);
        break;
    case METAPATCH_EDIT_RESET:
        // Reset ignores byte 3 of the argument.
        reset_parameter(image, static_cast<uint32_t>(argument & 0xFFFFFF), map);
        break;
    case METAPATCH_EDIT_MOVE:
        // Move and swap read the section and two slots from bytes 0, 1 and 2, as packed by
        // metapatch_edit_slots_argument.
        move_slot(image, byte_of(0), byte_of(1), byte_of(2), map);
        break;
    case METAPATCH_EDIT_SWAP:
        swap_slots(image, byte_of(0), byte_of(1), byte_of(2), map);
        break;
    default:
        break;
    }
}

bool metapatch_add_mapping(metapatch_t* image, uint8_t source, uint32_t destination, uint8_t amount,
                           metapatch_change_map_t* map, uint8_t sidechain, uint8_t sidechain_amount) noexcept
{
    if (image == nullptr)
        return false;
    // The first mapping with source 0 is free. When none is free, the function returns false
    // without touching the image or the map.
    uint8_t free_mapping = METAPATCH_MAPPING_SLOTS;
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
        if (mapping_bytes(image, m)[METAPATCH_MAPPING_SOURCE] == 0)
        {
            free_mapping = m;
            break;
        }
    if (free_mapping == METAPATCH_MAPPING_SLOTS)
        return false;

    // The destination's parameter byte is looked up as a value in the kind's destination list; the
    // mapping stores its index in that list.
    const metapatch_param_coords_t c = metapatch_unpack_param_coords(destination);
    const metapatch_module_t* kind = metapatch_find_slot_kind(image, c.section, c.slot);
    const uint8_t count = destination_count(kind);
    uint8_t position = count;
    for (uint8_t j = 0; j < count; ++j)
        if (kind->destinations[j] == c.param)
        {
            position = j;
            break;
        }
    // A destination the kind does not offer returns true with nothing written. This includes a
    // slot with no kind, whose list is empty.
    if (position == count)
        return true;

    // Without a sidechain, the sidechain amount byte is 64, not the amount given.
    const bool with_sidechain = sidechain != 0;
    const uint8_t bytes[METAPATCH_MAPPING_BYTES] = {
        source,
        metapatch_module_index(c.section, c.slot),
        position,
        amount,
        0,   // min
        127, // max
        64,  // curve
        0,   // smoothing
        127, // scale
        with_sidechain ? sidechain : uint8_t{0},
        with_sidechain ? sidechain_amount : uint8_t{64},
    };
    // Each byte is one set edit on a fresh map; the caller's map gets their merge.
    for (uint8_t b = 0; b < METAPATCH_MAPPING_BYTES; ++b)
    {
        // Going through set edits clamps each byte and settles the destination. The module byte is
        // written before the position, so the position is checked against the new module's list.
        // Bytes that already hold their value are skipped and marked nothing. With a null map, the
        // merge does nothing.
        metapatch_change_map_t marks;
        metapatch_change_map_clear(&marks);
        const metapatch_edit_t edit{METAPATCH_EDIT_SET,
                                    metapatch_edit_set_argument(METAPATCH_SECTION_MAPPINGS, free_mapping, b, bytes[b])};
        metapatch_apply_edit(image, &edit, &marks);
        metapatch_change_map_merge(map, &marks);
    }
    return true;
}

/*
 * Builds and inspects patch records in place. slot_bytes turns a section and slot into an address
 * in a record's image, using the catalogue's section offsets and slot widths. The defaults pass
 * walks every slot of every section through it and looks up each slot's kind in the catalogue.
 * metapatch_init_empty zeroes the record, runs that defaults pass and then overwrites a few slot
 * bytes. metapatch_is_empty compares the name and a handful of those bytes against their canonical
 * values.
 */
#include "engine/patch/metapatch.h"

#include "engine/catalogue/catalogue.h"

#include <cstring>

namespace
{
// Slot n of a section starts n slot widths past the section's offset; for example, slot 2 in a
// section of 8-byte slots starts 16 bytes into the section.
uint8_t* slot_bytes(metapatch_t* patch, uint8_t section, uint8_t slot)
{
    return patch->bytes + metapatch_section_offsets[section] + slot * metapatch_families[section].bytes_per_slot;
}

uint8_t* mapping_bytes(metapatch_record_t* record, uint8_t mapping)
{
    return slot_bytes(&record->image, METAPATCH_SECTION_MAPPINGS, mapping);
}

// Parameter k of a kind lives at byte k of its slot, so the defaults are written in order from
// byte 0, and only the low byte of each default is kept.
void write_defaults(uint8_t* bytes, const metapatch_module_t* kind)
{
    for (uint64_t k = 0; k < kind->param_count; ++k)
        bytes[k] = static_cast<uint8_t>(kind->params[k].default_value);
}
} // namespace

size_t metapatch_copy_name(uint8_t* dst, const uint8_t* src) noexcept
{
    size_t length = 0;
    // Stops at the first 0 or after METAPATCH_NAME_MAX bytes, so an unterminated source still
    // gives a bounded name; the memset then pads to the end of the field. For "Pad" the length is
    // 3 and bytes 3 onward are zeroed.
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
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            if (kind == nullptr || kind->param_count == 0)
                continue;
            if (family.has_type_byte)
            {
                // The kind byte takes its own default (the empty kind); then the
                // kind it names now gets its defaults.
                bytes[0] = static_cast<uint8_t>(kind->params[0].default_value);
                // Resetting byte 0 can change which kind the slot holds, so the kind is looked up
                // again before its parameter defaults are written.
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
    // Only the name's characters are copied, so zeroing first supplies its terminator and gives
    // every byte a known value before the defaults pass.
    std::memset(record, 0, sizeof(*record));
    std::memcpy(record->name, METAPATCH_EMPTY_NAME, std::strlen(METAPATCH_EMPTY_NAME));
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
    // The byte after the prefix must be 0, so a name that merely starts with the empty name, such
    // as "(empty)2", does not count.
    if (std::memcmp(name, METAPATCH_EMPTY_NAME, name_length) != 0 || name[name_length] != 0)
        return false;
    const uint8_t* b = record->image.bytes;
    const uint8_t mapping2_source = b[METAPATCH_MAPPING_OFFSET + 1 * METAPATCH_MAPPING_BYTES];
    const uint8_t mapping4_source = b[METAPATCH_MAPPING_OFFSET + 3 * METAPATCH_MAPPING_BYTES];
    // Only these bytes are compared, so edits anywhere else in the image leave the record reported
    // as empty.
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
    // A null record gives an all-zero name and colour rather than leaving out unchanged.
    if (record == nullptr)
    {
        std::memset(out, 0, sizeof(*out));
        return;
    }
    metapatch_copy_name(reinterpret_cast<uint8_t*>(out->name), record->name);
    out->color = record->image.bytes[1];
}

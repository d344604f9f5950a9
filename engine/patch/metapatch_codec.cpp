/*
 * Converts patch records to and from a fixed-size portable form and packs that form into banks and
 * XML. Export copies the image and rewrites each slot so that list-valued parameters hold
 * catalogue stable ids and unused bytes hold a filler. Import undoes this: it maps ids back to
 * options, clamps ranges and falls back to defaults for anything unreadable. A bank is either a
 * plain run of fixed-size entries or a run of chunks, each a two-byte little-endian length
 * followed by the LZSS stream of one exported record. metapatch_bank_encode writes the chunked
 * form, and decode_compressed_bank reads it back with a fresh decoder per chunk.
 */
#include "engine/patch/metapatch_codec.h"

#include "engine/catalogue/catalogue.h"
#include "engine/patch/lzss.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t work_buffer_size = 1540; // room for one decompressed chunk

// The kind-list type of a typed section (`osc_type`, `fx_type`, `mod_type`):
// the type of every kind's parameter 0.
const metapatch_type_t* kind_list_type(uint8_t section)
{
    const metapatch_family_t& family = metapatch_families[section];
    // Returns null when the section has no kind byte, or when the catalogue gives its first kind
    // no parameter 0.
    if (!family.has_type_byte || family.kind_count == 0 || family.kinds[0].param_count == 0)
        return nullptr;
    return family.kinds[0].params[0].type;
}

uint8_t* slot_bytes(uint8_t* image, uint8_t section, uint8_t slot)
{
    return image + metapatch_section_offsets[section] + slot * metapatch_families[section].bytes_per_slot;
}

size_t param_count_in_slot(const metapatch_module_t* kind, uint8_t section)
{
    // Caps the parameter loops at the slot width, so a kind that lists more parameters than the
    // slot has bytes never writes past its slot.
    return std::min<size_t>(kind->param_count, metapatch_families[section].bytes_per_slot);
}

// Export form of one slot, in place on a copy of the record's image.
void export_slot(uint8_t* bytes, uint8_t section, uint8_t slot)
{
    const size_t size = metapatch_families[section].bytes_per_slot;
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
    if (kind == nullptr)
    {
        std::memset(bytes, METAPATCH_PORTABLE_FILLER, size);
        return;
    }
    const size_t count = param_count_in_slot(kind, section);
    // In typed sections, parameter 0 is the kind byte, so when its type is a list it is also
    // written as a stable id; non-list parameters are copied as they are.
    for (size_t k = 0; k < count; ++k)
    {
        const metapatch_type_t* type = kind->params[k].type;
        if (type != nullptr && type->value_kind == METAPATCH_VALUE_LIST)
            bytes[k] = metapatch_stable_id_of(type, bytes[k]); // 128 when the value names no option
    }
    std::memset(bytes + count, METAPATCH_PORTABLE_FILLER, size - count);
}

// One stored parameter byte as read from an entry.
uint8_t import_param(const metapatch_param_t& param, uint8_t stored)
{
    const uint8_t fallback = static_cast<uint8_t>(param.default_value);
    // Any stored byte with the top bit set, including the 128 that export writes for a value
    // naming no option, reads back as the parameter's default.
    if (stored & 0x80)
        return fallback;
    const metapatch_type_t* type = param.type;
    if (type == nullptr)
        return stored;
    switch (type->value_kind)
    {
    case METAPATCH_VALUE_LIST:
    {
        const uint8_t option = metapatch_option_of_stable_id(type, stored);
        return option == METAPATCH_NO_OPTION ? fallback : option;
    }
    case METAPATCH_VALUE_RANGE:
        // Out-of-range values move to the nearest bound; with a range of 0..100, a stored 120
        // becomes 100.
        return std::clamp(stored, type->min, type->max);
    default:
        return stored;
    }
}

void import_slot(uint8_t* bytes, uint8_t section, uint8_t slot)
{
    const metapatch_family_t& family = metapatch_families[section];
    size_t first = 0;
    if (family.has_type_byte)
    {
        uint8_t kind_index = 0;
        // A kind byte with the top bit set, an unknown stable id, or an id naming a kind past the
        // family's list all fall back to kind 0.
        if ((bytes[0] & 0x80) == 0)
        {
            kind_index = metapatch_option_of_stable_id(kind_list_type(section), bytes[0]);
            if (kind_index == METAPATCH_NO_OPTION || kind_index >= family.kind_count)
                kind_index = 0;
        }
        bytes[0] = kind_index;
        first = 1;
    }
    // The kind is looked up from the rewritten kind byte, so a typed slot's parameters are read
    // against the kind just chosen; with no kind, the whole slot is zeroed.
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
    if (kind == nullptr)
    {
        std::memset(bytes, 0, family.bytes_per_slot);
        return;
    }
    const size_t count = param_count_in_slot(kind, section);
    if (section == METAPATCH_SECTION_MAPPINGS)
    {
        // The vanished-destination marker is kept as it was written; a module
        // number beyond the patch leaves the mapping aimed at nothing.
        const uint8_t stored_param = bytes[METAPATCH_MAPPING_DESTINATION_PARAM];
        const bool no_module = bytes[METAPATCH_MAPPING_DESTINATION_MODULE] >= METAPATCH_MODULE_COUNT;
        for (size_t k = first; k < count; ++k)
            bytes[k] = import_param(kind->params[k], bytes[k]);
        if (stored_param == METAPATCH_MISSING_DESTINATION)
            bytes[METAPATCH_MAPPING_DESTINATION_PARAM] = METAPATCH_MISSING_DESTINATION;
        if (no_module)
        {
            bytes[METAPATCH_MAPPING_DESTINATION_MODULE] = 0;
            bytes[METAPATCH_MAPPING_DESTINATION_PARAM] = METAPATCH_MISSING_DESTINATION;
        }
    }
    else
    {
        for (size_t k = first; k < count; ++k)
            bytes[k] = import_param(kind->params[k], bytes[k]);
    }
    // Bytes past the kind's parameters are zeroed, replacing the filler that export wrote there.
    std::memset(bytes + count, 0, family.bytes_per_slot - count);
}

bool is_portable_header(const uint8_t* bytes)
{
    // Versions up to the current one are accepted, so older portable records still import; a newer
    // version is refused.
    return bytes[0] == METAPATCH_PORTABLE_MAGIC && bytes[1] <= METAPATCH_PORTABLE_VERSION;
}

// Decompresses one chunk into the work buffer; returns the bytes produced.
size_t decompress_chunk(const uint8_t* stream, size_t length, uint8_t* work)
{
    // A fresh decoder per chunk means no history carries over between chunks, so each chunk must
    // decode on its own.
    lzss_decoder_t decoder;
    lzss_decoder_reset(&decoder);
    size_t taken = 0;
    size_t produced = 0;
    // Sinks at most the decoder's 32-byte input buffer at a time and polls into what is left of
    // the work buffer; once that buffer is full, the loop stops and further output is dropped.
    while (taken < length && produced < work_buffer_size)
    {
        const int sunk = lzss_decoder_sink(&decoder, stream + taken, length - taken);
        if (sunk <= 0)
            break; // cannot happen: the poll below always empties the input buffer
        taken += static_cast<size_t>(sunk);
        size_t written = 0;
        const int result = lzss_decoder_poll(&decoder, work + produced, work_buffer_size - produced, &written);
        produced += written;
        if (result < 0)
            break;
    }
    return produced;
}

size_t decode_compressed_bank(metapatch_record_t* records, const uint8_t* blob, size_t blob_size)
{
    uint8_t work[work_buffer_size];
    size_t budget = METAPATCH_COMPRESSED_BANK_BUDGET;
    size_t cursor = METAPATCH_BANK_HEADER_SIZE;
    size_t count = 0;
    // Stops at the first bad or missing chunk and returns how many records were filled; records
    // past that count are left as they were.
    while (count < METAPATCH_BANK_PATCHES)
    {
        if (blob_size - cursor < 2)
            break; // no length left in the blob
        // The length is little-endian and read as signed, so bytes 0x34 0x02 give 564, while 0 or
        // any length with the top bit set ends the bank.
        const int16_t length = static_cast<int16_t>(blob[cursor] | (blob[cursor + 1] << 8));
        if (length <= 0 || static_cast<size_t>(length) > budget)
            break;
        if (static_cast<size_t>(length) > blob_size - cursor - 2)
            break; // a chunk cut short by the end of the blob
        // The budget caps the total of chunk lengths plus their two-byte prefixes across the bank;
        // the prefix is charged after the chunk and clamped so the budget cannot wrap below zero.
        budget -= static_cast<size_t>(length);

        // A chunk that decodes to less than a whole record reads the rest as
        // "no value" (empty slots, defaults, the name ended), never as the
        // bytes of the previous chunk.
        std::memset(work, 0, METAPATCH_PORTABLE_IMAGE_OFFSET);
        std::memset(work + METAPATCH_PORTABLE_IMAGE_OFFSET, METAPATCH_PORTABLE_FILLER,
                    sizeof(work) - METAPATCH_PORTABLE_IMAGE_OFFSET);
        const size_t produced = decompress_chunk(blob + cursor + 2, static_cast<size_t>(length), work);
        // A chunk that decodes to fewer than two bytes, or whose header is not a portable one,
        // ends the bank.
        if (produced < 2 || !is_portable_header(work))
            break;

        // metapatch_import expects the name field first, so the portable header is skipped.
        const uint8_t* entry = work + METAPATCH_PORTABLE_NAME_OFFSET;
        metapatch_import(&entry, &records[count]);
        ++count;
        cursor += 2 + static_cast<size_t>(length);
        budget -= std::min<size_t>(budget, 2);
    }
    return count;
}
} // namespace

metapatch_portable_t* metapatch_export(const metapatch_record_t* record, metapatch_portable_t* out) noexcept
{
    if (out == nullptr)
        return nullptr;
    // A null record leaves out untouched, but out is still returned.
    if (record == nullptr)
        return out;
    uint8_t* bytes = out->bytes;
    bytes[0] = METAPATCH_PORTABLE_MAGIC;
    bytes[1] = METAPATCH_PORTABLE_VERSION;
    metapatch_copy_name(bytes + METAPATCH_PORTABLE_NAME_OFFSET, record->name);
    uint8_t* image = bytes + METAPATCH_PORTABLE_IMAGE_OFFSET;
    std::memcpy(image, record->image.bytes, METAPATCH_IMAGE_SIZE);
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
        for (uint8_t slot = 0; slot < metapatch_families[section].slot_count; ++slot)
            export_slot(slot_bytes(image, section, slot), section, slot);
    // Everything from the filler offset to the end of the portable form is filled, so bytes the
    // record does not cover are the same in every export.
    std::memset(bytes + METAPATCH_PORTABLE_FILLER_OFFSET, METAPATCH_PORTABLE_FILLER,
                METAPATCH_PORTABLE_SIZE - METAPATCH_PORTABLE_FILLER_OFFSET);
    return out;
}

size_t metapatch_import(const uint8_t** cursor, metapatch_record_t* out) noexcept
{
    if (cursor == nullptr || *cursor == nullptr || out == nullptr)
        return 0;
    const uint8_t* source = *cursor;
    metapatch_copy_name(out->name, source);
    uint8_t* image = out->image.bytes;
    std::memcpy(image, source + METAPATCH_NAME_FIELD, METAPATCH_IMAGE_SIZE);
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
        for (uint8_t slot = 0; slot < metapatch_families[section].slot_count; ++slot)
            import_slot(slot_bytes(image, section, slot), section, slot);
    *cursor = source + METAPATCH_BANK_ENTRY_SIZE;
    return METAPATCH_BANK_ENTRY_SIZE;
}

size_t metapatch_bank_decode(metapatch_record_t* records, const uint8_t* blob, size_t blob_size) noexcept
{
    if (records == nullptr || blob == nullptr || blob_size < METAPATCH_BANK_HEADER_SIZE)
        return 0;
    // Byte 1 is the bank version and byte 0 picks the plain or compressed layout; any other value
    // in byte 0 gives 0 records.
    if (blob[1] > METAPATCH_BANK_VERSION)
        return 0;
    if (blob[0] == METAPATCH_BANK_PLAIN)
    {
        // Only whole entries count: a trailing partial entry is ignored, and at most
        // METAPATCH_BANK_PATCHES entries are read.
        const size_t whole = (blob_size - METAPATCH_BANK_HEADER_SIZE) / METAPATCH_BANK_ENTRY_SIZE;
        const size_t count = std::min(whole, METAPATCH_BANK_PATCHES);
        const uint8_t* cursor = blob + METAPATCH_BANK_HEADER_SIZE;
        for (size_t i = 0; i < count; ++i)
            metapatch_import(&cursor, &records[i]);
        return count;
    }
    if (blob[0] == METAPATCH_BANK_COMPRESSED)
        return decode_compressed_bank(records, blob, blob_size);
    return 0;
}

bool metapatch_compress(metapatch_compressed_t* out, const metapatch_record_t* record) noexcept
{
    if (out == nullptr)
        return false;
    out->reserved = 0;
    out->length = metapatch_compress_stream(record, out->data, sizeof(out->data));
    // A length of 0 marks failure, including a null record or a stream too long for data.
    return out->length != 0;
}

size_t metapatch_compress_stream(const metapatch_record_t* record, uint8_t* out, size_t capacity) noexcept
{
    if (record == nullptr || out == nullptr)
        return 0;
    metapatch_portable_t portable;
    metapatch_export(record, &portable);

    // Encode with room for the longest stream 1024 bytes can give, then keep it
    // only when it fits the caller's buffer.
    uint8_t stream[lzss_compress_bound(METAPATCH_PORTABLE_SIZE)];
    const ptrdiff_t length = lzss_compress(portable.bytes, sizeof(portable.bytes), stream, sizeof(stream));
    // Nothing is written to out when the stream would not fit.
    if (length <= 0 || static_cast<size_t>(length) > capacity)
        return 0;
    std::memcpy(out, stream, static_cast<size_t>(length));
    return static_cast<size_t>(length);
}

size_t metapatch_bank_encode(const metapatch_record_t* records, uint8_t* blob, size_t capacity) noexcept
{
    if (records == nullptr || blob == nullptr)
        return 0;
    const size_t limit = std::min(capacity, METAPATCH_BANK_FILE_MAX);
    if (limit < METAPATCH_BANK_HEADER_SIZE)
        return 0;
    blob[0] = METAPATCH_BANK_COMPRESSED;
    blob[1] = METAPATCH_BANK_VERSION;
    size_t size = METAPATCH_BANK_HEADER_SIZE;
    for (size_t i = 0; i < METAPATCH_BANK_PATCHES; ++i)
    {
        uint8_t stream[lzss_compress_bound(METAPATCH_PORTABLE_SIZE)];
        const size_t length = metapatch_compress_stream(&records[i], stream, sizeof(stream));
        // Every record must encode; one failure, or running past the limit, returns 0 and leaves
        // the blob partly written.
        if (length == 0 || limit - size < 2 + length)
            return 0;
        // The length prefix is little-endian, matching what decode_compressed_bank reads.
        blob[size] = static_cast<uint8_t>(length & 0xFF);
        blob[size + 1] = static_cast<uint8_t>(length >> 8);
        std::memcpy(blob + size + 2, stream, length);
        size += 2 + length;
    }
    return size;
}

std::unique_ptr<juce::XmlElement> metapatch_to_xml(const juce::String& tag, const metapatch_record_t* record)
{
    auto element = std::make_unique<juce::XmlElement>(tag);
    if (record == nullptr)
        return element;
    if (metapatch_is_empty(record))
    {
        element->setAttribute("empty", 1);
        return element;
    }
    juce::String name;
    // Each name byte becomes one character with that code point, up to METAPATCH_NAME_MAX of them.
    for (size_t i = 0; i < METAPATCH_NAME_MAX && record->name[i] != 0; ++i)
        name += juce::String::charToString(static_cast<juce::juce_wchar>(record->name[i]));
    element->setAttribute("name", name);

    metapatch_portable_t portable;
    metapatch_export(record, &portable);
    element->addTextElement(juce::Base64::toBase64(portable.bytes, sizeof(portable.bytes)));
    return element;
}

bool metapatch_from_xml(const juce::XmlElement& element, const juce::String& tag, metapatch_record_t* record)
{
    if (record == nullptr || !element.getTagName().equalsIgnoreCase(tag))
        return false;
    // A nonzero "empty" attribute rebuilds the canonical empty patch, matching what
    // metapatch_to_xml writes for one.
    if (element.getIntAttribute("empty", 0) != 0)
    {
        metapatch_init_empty(record);
        return true;
    }
    const juce::String text = element.getAllSubText().trim();
    // Base64 of 1024 bytes is 1368 characters; anything longer cannot be a record.
    if (text.length() > 2048)
        return false;
    juce::MemoryOutputStream decoded;
    // The decoded data must be exactly one portable record; record is written only once every
    // check has passed.
    if (!juce::Base64::convertFromBase64(decoded, text) || decoded.getDataSize() != METAPATCH_PORTABLE_SIZE)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(decoded.getData());
    if (!is_portable_header(bytes))
        return false;
    const uint8_t* entry = bytes + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&entry, record);
    return true;
}

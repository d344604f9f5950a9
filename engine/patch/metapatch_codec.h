// Exchange forms of a patch: the 1024-byte portable record, the bank blob in
// its plain ("B") and compressed ("b") forms, the compressed record that the
// SysEx patch messages carry, and the patch XML element of the host state.
//
// Everything read here comes from files, the clipboard or a host: every reader
// is told how many bytes it may look at, and every value it stores lies inside
// its parameter's type.
#pragma once

#include "engine/patch/metapatch.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t METAPATCH_PORTABLE_SIZE = 1024;
constexpr uint8_t METAPATCH_PORTABLE_MAGIC = 'P';
constexpr uint8_t METAPATCH_PORTABLE_VERSION = 1; // versions 0 and 1 are read
constexpr size_t METAPATCH_PORTABLE_NAME_OFFSET = 2;
constexpr size_t METAPATCH_PORTABLE_IMAGE_OFFSET = 19;
constexpr size_t METAPATCH_PORTABLE_FILLER_OFFSET = 979;
constexpr uint8_t METAPATCH_PORTABLE_FILLER = 0x80; // "no value": bytes beyond a kind's parameters, filler

// A bank entry: the 17-byte name field and the 960-byte image in export form
// (the portable record without its header and filler).
constexpr size_t METAPATCH_BANK_ENTRY_SIZE = METAPATCH_NAME_FIELD + METAPATCH_IMAGE_SIZE; // 977
constexpr size_t METAPATCH_BANK_PATCHES = 200;

constexpr uint8_t METAPATCH_BANK_PLAIN = 'B';
constexpr uint8_t METAPATCH_BANK_COMPRESSED = 'b';
constexpr uint8_t METAPATCH_BANK_VERSION = 1; // versions 0 and 1 are read
constexpr size_t METAPATCH_BANK_HEADER_SIZE = 2;
constexpr size_t METAPATCH_PLAIN_BANK_SIZE =
    METAPATCH_BANK_HEADER_SIZE + METAPATCH_BANK_PATCHES * METAPATCH_BANK_ENTRY_SIZE; // 195,402
// Total of the chunk bodies a compressed bank may hold.
constexpr size_t METAPATCH_COMPRESSED_BANK_BUDGET = 205200;
// Largest bank file: the header and the chunk budget.
constexpr size_t METAPATCH_BANK_FILE_MAX = METAPATCH_BANK_HEADER_SIZE + METAPATCH_COMPRESSED_BANK_BUDGET; // 205,202
// Largest LZSS stream of one record that the readers take (bank chunks, SysEx payloads).
constexpr size_t METAPATCH_STREAM_MAX = 1540;

// The 1024-byte exchange form of a patch.
struct metapatch_portable_t
{
    uint8_t bytes[METAPATCH_PORTABLE_SIZE];
};
static_assert(sizeof(metapatch_portable_t) == 1024);

// LZSS stream of a portable record.
struct metapatch_compressed_t
{
    uint8_t data[METAPATCH_PORTABLE_SIZE];
    uint64_t length;   // bytes of stream in data
    uint64_t reserved; // always 0
};

// Fills the portable record of a patch: "P", version 1, the name, the image with
// every list value written as its option's stable identifier, 0x80 filler.
// Returns out.
metapatch_portable_t* metapatch_export(const metapatch_record_t* record, metapatch_portable_t* out) noexcept;

// Reads one bank entry (977 bytes) at *cursor into the record and advances the
// cursor by 977. Kinds and options are found by stable identifier; what names no
// kind reads as an empty slot, what names no option as the parameter's default;
// range values are held inside their type's range and a mapping aimed at a module
// number beyond the patch is left without a destination. Record byte 960 is not
// written. Returns 977.
size_t metapatch_import(const uint8_t** cursor, metapatch_record_t* out) noexcept;

// Reads a bank blob of blob_size bytes into up to 200 consecutive records and
// returns how many were read (0..200); records beyond the count are not touched.
// Nothing beyond blob_size bytes is read: a plain blob cut short gives its whole
// entries, a compressed one the chunks that lie wholly inside it.
size_t metapatch_bank_decode(metapatch_record_t* records, const uint8_t* blob, size_t blob_size) noexcept;

// Exports the record and LZSS-encodes the 1024 bytes into out. Returns false
// (and out->length 0) when the stream would not fit the 1024-byte data field.
bool metapatch_compress(metapatch_compressed_t* out, const metapatch_record_t* record) noexcept;

// The LZSS stream of the record's portable form written to out; returns its
// length, or 0 (a null argument, or a stream longer than capacity). The stream
// of any record is at most lzss_compress_bound(1024) = 1152 bytes.
size_t metapatch_compress_stream(const metapatch_record_t* record, uint8_t* out, size_t capacity) noexcept;

// Writes the compressed ("b", version 1) bank blob of 200 records: each
// record's stream behind its 16-bit little-endian length, no terminating zero
// length. Returns the blob's size, or 0 when an argument is null or the blob
// does not fit in capacity or in the readers' chunk budget (205,202 bytes in
// all); nothing beyond capacity is written.
size_t metapatch_bank_encode(const metapatch_record_t* records, uint8_t* blob, size_t capacity) noexcept;

// The patch XML element of the host state: with tag name `tag`, either
// empty="1" for a patch metapatch_is_empty accepts, or a "name" attribute and
// the base64 text (RFC 4648, "=" padding) of the portable record. Names are
// Latin-1 byte strings: each byte is written as the character of that code point.
std::unique_ptr<juce::XmlElement> metapatch_to_xml(const juce::String& tag, const metapatch_record_t* record);

// Reads a patch element into the record when its tag name matches `tag` (without
// regard to case). Returns whether the record was written; an element that does
// not match or does not decode leaves the record as it was.
bool metapatch_from_xml(const juce::XmlElement& element, const juce::String& tag, metapatch_record_t* record);

// Patch files: the SysEx form the program writes (and the hardware sibling
// reads), the native 1024-byte portable record, and the import and export of
// either through a file.
//
// A SysEx patch file is the LZSS stream of the patch's portable record, cut
// into chunks of at most 28 bytes, each escaped and framed as one message:
//   F0 00 2B 5E <model 70..72> 10 <flags> <escaped chunk> F7
// flags bit 0 marks the first chunk, bit 1 the last. Escaping: 0x61 and 0x62
// are written 0x61 x; bytes of 0x80 and above 0x62 (x & 0x7F).
#pragma once

#include "editor/files/OPEFileAccess.h"
#include "engine/patch/metapatch.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

constexpr size_t OPE_SYSEX_CHUNK_BYTES = 28;       // raw stream bytes per message
constexpr size_t OPE_SYSEX_PAYLOAD_MAX = 1540;     // joined de-escaped payload of one patch
constexpr size_t OPE_SYSEX_MESSAGE_MAX = 4096;     // message buffer of the file scanner
constexpr size_t OPE_NATIVE_PATCH_FILE_MIN = 1024; // a native file holds the whole portable record

// The joining state of one import.
struct SysExPatchDecoder
{
    uint8_t payload[OPE_SYSEX_PAYLOAD_MAX];
    size_t count = 0;
    // Set when the chunks of the patch being joined carried more than
    // OPE_SYSEX_PAYLOAD_MAX bytes: that patch is refused at its last chunk.
    bool overflowed = false;
};

// Takes one message's flags byte and escaped payload (the message bytes from
// offset 6 up to, not including, the 0xF7; `length` counts the flags byte) and
// joins it. Returns true once a last chunk completes a valid patch, which is
// then in `record`; `record` is not touched otherwise.
bool decodeSysExPatchChunk(SysExPatchDecoder& decoder, const uint8_t* flagsAndPayload, size_t length,
                           metapatch_record_t& record);

// The SysEx messages carrying an LZSS stream: chunks of at most 28 bytes, one
// escaped message each, the first flagged 1, the last 2 (one message: 3).
std::vector<uint8_t> frameSysExPatchStream(const uint8_t* stream, size_t length);

// The bytes of the SysEx patch file of a record. The whole LZSS stream of the
// record is carried, also when it is longer than 1024 bytes (at most 1152),
// so every record can be written and read back.
std::vector<uint8_t> buildSysExPatchFile(const metapatch_record_t& record);

// Reads a patch from a file's bytes: a native record when the bytes are at
// least 1024 long and begin "P" with version 0 or 1, else the first valid
// SysEx patch in them. Returns whether a patch was found (then in `record`).
bool decodePatchFileBytes(const uint8_t* bytes, size_t size, metapatch_record_t& record);

struct OPEPatchImport
{
    std::optional<metapatch_record_t> record; // the patch, when the file holds one
    std::optional<OPEAlertText> alert;        // else why not
};

// Loads and reads a patch file ("Import failed": "Unable to read the file." or
// "The file is not a valid patch file."; a file above OPE_PATCH_FILE_MAX bytes
// is not read and counts as not a patch file).
OPEPatchImport importPatchFile(const juce::File& file);

// Writes the record's SysEx patch file, replacing the file's content; returns
// the "Export failed" alert when that fails.
std::optional<OPEAlertText> exportPatchFile(const juce::File& file, const metapatch_record_t& record);

/*
 * Reads and writes SysEx and native patch files. Export compresses the record to an LZSS stream
 * and frames it into escaped messages. Import first tries the bytes as a native portable record;
 * otherwise it scans them for SysEx messages and passes each patch message's flags and payload to
 * decodeSysExPatchChunk. That function joins chunks in one SysExPatchDecoder until a last chunk
 * yields a record. The decoder state carries across the messages of one scan, so chunks must come
 * in order, and a first-flagged chunk restarts the join.
 */
#include "editor/files/OPEPatchFiles.h"

#include "editor/files/OPESysExScanner.h"
#include "engine/patch/lzss.h"
#include "engine/patch/metapatch_codec.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t sysexEnd = 0xF7;
constexpr uint8_t header[] = {sysexStart, 0x00, 0x2B, 0x5E, 0x70, 0x10}; // model 0x70 written
constexpr size_t headerSize = sizeof(header);
constexpr uint8_t messageTypePatch = 0x10;
constexpr uint8_t flagFirst = 1;
constexpr uint8_t flagLast = 2;
constexpr uint8_t escapeSelf = 0x61; // "a": the next byte stands for itself
constexpr uint8_t escapeHigh = 0x62; // "b": the next byte stands for itself | 0x80

// Checks the fixed bytes after F0 and accepts models 0x70 to 0x72. At least 8 bytes leaves room
// for a flags byte and the closing byte after the six header bytes, so the caller's length n -
// headerSize - 1 stays at least 1.
bool isPatchMessage(const uint8_t* m, size_t size)
{
    return size >= 8 && m[1] == 0x00 && m[2] == 0x2B && m[3] == 0x5E && m[4] >= 0x70 && m[4] <= 0x72 &&
           m[5] == messageTypePatch;
}

// Accepts a record whose magic byte matches and whose version is at most the supported one, then
// imports from the name offset. No length is checked here, so callers pass a full portable record.
bool readPortableRecord(const uint8_t* bytes, metapatch_record_t& record)
{
    if (bytes[0] != METAPATCH_PORTABLE_MAGIC || bytes[1] > METAPATCH_PORTABLE_VERSION)
        return false;
    const uint8_t* entry = bytes + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&entry, &record);
    return true;
}

// Bytes beyond the payload buffer are dropped but mark the patch as overflowed. The join keeps
// taking chunks until the last one and then refuses the patch instead of decompressing a cut
// stream.
void append(SysExPatchDecoder& d, uint8_t b)
{
    if (d.count < OPE_SYSEX_PAYLOAD_MAX)
        d.payload[d.count++] = b;
    else
        d.overflowed = true;
}
} // namespace

bool decodeSysExPatchChunk(SysExPatchDecoder& decoder, const uint8_t* flagsAndPayload, size_t length,
                           metapatch_record_t& record)
{
    if (flagsAndPayload == nullptr || length == 0)
        return false;
    const uint8_t flags = flagsAndPayload[0];
    // A first chunk discards whatever an earlier, unfinished patch left behind.
    if ((flags & flagFirst) != 0)
    {
        decoder.count = 0;
        decoder.overflowed = false;
    }
    // De-escape; an escape byte that ends the payload is dropped.
    for (size_t i = 1; i < length; ++i)
    {
        const uint8_t b = flagsAndPayload[i];
        if (b == escapeSelf || b == escapeHigh)
        {
            if (i + 1 >= length)
                break;
            const uint8_t next = flagsAndPayload[++i];
            // For example 0x62 0x05 becomes 0x85, and 0x61 0x62 becomes 0x62.
            append(decoder, b == escapeHigh ? static_cast<uint8_t>(next | 0x80) : next);
        }
        else
            append(decoder, b);
    }
    // A chunk that is not last returns false and keeps its bytes for the next chunk. A last chunk
    // goes on only when something has been joined.
    if ((flags & flagLast) == 0 || decoder.count == 0)
        return false;

    bool accepted = false;
    if (!decoder.overflowed)
    {
        uint8_t plain[METAPATCH_PORTABLE_SIZE];
        // Exactly 1024 bytes must come out: the decoder stops at the first byte
        // beyond them.
        const ptrdiff_t produced = lzss_decompress(decoder.payload, decoder.count, plain, sizeof(plain));
        if (produced == static_cast<ptrdiff_t>(sizeof(plain)))
        {
            metapatch_record_t read{};
            if (readPortableRecord(plain, read))
            {
                record = read;
                accepted = true;
            }
        }
    }
    // The state is cleared whether or not the patch was accepted, so the next message starts a new
    // join even without a first flag.
    decoder.count = 0;
    decoder.overflowed = false;
    return accepted;
}

std::vector<uint8_t> buildSysExPatchFile(const metapatch_record_t& record)
{
    uint8_t stream[METAPATCH_STREAM_MAX];
    const size_t length = metapatch_compress_stream(&record, stream, sizeof(stream));
    return frameSysExPatchStream(stream, length);
}

std::vector<uint8_t> frameSysExPatchStream(const uint8_t* stream, size_t length)
{
    std::vector<uint8_t> file;
    if (stream == nullptr)
        return file;
    // Rounds up: a 60-byte stream makes three messages of 28, 28 and 4 bytes. The reserve allows
    // every stream byte to double when escaped, plus the header, the flags byte and the closing F7
    // of each message.
    const size_t messages = (length + OPE_SYSEX_CHUNK_BYTES - 1) / OPE_SYSEX_CHUNK_BYTES;
    file.reserve(messages * (headerSize + 2 + 2 * OPE_SYSEX_CHUNK_BYTES));
    for (size_t start = 0; start < length; start += OPE_SYSEX_CHUNK_BYTES)
    {
        const size_t remaining = length - start;
        const size_t n = std::min(remaining, OPE_SYSEX_CHUNK_BYTES);
        file.insert(file.end(), header, header + headerSize);
        // A message is last when at most 28 bytes remain, so a single message carries both flags,
        // 3. An empty stream produces no messages at all.
        file.push_back(static_cast<uint8_t>((start == 0 ? flagFirst : 0) |
                                            (remaining <= OPE_SYSEX_CHUNK_BYTES ? flagLast : 0)));
        for (size_t i = start; i < start + n; ++i)
        {
            const uint8_t b = stream[i];
            if (b == escapeSelf || b == escapeHigh)
                file.insert(file.end(), {escapeSelf, b});
            else if (b >= 0x80)
                file.insert(file.end(), {escapeHigh, static_cast<uint8_t>(b & 0x7F)});
            else
                file.push_back(b);
        }
        file.push_back(sysexEnd);
    }
    return file;
}

bool decodePatchFileBytes(const uint8_t* bytes, size_t size, metapatch_record_t& record)
{
    // A null buffer is treated as empty: it fails the native test and the scanner gets no bytes.
    if (bytes == nullptr)
        size = 0;
    // The SysEx scan runs only when the bytes are too short for, or do not begin as, a native
    // record.
    if (size >= OPE_NATIVE_PATCH_FILE_MIN && readPortableRecord(bytes, record))
        return true;

    SysExPatchDecoder decoder;
    uint8_t message[OPE_SYSEX_MESSAGE_MAX];
    OPESysExScanner scanner(message, sizeof(message), true);
    // The callback returns true only when a patch message completes a valid patch. Other messages,
    // and patch chunks that are not last, return false without clearing the join.
    const bool found = scanner.scan(bytes, size, [&](const uint8_t* m, size_t n) {
        return isPatchMessage(m, n) && decodeSysExPatchChunk(decoder, m + headerSize, n - headerSize - 1, record);
    });
    if (found)
        return true;
    // A patch whose last message is missing is completed by an empty last chunk.
    const uint8_t lastChunk = flagLast;
    // The one-byte chunk carries the last flag and no payload, so whatever the earlier chunks
    // joined is decompressed as it is.
    return decodeSysExPatchChunk(decoder, &lastChunk, 1, record);
}

OPEPatchImport importPatchFile(const juce::File& file)
{
    OPEPatchImport result;
    juce::MemoryBlock data;
    // A file above OPE_PATCH_FILE_MAX comes back tooLarge and is reported as not a valid patch
    // file, not as unreadable.
    const OPEFileLoad load = opeLoadFile(file, OPE_PATCH_FILE_MAX, data);
    if (load == OPEFileLoad::unreadable)
    {
        result.alert = OPEAlertText{OPEFileMessages::importFailed, OPEFileMessages::unableToRead};
        return result;
    }
    metapatch_record_t record{};
    if (load == OPEFileLoad::loaded &&
        decodePatchFileBytes(static_cast<const uint8_t*>(data.getData()), data.getSize(), record))
        result.record = record;
    else
        result.alert = OPEAlertText{OPEFileMessages::importFailed, "The file is not a valid patch file."};
    return result;
}

std::optional<OPEAlertText> exportPatchFile(const juce::File& file, const metapatch_record_t& record)
{
    const std::vector<uint8_t> content = buildSysExPatchFile(record);
    return opeReplaceFileContent(file, content.data(), content.size(), "Unable to write the file contents.");
}

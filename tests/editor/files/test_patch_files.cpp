// SysEx patch files: framing and escaping, joining chunks, the file scanner,
// native records, and import and export through files.
#include "editor/files/OPEPatchFiles.h"
#include "editor_core_fixtures.h"
#include "engine/patch/lzss.h"
#include "support/patch_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Splits a file into its messages (F0 .. F7).
std::vector<Bytes> messagesOf(const Bytes& file)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < file.size();)
    {
        size_t end = i;
        while (end < file.size() && file[end] != 0xF7)
            ++end;
        out.emplace_back(file.begin() + static_cast<ptrdiff_t>(i), file.begin() + static_cast<ptrdiff_t>(end + 1));
        i = end + 1;
    }
    return out;
}

// Undoes the escaping of one message's payload (bytes 7 .. size - 2).
Bytes unescape(const Bytes& message)
{
    Bytes raw;
    for (size_t i = 7; i + 1 < message.size(); ++i)
    {
        const uint8_t b = message[i];
        if (b == 0x61 || b == 0x62)
            raw.push_back(b == 0x62 ? static_cast<uint8_t>(message[++i] | 0x80) : message[++i]);
        else
            raw.push_back(b);
    }
    return raw;
}

// The escaped payload bytes of a raw stream, without any framing.
Bytes payloadOf(const Bytes& raw)
{
    Bytes out;
    for (const Bytes& m : messagesOf(frameSysExPatchStream(raw.data(), raw.size())))
        out.insert(out.end(), m.begin() + 7, m.end() - 1);
    return out;
}

Bytes chunk(uint8_t flags, const Bytes& payload)
{
    Bytes c(payload.size() + 1);
    c[0] = flags;
    std::copy(payload.begin(), payload.end(), c.begin() + 1);
    return c;
}

Bytes streamOf(const metapatch_record_t& r)
{
    Bytes s(METAPATCH_STREAM_MAX);
    s.resize(metapatch_compress_stream(&r, s.data(), s.size()));
    return s;
}

// One message with the given model, type, flags and already escaped payload.
Bytes message(uint8_t flags, const Bytes& escaped, uint8_t model = 0x70, uint8_t type = 0x10)
{
    Bytes m = {0xF0, 0x00, 0x2B, 0x5E, model, type, flags};
    m.insert(m.end(), escaped.begin(), escaped.end());
    m.push_back(0xF7);
    return m;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

metapatch_record_t testPatch(uint32_t seed = 7)
{
    metapatch_record_t r = randomConsistentPatch(seed);
    setRecordName(r, "Test Patch");
    return r;
}

std::optional<metapatch_record_t> decodeFile(const Bytes& file)
{
    metapatch_record_t r{};
    if (!decodePatchFileBytes(file.data(), file.size(), r))
        return std::nullopt;
    return r;
}
} // namespace

TEST(SysExPatchFile, ChunkBoundariesAndFlags)
{
    struct Case
    {
        size_t length;
        std::vector<uint8_t> flags;
    };
    const Case cases[] = {
        {1, {3}}, {28, {3}}, {29, {1, 2}}, {56, {1, 2}}, {57, {1, 0, 2}}, {1152, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        Bytes stream(c.length);
        for (size_t i = 0; i < stream.size(); ++i)
            stream[i] = static_cast<uint8_t>(i * 37 + 11); // every escape class occurs
        const std::vector<Bytes> messages = messagesOf(frameSysExPatchStream(stream.data(), stream.size()));
        ASSERT_EQ(messages.size(), (c.length + 27) / 28);
        Bytes joined;
        for (size_t i = 0; i < messages.size(); ++i)
        {
            const Bytes& m = messages[i];
            EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), (Bytes{0xF0, 0x00, 0x2B, 0x5E, 0x70, 0x10}));
            const uint8_t expected = static_cast<uint8_t>((i == 0 ? 1 : 0) | (i + 1 == messages.size() ? 2 : 0));
            EXPECT_EQ(m[6], expected);
            if (!c.flags.empty())
            {
                EXPECT_EQ(m[6], c.flags[i]);
            }
            EXPECT_LE(m.size(), 64u);
            for (size_t k = 7; k + 1 < m.size(); ++k)
                EXPECT_LT(m[k], 0x80) << "a data byte of a message must be below 0x80";
            const Bytes raw = unescape(m);
            EXPECT_EQ(raw.size(), std::min<size_t>(28, c.length - 28 * i));
            joined.insert(joined.end(), raw.begin(), raw.end());
        }
        EXPECT_EQ(joined, stream);
    }
}

TEST(SysExPatchFile, EscapesBytesByClass)
{
    struct Case
    {
        Bytes raw;
        Bytes escaped;
    };
    const Case cases[] = {
        {{0x61, 0x05, 0x83}, {0x61, 0x61, 0x05, 0x62, 0x03}}, // the worked example
        {{0x61}, {0x61, 0x61}},
        {{0x62}, {0x61, 0x62}},
        {{0xE2}, {0x62, 0x62}},
        {{0x80, 0xFF, 0x00, 0x7F, 0x60, 0x63}, {0x62, 0x00, 0x62, 0x7F, 0x00, 0x7F, 0x60, 0x63}},
    };
    for (const Case& c : cases)
    {
        const Bytes file = frameSysExPatchStream(c.raw.data(), c.raw.size());
        EXPECT_EQ(Bytes(file.begin() + 7, file.end() - 1), c.escaped);
    }
}

TEST(SysExPatchFile, ExportedFileImportsTheSamePatch)
{
    // Ordinary patches, and patches of the widest kinds whose streams exceed
    // 1024 bytes: the whole stream is carried, so those read back too.
    int longStreams = 0;
    for (uint32_t seed = 0; seed < 60; ++seed)
    {
        SCOPED_TRACE(seed);
        const metapatch_record_t r = randomConsistentPatch(seed, seed % 2 == 1);
        longStreams += streamLength(r) > 1024 ? 1 : 0;
        const Bytes file = buildSysExPatchFile(r);
        const auto read = decodeFile(file);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(samePatch(*read, portableRoundTrip(r)));
        EXPECT_EQ(patch_consistency_fault(*read), "");
    }
    EXPECT_GT(longStreams, 0) << "no patch with a stream above 1024 bytes was tried";
}

TEST(SysExPatchFile, ScannerReadsAroundOtherMidi)
{
    const metapatch_record_t r = testPatch();
    const Bytes clean = buildSysExPatchFile(r);
    const std::vector<Bytes> m = messagesOf(clean);
    ASSERT_GE(m.size(), 3u);

    // Messages separated by channel messages, another maker's SysEx and real-time bytes.
    Bytes mixed = {0x90, 0x3C, 0x64, 0xF0, 0x43, 0x10, 0x01, 0xF7, 0xFE};
    for (const Bytes& msg : m)
    {
        Bytes interrupted = msg;
        interrupted.insert(interrupted.begin() + 9, {0xF8, 0xFA}); // real time inside the message
        mixed.insert(mixed.end(), interrupted.begin(), interrupted.end());
        mixed.insert(mixed.end(), {0x80, 0x3C, 0x00, 0xF8});
    }
    // The last message without its last flag: completed by the scan's final empty last chunk.
    Bytes noLastFlag;
    for (size_t i = 0; i < m.size(); ++i)
    {
        Bytes msg = m[i];
        msg[6] &= static_cast<uint8_t>(~2);
        noLastFlag.insert(noLastFlag.end(), msg.begin(), msg.end());
    }
    // Models 0x71 and 0x72.
    Bytes otherModels;
    for (size_t i = 0; i < m.size(); ++i)
    {
        Bytes msg = m[i];
        msg[4] = i % 2 == 0 ? 0x71 : 0x72;
        otherModels.insert(otherModels.end(), msg.begin(), msg.end());
    }
    const metapatch_record_t expected = portableRoundTrip(r);
    for (const Bytes& file : {clean, mixed, noLastFlag, otherModels})
    {
        const auto read = decodeFile(file);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(samePatch(*read, expected));
    }

    // A message whose type byte is not 0x10 is skipped: without its chunk the patch does not decode.
    Bytes wrongType = clean;
    wrongType[5] = 0x11;
    EXPECT_FALSE(decodeFile(wrongType).has_value());
}

TEST(SysExPatchFile, FirstValidPatchWinsAndBadPatchesAreForgotten)
{
    metapatch_record_t a = testPatch(1), b = testPatch(2);
    setRecordName(a, "First");
    setRecordName(b, "Second");
    const Bytes fileA = buildSysExPatchFile(a), fileB = buildSysExPatchFile(b);

    auto read = decodeFile(concat({fileA, fileB}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(recordNameOf(*read), "First");

    // A one-message patch whose payload is not a record is forgotten; the next patch still reads.
    read = decodeFile(concat({message(3, {0x01, 0x02, 0x03}), fileB}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(recordNameOf(*read), "Second");

    // A chunk sequence starting without a first flag appends to what the decoder holds
    // (nothing after a completed patch), so a patch sent without its first flag still reads.
    Bytes noFirst = fileB;
    noFirst[6] &= static_cast<uint8_t>(~1);
    read = decodeFile(concat({fileA, noFirst}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(recordNameOf(*read), "First");
}

TEST(SysExPatchFile, NativeRecordsAndWhatIsNoPatch)
{
    const metapatch_record_t r = testPatch();
    metapatch_portable_t portable;
    metapatch_export(&r, &portable);
    Bytes native(portable.bytes, portable.bytes + sizeof(portable.bytes));
    native[500] = 0xF0; // a native record is read as such even with F0 bytes in it

    struct Case
    {
        const char* what;
        Bytes file;
        bool valid;
    };
    Bytes version0 = native;
    version0[1] = 0;
    Bytes version2 = native;
    version2[1] = 2;
    Bytes withTail = native;
    withTail.insert(withTail.end(), 100, 0x42);
    const Case cases[] = {
        {"1024-byte native record", native, true},
        {"native record version 0", version0, true},
        {"native record followed by more bytes", withTail, true},
        {"1023 bytes beginning P (scanned as SysEx)", Bytes(native.begin(), native.end() - 1), false},
        {"native record of version 2", version2, false},
        {"empty file", {}, false},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto read = decodeFile(c.file);
        ASSERT_EQ(read.has_value(), c.valid);
        if (c.valid)
        {
            EXPECT_TRUE(samePatch(*read, portableRoundTrip(r)));
        }
    }
}

TEST(SysExPatchDecoder, JoiningRules)
{
    const metapatch_record_t r = testPatch();
    const Bytes stream = streamOf(r);
    ASSERT_GT(stream.size(), 40u);
    auto escaped = [&](size_t from, size_t to) {
        return payloadOf(Bytes(stream.begin() + static_cast<ptrdiff_t>(from), stream.begin() + static_cast<ptrdiff_t>(to)));
    };

    SysExPatchDecoder d;
    metapatch_record_t out{};
    // The whole stream in one last chunk.
    Bytes whole = chunk(3, escaped(0, stream.size()));
    EXPECT_TRUE(decodeSysExPatchChunk(d, whole.data(), whole.size(), out));
    EXPECT_EQ(d.count, 0u);
    EXPECT_TRUE(samePatch(out, portableRoundTrip(r)));

    // An escape byte at the very end of a message is dropped, not joined with the next message.
    const Bytes first = chunk(1, concat({escaped(0, 10), {0x62}}));
    const Bytes rest = chunk(2, escaped(10, stream.size()));
    EXPECT_FALSE(decodeSysExPatchChunk(d, first.data(), first.size(), out));
    EXPECT_EQ(d.count, 10u);
    EXPECT_TRUE(decodeSysExPatchChunk(d, rest.data(), rest.size(), out));

    // A first flag discards what was held; a last chunk with nothing held returns false.
    const Bytes junk = chunk(0, {0x11, 0x22});
    EXPECT_FALSE(decodeSysExPatchChunk(d, junk.data(), junk.size(), out));
    EXPECT_TRUE(decodeSysExPatchChunk(d, whole.data(), whole.size(), out));
    const uint8_t emptyLast = 2;
    EXPECT_FALSE(decodeSysExPatchChunk(d, &emptyLast, 1, out));

    // A stream that decodes to 1023 or 1025 bytes is refused, and the count returns to 0.
    for (const size_t size : {size_t{1023}, size_t{1025}})
    {
        Bytes plain(size, 0x40);
        plain[0] = 'P';
        plain[1] = 1;
        Bytes packed(lzss_compress_bound(size));
        packed.resize(static_cast<size_t>(lzss_compress(plain.data(), plain.size(), packed.data(), packed.size())));
        const Bytes last = chunk(3, payloadOf(packed));
        metapatch_record_t untouched{};
        EXPECT_FALSE(decodeSysExPatchChunk(d, last.data(), last.size(), untouched)) << size;
        EXPECT_EQ(d.count, 0u);
    }
}

TEST(SysExPatchDecoder, PayloadBeyondItsBufferIsRefused)
{
    // More than 1540 joined bytes: the buffer is never overrun and the patch is refused,
    // also when its first 1540 bytes hold a valid stream.
    const metapatch_record_t r = testPatch();
    const Bytes stream = streamOf(r);
    SysExPatchDecoder d;
    metapatch_record_t out{};
    const Bytes filler = chunk(0, Bytes(200, 0x00));
    const Bytes c = chunk(1, payloadOf(stream));
    EXPECT_FALSE(decodeSysExPatchChunk(d, c.data(), c.size(), out));
    while (d.count < OPE_SYSEX_PAYLOAD_MAX)
        EXPECT_FALSE(decodeSysExPatchChunk(d, filler.data(), filler.size(), out));
    EXPECT_FALSE(decodeSysExPatchChunk(d, filler.data(), filler.size(), out));
    EXPECT_EQ(d.count, OPE_SYSEX_PAYLOAD_MAX);
    EXPECT_TRUE(d.overflowed);
    const uint8_t emptyLast = 2;
    EXPECT_FALSE(decodeSysExPatchChunk(d, &emptyLast, 1, out));
    EXPECT_EQ(d.count, 0u);
    EXPECT_FALSE(d.overflowed);

    // A message far longer than the scanner's 4096-byte buffer, a completed message extended
    // past it, then a clean patch: nothing overruns and the clean patch reads.
    Bytes huge = {0xF0, 0x00, 0x2B, 0x5E, 0x70, 0x10, 0x03};
    huge.insert(huge.end(), 10000, 0x11);
    huge.push_back(0xF7);
    huge.insert(huge.end(), 5000, 0x22); // extends the completed message
    huge.push_back(0xF7);
    huge.push_back(0xF7);
    const auto read = decodeFile(concat({huge, buildSysExPatchFile(r)}));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(samePatch(*read, portableRoundTrip(r)));
}

TEST(PatchFile, ImportAndExportThroughFiles)
{
    ScratchFolder folder;
    const metapatch_record_t r = testPatch();

    const juce::File exported = folder.file("Test Patch.orvanevesk-patch");
    EXPECT_FALSE(exportPatchFile(exported, r).has_value());
    const OPEPatchImport back = importPatchFile(exported);
    ASSERT_TRUE(back.record.has_value());
    EXPECT_FALSE(back.alert.has_value());
    EXPECT_TRUE(samePatch(*back.record, portableRoundTrip(r)));

    // Export replaces a longer file's content completely.
    const Bytes longer(5000, 0x55);
    const juce::File existing = folder.file("existing.syx", longer.data(), longer.size());
    EXPECT_FALSE(exportPatchFile(existing, r).has_value());
    EXPECT_EQ(existing.getSize(), static_cast<juce::int64>(buildSysExPatchFile(r).size()));

    const OPEAlertText unreadable{"Import failed", "Unable to read the file."};
    const OPEAlertText invalid{"Import failed", "The file is not a valid patch file."};
    const Bytes tooLarge(static_cast<size_t>(OPE_PATCH_FILE_MAX) + 1, 0);
    struct Case
    {
        const char* what;
        juce::File file;
        OPEAlertText alert;
    };
    const Case cases[] = {
        {"missing file", folder.file("missing.syx"), unreadable},
        {"a folder", folder.path(), unreadable},
        {"empty file", folder.file("empty.syx", "", 0), invalid},
        {"larger than a patch file can be", folder.file("large.syx", tooLarge.data(), tooLarge.size()), invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const OPEPatchImport result = importPatchFile(c.file);
        EXPECT_FALSE(result.record.has_value());
        ASSERT_TRUE(result.alert.has_value());
        EXPECT_EQ(*result.alert, c.alert);
    }

    EXPECT_EQ(exportPatchFile(folder.file("no/such/folder.syx"), r),
              (OPEAlertText{"Export failed", "Unable to open the file."}));
    if (juce::File("/dev/full").exists())
    {
        EXPECT_EQ(exportPatchFile(juce::File("/dev/full"), r),
                  (OPEAlertText{"Export failed", "Unable to write the file contents."}));
    }
}

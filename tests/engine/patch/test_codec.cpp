// Portable record, bank blob, compressed record, patch XML element, factory bank.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/lzss.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "support/patch_check.h"
#include "support/random_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using bytes_t = std::vector<uint8_t>;

// Points at one slot's bytes in the record image: the section's base offset plus the slot index
// times that section's slot width. Nothing checks the section or slot, so callers pass only valid
// ones.
uint8_t* slot_of(metapatch_record_t& r, uint8_t section, uint8_t slot)
{
    return r.image.bytes + metapatch_section_offsets[section] + slot * metapatch_families[section].bytes_per_slot;
}

void set_name(metapatch_record_t& r, const char* name)
{
    // Zeroing the whole field first means every byte after a shorter name reads as zero, which is
    // how name_of and same_patch see the name end.
    std::memset(r.name, 0, sizeof(r.name));
    std::memcpy(r.name, name, std::strlen(name));
}

std::string name_of(const metapatch_record_t& r)
{
    // Stops at the first zero byte or after 17 bytes, so a name that fills all 16 characters with
    // no terminator still comes out whole.
    return std::string(reinterpret_cast<const char*>(r.name), strnlen(reinterpret_cast<const char*>(r.name), 17));
}

bytes_t exported(const metapatch_record_t& r)
{
    // The whole portable record is copied into a vector so tests can index, damage or truncate it;
    // other tests treat it as 1024 bytes, matching the 1024 bytes decompressed from a compressed
    // record.
    metapatch_portable_t p;
    metapatch_export(&r, &p);
    return bytes_t(p.bytes, p.bytes + sizeof(p.bytes));
}

metapatch_record_t imported(const uint8_t* entry)
{
    metapatch_record_t r;
    // Prefilling with 0xEE means any byte the import fails to write stays visibly wrong and is
    // caught by same_patch or the consistency check.
    std::memset(&r, 0xEE, sizeof(r));
    const uint8_t* cursor = entry;
    // Import must report exactly one bank entry and move the cursor by exactly that much, so
    // entries can be read back to back.
    EXPECT_EQ(metapatch_import(&cursor, &r), METAPATCH_BANK_ENTRY_SIZE);
    EXPECT_EQ(cursor, entry + METAPATCH_BANK_ENTRY_SIZE);
    return r;
}

metapatch_record_t round_trip(const metapatch_record_t& r)
{
    const bytes_t p = exported(r);
    // Import starts at the name offset and skips the 'P' and version header; a bank entry is the
    // portable record without those two bytes, as the plain-bank test builds it.
    return imported(p.data() + METAPATCH_PORTABLE_NAME_OFFSET);
}

// Compares only the image and the name. The XML and factory tests use memcmp of the whole struct
// where every byte matters.
bool same_patch(const metapatch_record_t& a, const metapatch_record_t& b)
{
    return std::memcmp(a.image.bytes, b.image.bytes, METAPATCH_IMAGE_SIZE) == 0 &&
           std::memcmp(a.name, b.name, sizeof(a.name)) == 0;
}

// An independent base64 encoder to check the XML text against. Each group of up to three input
// bytes gives four characters. For 1024 bytes there are 341 full groups and one leftover byte, so
// 342 groups, 1368 characters, ending in "==".
std::string rfc4648(const bytes_t& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3)
    {
        // Packs up to three bytes big-endian into 24 bits, with missing bytes as zero, so the
        // first two six-bit indices are always valid.
        const uint32_t n = (data[i] << 16) | ((i + 1 < data.size() ? data[i + 1] : 0) << 8) |
                           (i + 2 < data.size() ? data[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // '=' replaces each character that would come only from a missing byte: one leftover byte
        // gives "xx==", two give "xxx=".
        out += i + 1 < data.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// Compressed "b" chunk of raw bytes (not necessarily a portable record).
bytes_t chunk_of(const bytes_t& plain)
{
    // The output buffer is sized to the compressor's bound and then trimmed to the length actually
    // produced. A positive return is the compressed length.
    bytes_t stream(lzss_compress_bound(plain.size()));
    const ptrdiff_t n = lzss_compress(plain.data(), plain.size(), stream.data(), stream.size());
    EXPECT_GT(n, 0);
    stream.resize(static_cast<size_t>(n));
    // Prepends the chunk length little-endian, low byte first; for example 300 (0x12C) becomes
    // {0x2C, 0x01}. The bank writer test reads the same framing.
    stream.insert(stream.begin(), {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
    return stream;
}

bytes_t compressed_blob(const std::vector<metapatch_record_t>& records, uint8_t version = 1)
{
    // A compressed bank is 'b' and a version byte, then one length-prefixed chunk per record with
    // no terminating zero length. Version defaults to 1; the tests accept 0 and 1 and refuse 2.
    bytes_t blob = {'b', version};
    for (const metapatch_record_t& r : records)
    {
        const bytes_t chunk = chunk_of(exported(r));
        blob.insert(blob.end(), chunk.begin(), chunk.end());
    }
    return blob;
}

std::vector<metapatch_record_t> three_patches()
{
    // Fixed seeds make the three patches the same on every run, so failures repeat.
    return {random_patch(1), random_patch(2), random_patch(3)};
}

// Records filled with a sentinel, to see which ones a decode touched.
std::vector<metapatch_record_t> sentinel_records()
{
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    // Fills the full bank array with 0xA5, so untouched() can show that decoding wrote no record
    // past the count it returned.
    std::memset(records.data(), 0xA5, records.size() * sizeof(metapatch_record_t));
    return records;
}

bool untouched(const metapatch_record_t& r)
{
    // Checks every byte of the struct, padding included, against the 0xA5 sentinel.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 0; i < sizeof(r); ++i)
        if (bytes[i] != 0xA5)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Portable record

TEST(PortableRecord, ExportWritesStableIdentifiersAndFiller)
{
    metapatch_record_t r;
    metapatch_init_empty(&r);
    set_name(r, "Lead");
    uint8_t* osc1 = slot_of(r, METAPATCH_SECTION_OSC, 0);
    osc1[1] = 3;    // pitch source "Chord note 1", stable id 5
    osc1[10] = 99;  // beyond the sine's four parameters
    slot_of(r, METAPATCH_SECTION_OSC, 1)[0] = 200; // names no kind
    const bytes_t p = exported(r);

    // The portable record opens with 'P' and version 1, then the name from byte 2.
    EXPECT_EQ(p[0], 'P');
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[2])), "Lead");
    EXPECT_EQ(p[18], 0);
    // The exported kind byte is the kind's stable id rather than its record value, and the pitch
    // source index 3 is likewise written as its stable id 5.
    const uint8_t* e_osc1 = &p[METAPATCH_PORTABLE_IMAGE_OFFSET + METAPATCH_OSC_OFFSET];
    EXPECT_EQ(e_osc1[0], 14); // sine's stable id
    EXPECT_EQ(e_osc1[1], 5);
    EXPECT_EQ(e_osc1[2], 64);
    // Bytes past the sine's parameters are written as 0x80, the "no value" filler, as is the whole
    // slot whose kind byte names no kind.
    for (size_t k = 4; k < 20; ++k)
        EXPECT_EQ(e_osc1[k], 0x80) << k;
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(e_osc1[20 + k], 0x80) << k; // the slot without a kind
    // Everything from the filler offset to the end of the portable record is 0x80.
    for (size_t i = METAPATCH_PORTABLE_FILLER_OFFSET; i < METAPATCH_PORTABLE_SIZE; ++i)
        EXPECT_EQ(p[i], 0x80) << i;
    // Mapping 2's destination module (a `module_list` value) is written as it is.
    EXPECT_EQ(p[METAPATCH_PORTABLE_IMAGE_OFFSET + METAPATCH_MAPPING_OFFSET + 11 + 1], 5);
}

TEST(PortableRecord, RoundTripKeepsEveryParameterAndClearsTheRest)
{
    // Fifty random patches must come back byte for byte in image and name.
    for (uint32_t seed = 0; seed < 50; ++seed)
    {
        SCOPED_TRACE(seed);
        const metapatch_record_t r = random_patch(seed);
        EXPECT_TRUE(same_patch(round_trip(r), r));
    }

    // Bytes beyond a kind's parameters come back 0; a list value beyond its
    // options comes back as the parameter's default; all 16 name characters stay.
    metapatch_record_t r;
    metapatch_init_empty(&r);
    std::memcpy(r.name, "Sixteen chars!!!", 16);
    slot_of(r, METAPATCH_SECTION_OSC, 0)[12] = 77;
    // The checks below index image.bytes directly at 14 and 5, which relies on the general patch
    // slot starting at image byte 0.
    slot_of(r, METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_PATCH)[14] = 5;
    slot_of(r, METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_PATCH)[5] = 9; // glide type: 2 options
    const metapatch_record_t back = round_trip(r);
    EXPECT_EQ(name_of(back), "Sixteen chars!!!");
    EXPECT_EQ(slot_of(const_cast<metapatch_record_t&>(back), METAPATCH_SECTION_OSC, 0)[12], 0);
    EXPECT_EQ(back.image.bytes[14], 0);
    EXPECT_EQ(back.image.bytes[5], 1); // glide_type's parameter default
    metapatch_record_t expected = r;
    slot_of(expected, METAPATCH_SECTION_OSC, 0)[12] = 0;
    expected.image.bytes[14] = 0;
    expected.image.bytes[5] = 1;
    EXPECT_TRUE(same_patch(back, expected));
    // An empty string from patch_consistency_fault means the record passed every check it makes.
    EXPECT_EQ(patch_consistency_fault(back), "");
}

TEST(PortableRecord, UnknownIdentifiersReadAsEmptySlotsAndDefaults)
{
    metapatch_record_t r;
    metapatch_init_empty(&r);
    bytes_t p = exported(r);
    uint8_t* image = &p[METAPATCH_PORTABLE_IMAGE_OFFSET];
    image[METAPATCH_OSC_OFFSET] = 61;               // a stable id no oscillator kind carries
    image[METAPATCH_MOD_OFFSET + 20] = 0x85;        // bit 7 on a kind byte
    image[METAPATCH_GENERAL_OFFSET + 7] = 99;       // polyphony mode: no option has id 99
    image[METAPATCH_GENERAL_OFFSET + 0] = 0xC0;     // volume with bit 7: default
    image[METAPATCH_MAPPING_OFFSET + 0] = 47;       // no value source has stable id 47
    const metapatch_record_t back = imported(&p[METAPATCH_PORTABLE_NAME_OFFSET]);

    // An unknown oscillator kind makes the whole 20-byte slot read back as zeros, the empty slot.
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(back.image.bytes[METAPATCH_OSC_OFFSET + k], 0) << k;
    EXPECT_EQ(back.image.bytes[METAPATCH_MOD_OFFSET + 20], 0);
    EXPECT_EQ(back.image.bytes[7], 0);
    // The volume byte carrying bit 7 reads back as 127, its default.
    EXPECT_EQ(back.image.bytes[0], 127);
    EXPECT_EQ(back.image.bytes[METAPATCH_MAPPING_OFFSET], 0);
    EXPECT_EQ(patch_consistency_fault(back), "");
}

TEST(PortableRecord, ImportHoldsRangesAndModuleNumbersInsideTheirTypes)
{
    metapatch_record_t r;
    metapatch_init_empty(&r);
    bytes_t p = exported(r);
    uint8_t* image = &p[METAPATCH_PORTABLE_IMAGE_OFFSET];
    // The arpeggiator bytes sit at image byte 80 (5 * 16) in both the portable image and the
    // record image, so the same offset is used on both sides.
    uint8_t* arp = image + 5 * 16;
    arp[4] = 0;                                      // repeats: 1..8
    uint8_t* map1 = image + METAPATCH_MAPPING_OFFSET;
    map1[METAPATCH_MAPPING_DESTINATION_PARAM] = 100; // `param`: 0..64
    uint8_t* map2 = map1 + 11;
    map2[METAPATCH_MAPPING_DESTINATION_MODULE] = 70; // beyond the 64 modules
    uint8_t* map3 = map2 + 11;
    map3[METAPATCH_MAPPING_DESTINATION_PARAM] = 127; // a destination that vanished
    const metapatch_record_t back = imported(&p[METAPATCH_PORTABLE_NAME_OFFSET]);

    // A repeats value of 0, below the 1..8 range, is raised to 1.
    EXPECT_EQ(back.image.bytes[5 * 16 + 4], 1);
    const uint8_t* b1 = back.image.bytes + METAPATCH_MAPPING_OFFSET;
    // A parameter number beyond 0..64 is held at 64, not marked missing; only 127 becomes the
    // missing destination.
    EXPECT_EQ(b1[METAPATCH_MAPPING_DESTINATION_PARAM], 64);
    // A module number of 70 is reset to 0, and then mapping 2's parameter also reads as the
    // missing destination, though only its module was changed.
    EXPECT_EQ(b1[11 + METAPATCH_MAPPING_DESTINATION_MODULE], 0);
    EXPECT_EQ(b1[11 + METAPATCH_MAPPING_DESTINATION_PARAM], METAPATCH_MISSING_DESTINATION);
    EXPECT_EQ(b1[22 + METAPATCH_MAPPING_DESTINATION_PARAM], METAPATCH_MISSING_DESTINATION);
    EXPECT_EQ(patch_consistency_fault(back), "");

    // An over-long range on the way in is also held: arpeggiator repeats above 8.
    arp[4] = 50;
    // 50 is clamped down to the top of the 1..8 range.
    EXPECT_EQ(imported(&p[METAPATCH_PORTABLE_NAME_OFFSET]).image.bytes[5 * 16 + 4], 8);
}

// ---------------------------------------------------------------------------------------------
// Bank blob

TEST(BankBlob, CompressedBlobReadsEveryChunk)
{
    const auto patches = three_patches();
    for (uint8_t version : {0, 1})
    {
        // The same chunks under version bytes 0 and 1 must decode alike.
        const bytes_t blob = compressed_blob(patches, version);
        auto records = sentinel_records();
        ASSERT_EQ(metapatch_bank_decode(records.data(), blob.data(), blob.size()), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(same_patch(records[i], patches[i])) << i;
        // The decode writes exactly the three records it reports; the fourth keeps its sentinel.
        EXPECT_TRUE(untouched(records[3]));
    }
}

TEST(BankBlob, ChunkRulesEndTheBank)
{
    // In each case the count is how many chunks decode before the first chunk that breaks a rule,
    // and the next record must keep its sentinel, so a rejected chunk writes nothing.
    const auto patches = three_patches();
    const bytes_t good = compressed_blob(patches);
    const bytes_t first = chunk_of(exported(patches[0]));
    const bytes_t second = chunk_of(exported(patches[1]));
    bytes_t not_a_record = exported(patches[2]);
    not_a_record[0] = 'Q';
    bytes_t version2 = exported(patches[2]);
    version2[1] = 2;

    // Builds a blob from hand-made parts after a 'b', 1 header, so cases can splice raw lengths
    // and chunks.
    auto join = [](std::initializer_list<bytes_t> parts) {
        bytes_t out = {'b', 1};
        for (const bytes_t& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case
    {
        const char* what;
        bytes_t blob;
        size_t count;
    };
    // For "negative length", {0x00, 0x80} reads as 0x8000, a length with its top bit set. For
    // "lying length", 0x7FFF (32767) claims more bytes than remain. "Cut inside the third length"
    // keeps just one byte of that length.
    const Case cases[] = {
        {"first length 0", join({{0, 0}, first}), 0},
        {"third decodes to 'Q'", join({first, second, chunk_of(not_a_record)}), 2},
        {"third has portable version 2", join({first, second, chunk_of(version2)}), 2},
        {"negative length", join({first, {0x00, 0x80}, second}), 1},
        {"ending length 0", join({first, second, {0, 0}, first}), 2},
        {"wrong first byte", [&] { bytes_t b = good; b[0] = 'c'; return b; }(), 0},
        {"version 2", [&] { bytes_t b = good; b[1] = 2; return b; }(), 0},
        {"header only", {'b', 1}, 0},
        {"cut inside the third chunk", bytes_t(good.begin(), good.end() - 5), 2},
        {"cut inside the third length", bytes_t(good.begin(), good.begin() + 2 + first.size() + second.size() + 1), 2},
        {"lying length", join({first, {0xFF, 0x7F}, bytes_t(second.begin() + 2, second.end())}), 1},
        {"empty stream decodes to nothing", join({first, {1, 0, 0x00}}), 1},
    };
    for (const Case& c : cases)
    {
        auto records = sentinel_records();
        // The decoder gets a buffer of exactly the blob's size: any read past it is an ASan fault.
        std::vector<uint8_t> exact(c.blob);
        EXPECT_EQ(metapatch_bank_decode(records.data(), exact.data(), exact.size()), c.count) << c.what;
        EXPECT_TRUE(untouched(records[c.count])) << c.what;
    }
}

TEST(BankBlob, ShortChunkReadsNothingOfThePreviousPatch)
{
    // Patch A fills every slot; patch B's chunk stops after its first oscillator.
    const metapatch_record_t a = random_patch(7, true);
    metapatch_record_t b;
    metapatch_init_empty(&b);
    set_name(b, "Short");
    // The cut keeps the header, name and image up to the end of the first 20-byte oscillator slot;
    // the plain record is truncated before compression.
    const size_t cut = METAPATCH_PORTABLE_IMAGE_OFFSET + METAPATCH_OSC_OFFSET + 20;
    bytes_t b_plain = exported(b);
    b_plain.resize(cut);

    bytes_t blob = {'b', 1};
    for (const bytes_t& chunk : {chunk_of(exported(a)), chunk_of(b_plain)})
        blob.insert(blob.end(), chunk.begin(), chunk.end());
    auto records = sentinel_records();
    ASSERT_EQ(metapatch_bank_decode(records.data(), blob.data(), blob.size()), 2u);

    // What the chunk did not carry reads as "no value": empty slots, defaults.
    bytes_t b_padded = exported(b);
    std::memset(&b_padded[cut], 0x80, b_padded.size() - cut);
    const metapatch_record_t expected = imported(&b_padded[METAPATCH_PORTABLE_NAME_OFFSET]);
    EXPECT_TRUE(same_patch(records[1], expected));
    EXPECT_EQ(name_of(records[1]), "Short");
    // The first oscillator carried in the chunk keeps its kind, while every mod slot, not carried,
    // reads as empty.
    EXPECT_EQ(records[1].image.bytes[METAPATCH_OSC_OFFSET], 34);
    for (uint8_t slot = 0; slot < METAPATCH_MOD_SLOTS; ++slot)
        EXPECT_EQ(records[1].image.bytes[METAPATCH_MOD_OFFSET + slot * 20], 0) << slot;
    EXPECT_EQ(patch_consistency_fault(records[1]), "");

    // A chunk cut inside the name ends the name there.
    bytes_t tiny = {'P', 1, 'A', 'b'};
    // Keeps only the 'b', 1 header and reuses the records, so only records[0] is rewritten.
    blob.resize(2);
    const bytes_t chunk = chunk_of(tiny);
    blob.insert(blob.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(metapatch_bank_decode(records.data(), blob.data(), blob.size()), 1u);
    EXPECT_EQ(name_of(records[0]), "Ab");
    EXPECT_EQ(patch_consistency_fault(records[0]), "");
}

TEST(BankBlob, OverlongChunkKeepsItsRecordAndTheBankGoesOn)
{
    const auto patches = three_patches();
    bytes_t long_plain = exported(patches[0]);
    // Bytes past the record are padding; the record still decodes and the next chunk is still
    // read.
    long_plain.resize(2000, 0x42); // decodes past the 1540-byte work buffer
    bytes_t blob = {'b', 1};
    for (const bytes_t& chunk : {chunk_of(long_plain), chunk_of(exported(patches[1]))})
        blob.insert(blob.end(), chunk.begin(), chunk.end());
    auto records = sentinel_records();
    ASSERT_EQ(metapatch_bank_decode(records.data(), blob.data(), blob.size()), 2u);
    EXPECT_TRUE(same_patch(records[0], patches[0]));
    EXPECT_TRUE(same_patch(records[1], patches[1]));
}

TEST(BankBlob, PlainBlobReadsWholeEntriesOnly)
{
    // A plain bank is 'B', 1 followed by METAPATCH_BANK_PATCHES uncompressed entries, each the
    // portable record without its two-byte header.
    bytes_t blob = {'B', 1};
    std::vector<metapatch_record_t> patches;
    for (uint32_t i = 0; i < METAPATCH_BANK_PATCHES; ++i)
    {
        patches.push_back(random_patch(100 + i));
        const bytes_t p = exported(patches.back());
        blob.insert(blob.end(), p.begin() + 2, p.begin() + 2 + METAPATCH_BANK_ENTRY_SIZE);
    }
    ASSERT_EQ(blob.size(), METAPATCH_PLAIN_BANK_SIZE);
    auto records = sentinel_records();
    ASSERT_EQ(metapatch_bank_decode(records.data(), blob.data(), blob.size()), 200u);
    for (size_t i = 0; i < 200; ++i)
        EXPECT_TRUE(same_patch(records[i], patches[i])) << i;

    // A plain bank cut short gives its whole entries.
    std::vector<uint8_t> cut(blob.begin(), blob.begin() + 2 + 5 * METAPATCH_BANK_ENTRY_SIZE + 100);
    records = sentinel_records();
    EXPECT_EQ(metapatch_bank_decode(records.data(), cut.data(), cut.size()), 5u);
    EXPECT_TRUE(untouched(records[5]));
    // One byte cannot hold the two-byte header, and a null blob is refused; both give 0.
    EXPECT_EQ(metapatch_bank_decode(records.data(), blob.data(), 1), 0u);
    EXPECT_EQ(metapatch_bank_decode(records.data(), nullptr, 100), 0u);
}

TEST(BankBlob, DamagedBlobsGiveConsistentRecordsOnly)
{
    // Random damage to a good blob, read from a heap buffer of exactly its size
    // (under AddressSanitizer any read beyond it is a fault).
    const bytes_t good = compressed_blob(three_patches());
    // A fixed seed makes the 1500 damaged blobs the same on every run.
    std::mt19937 rng(2024);
    for (int round = 0; round < 1500; ++round)
    {
        bytes_t blob = good;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i)
            blob[2 + rng() % (blob.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (rng() % 2)
            blob.resize(2 + rng() % (blob.size() - 2));
        auto exact = std::make_unique<uint8_t[]>(blob.size());
        std::memcpy(exact.get(), blob.data(), blob.size());
        auto records = sentinel_records();
        const size_t count = metapatch_bank_decode(records.data(), exact.get(), blob.size());
        // The blob held three chunks, so damage can never yield more than three records.
        ASSERT_LE(count, 3u) << round;
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(patch_consistency_fault(records[i]), "") << round << " record " << i;
        ASSERT_TRUE(untouched(records[count])) << round;
    }
}

TEST(PortableRecord, RandomEntriesImportConsistently)
{
    std::mt19937 rng(77);
    uint8_t entry[METAPATCH_BANK_ENTRY_SIZE];
    for (int round = 0; round < 500; ++round)
    {
        for (uint8_t& b : entry)
            b = static_cast<uint8_t>(round % 2 ? rng() : rng() % 128);
        const metapatch_record_t r = imported(entry);
        ASSERT_EQ(patch_consistency_fault(r), "") << round;
        // The imported record must be a fixed point: exporting and importing it again changes
        // nothing.
        ASSERT_TRUE(same_patch(round_trip(r), r)) << round;
    }
}

// ---------------------------------------------------------------------------------------------
// Compressed record

TEST(CompressedRecord, DecodesToThePortableRecord)
{
    for (uint32_t seed : {0u, 5u, 9u})
    {
        const metapatch_record_t r = random_patch(seed);
        metapatch_compressed_t c;
        // Prefilling with 0xEE shows that compression writes the reserved field as zero and sets
        // the length.
        std::memset(&c, 0xEE, sizeof(c));
        ASSERT_TRUE(metapatch_compress(&c, &r));
        EXPECT_EQ(c.reserved, 0u);
        ASSERT_GT(c.length, 0u);
        ASSERT_LE(c.length, sizeof(c.data));
        // One spare byte in the buffer means a result of exactly 1024 proves the stream holds no
        // extra output.
        uint8_t plain[METAPATCH_PORTABLE_SIZE + 1];
        ASSERT_EQ(lzss_decompress(c.data, c.length, plain, sizeof(plain)), 1024);
        EXPECT_EQ(bytes_t(plain, plain + 1024), exported(r));
    }
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    metapatch_compressed_t c;
    ASSERT_TRUE(metapatch_compress(&c, &empty));
    // An empty record compresses to under 300 bytes.
    EXPECT_LT(c.length, 300u);
}

TEST(CompressedRecord, ReportsAStreamThatDoesNotFit)
{
    // Patches of the widest kinds with random values barely compress; find one
    // whose stream is longer than the 1024-byte data field.
    bool found = false;
    for (uint32_t seed = 0; seed < 400 && !found; ++seed)
    {
        const metapatch_record_t r = random_patch(seed, true);
        const bytes_t p = exported(r);
        // The buffer is sized to the compressor's bound for 1024 input bytes, so this reference
        // compression cannot fail for lack of room.
        uint8_t stream[lzss_compress_bound(1024)];
        const ptrdiff_t n = lzss_compress(p.data(), p.size(), stream, sizeof(stream));
        ASSERT_GT(n, 0);
        metapatch_compressed_t c;
        std::memset(&c, 0xEE, sizeof(c));
        const bool ok = metapatch_compress(&c, &r);
        // metapatch_compress must succeed exactly when the stream fits the 1024-byte data field;
        // on failure the length is reported as 0.
        EXPECT_EQ(ok, n <= 1024) << seed;
        if (!ok)
        {
            found = true;
            EXPECT_EQ(c.length, 0u);
        }
    }
    EXPECT_TRUE(found) << "no random patch overflowed the data field";
}

// ---------------------------------------------------------------------------------------------
// Patch XML element

TEST(PatchXml, RoundTripThroughXmlText)
{
    metapatch_record_t r = random_patch(11);
    // Byte 0xB0 tests that the name is carried as Latin-1, one character per byte.
    const uint8_t latin1_name[] = {'D', 'e', 'g', 'r', 'e', 'e', ' ', 0xB0, ' ', 'S', 'i', 'x', 't', 'e', 'e', 'n'};
    std::memcpy(r.name, latin1_name, 16);
    const auto element = metapatch_to_xml("CurrentPatch", &r);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getTagName(), "CurrentPatch");
    EXPECT_FALSE(element->hasAttribute("empty"));

    // The name: one character per Latin-1 byte, all 16 of them.
    const juce::String name = element->getStringAttribute("name");
    ASSERT_EQ(name.length(), 16);
    EXPECT_EQ(name[7], static_cast<juce::juce_wchar>(0xB0));
    // The text: standard base64 (RFC 4648 alphabet, "=" padding) of the portable record.
    const juce::String text = element->getAllSubText();
    EXPECT_EQ(text.toStdString(), rfc4648(exported(r)));

    // Serialising to text and parsing it back checks the element through real XML, not only in
    // memory.
    const auto parsed = juce::XmlDocument::parse(element->toString());
    ASSERT_NE(parsed, nullptr);
    metapatch_record_t back;
    // Zeroing back makes same_patch show that every image and name byte came from the XML.
    std::memset(&back, 0, sizeof(back));
    ASSERT_TRUE(metapatch_from_xml(*parsed, "currentpatch", &back)); // tag without regard to case
    EXPECT_TRUE(same_patch(back, r));
}

TEST(PatchXml, EmptyPatchAndElementsThatDoNotDecode)
{
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    const auto element = metapatch_to_xml("Patch", &empty);
    // The empty record is written as only the attribute empty="1", with no text and no children.
    EXPECT_EQ(element->getIntAttribute("empty"), 1);
    EXPECT_EQ(element->getNumAttributes(), 1);
    EXPECT_EQ(element->getNumChildElements(), 0);

    metapatch_record_t r = random_patch(12);
    // Reading the empty element replaces a random record with the canonical empty one.
    EXPECT_TRUE(metapatch_from_xml(*element, "Patch", &r));
    EXPECT_TRUE(same_patch(r, empty));

    const metapatch_record_t before = random_patch(13);
    auto with_text = [](const juce::String& tag, const juce::String& text) {
        auto e = std::make_unique<juce::XmlElement>(tag);
        // Text is added only when it is not empty, so the helper can also build elements with no
        // text.
        if (text.isNotEmpty())
            e->addTextElement(text);
        return e;
    };
    bytes_t not_p = exported(random_patch(14));
    not_p[0] = 'Q';
    bytes_t version2 = exported(random_patch(14));
    version2[1] = 2;
    const juce::String good = juce::Base64::toBase64(exported(random_patch(14)).data(), 1024);
    struct Case
    {
        const char* what;
        std::unique_ptr<juce::XmlElement> element;
    };
    Case cases[] = {
        {"empty=0 and no text", [] { auto e = std::make_unique<juce::XmlElement>("Patch"); e->setAttribute("empty", 0); return e; }()},
        {"other tag", with_text("Bank", good)},
        {"not base64", with_text("Patch", "not*base64")},
        {"1023 bytes", with_text("Patch", juce::Base64::toBase64(exported(random_patch(14)).data(), 1023))},
        {"not a portable record", with_text("Patch", juce::Base64::toBase64(not_p.data(), 1024))},
        {"version 2", with_text("Patch", juce::Base64::toBase64(version2.data(), 1024))},
    };
    for (Case& c : cases)
    {
        metapatch_record_t r = before;
        // Every failing case must leave the target record byte for byte as it was, so a failed
        // read never half-writes a patch.
        EXPECT_FALSE(metapatch_from_xml(*c.element, "Patch", &r)) << c.what;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof(r)), 0) << c.what;
    }
    // Surrounding white space, as a pretty-printed document has it, is fine.
    metapatch_record_t r2 = before;
    // Newlines and indentation around the base64 text are accepted.
    EXPECT_TRUE(metapatch_from_xml(*with_text("Patch", "\n    " + good + "\n  "), "Patch", &r2));
    EXPECT_TRUE(same_patch(r2, random_patch(14)));
}

// ---------------------------------------------------------------------------------------------
// Factory bank

TEST(FactoryBank, LoadsTwoHundredConsistentPatches)
{
    // The factory bank is stored as a compressed bank, version 1.
    EXPECT_EQ(orvane_factory_bank_blob[0], 'b');
    EXPECT_EQ(orvane_factory_bank_blob[1], 1);
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    ASSERT_EQ(metapatch_load_factory_bank(records.data()), 200u);

    metapatch_record_t canonical;
    metapatch_init_empty(&canonical);
    const std::string allowed =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_+()[]{}!.;,:=+$*%@#&\"'\xB0/\\?| ";
    size_t real = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(patch_consistency_fault(records[i]), "");
        // Empty entries must equal init_empty's record byte for byte across the whole struct.
        if (metapatch_is_empty(&records[i]))
        {
            EXPECT_EQ(std::memcmp(&records[i], &canonical, sizeof(canonical)), 0);
            continue;
        }
        ++real;
        const std::string name = name_of(records[i]);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of(allowed), std::string::npos) << name;
    }
    // At least eight of the 200 entries must be real patches, each with a non-empty name drawn
    // only from the allowed characters.
    EXPECT_GE(real, 8u);
    // The real patches come first.
    EXPECT_FALSE(metapatch_is_empty(&records[0]));
}

} // namespace

// The bank-blob writer beside the reader: byte-exact with the factory bank,
// read back whole, and bounded by the readers' budget.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/lzss.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "support/random_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A patch of the widest kinds with random values: its stream is longer than
// 1024 bytes for most seeds.
metapatch_record_t incompressiblePatch(uint32_t seed)
{
    return random_patch(seed, true);
}

size_t streamLength(const metapatch_record_t& r)
{
    uint8_t stream[METAPATCH_STREAM_MAX];
    return metapatch_compress_stream(&r, stream, sizeof(stream));
}
} // namespace

TEST(BankWriter, FactoryBankRoundTripsByteForByte)
{
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    ASSERT_EQ(metapatch_bank_decode(records.data(), orvane_factory_bank_blob, orvane_factory_bank_size), 200u);
    std::vector<uint8_t> blob(METAPATCH_BANK_FILE_MAX);
    const size_t size = metapatch_bank_encode(records.data(), blob.data(), blob.size());
    ASSERT_EQ(size, orvane_factory_bank_size);
    EXPECT_EQ(std::memcmp(blob.data(), orvane_factory_bank_blob, size), 0);

    // Every chunk is one record's whole stream; 200 of them and no terminating zero length.
    size_t cursor = 2, chunks = 0;
    while (cursor < size)
    {
        const size_t length = blob[cursor] | (blob[cursor + 1] << 8);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(length, streamLength(records[chunks]));
        cursor += 2 + length;
        ++chunks;
    }
    EXPECT_EQ(cursor, size);
    EXPECT_EQ(chunks, 200u);
}

TEST(BankWriter, StreamsLongerThanTheRecordFitTheChunks)
{
    // A record whose stream exceeds 1024 bytes is written whole and read back.
    metapatch_record_t r{};
    for (uint32_t seed = 0; seed < 100 && streamLength(r) <= 1024; ++seed)
        r = incompressiblePatch(seed);
    const size_t length = streamLength(r);
    ASSERT_GT(length, 1024u);
    EXPECT_LE(length, lzss_compress_bound(1024));
    metapatch_compressed_t fixed;
    EXPECT_FALSE(metapatch_compress(&fixed, &r)); // the 1024-byte record form cannot hold it

    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    for (auto& e : records)
        metapatch_init_empty(&e);
    records[7] = r;
    std::vector<uint8_t> blob(METAPATCH_BANK_FILE_MAX);
    const size_t size = metapatch_bank_encode(records.data(), blob.data(), blob.size());
    ASSERT_GT(size, 0u);
    std::vector<metapatch_record_t> back(METAPATCH_BANK_PATCHES);
    ASSERT_EQ(metapatch_bank_decode(back.data(), blob.data(), size), 200u);
    metapatch_portable_t a, b;
    EXPECT_EQ(std::memcmp(metapatch_export(&records[7], &a)->bytes, metapatch_export(&back[7], &b)->bytes, 1024), 0);
}

TEST(BankWriter, RefusesWhatDoesNotFitAndWritesNothingBeyondItsBuffer)
{
    // 200 records whose streams average more than 1024 bytes pass the 205,202-byte budget.
    std::vector<metapatch_record_t> records(METAPATCH_BANK_PATCHES);
    for (uint32_t i = 0; i < records.size(); ++i)
        records[i] = incompressiblePatch(1000 + i);
    size_t total = 2;
    for (const auto& r : records)
        total += 2 + streamLength(r);
    ASSERT_GT(total, METAPATCH_BANK_FILE_MAX);
    std::vector<uint8_t> blob(METAPATCH_BANK_FILE_MAX + 64, 0xA5);
    EXPECT_EQ(metapatch_bank_encode(records.data(), blob.data(), blob.size()), 0u);
    for (size_t i = METAPATCH_BANK_FILE_MAX; i < blob.size(); ++i)
        ASSERT_EQ(blob[i], 0xA5);

    // A buffer too small for the factory bank: refused, nothing written past it.
    std::vector<metapatch_record_t> factory(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(factory.data());
    std::vector<uint8_t> small(1000 + 16, 0xA5);
    EXPECT_EQ(metapatch_bank_encode(factory.data(), small.data(), 1000), 0u);
    for (size_t i = 1000; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xA5);
    EXPECT_EQ(metapatch_bank_encode(nullptr, small.data(), 1000), 0u);
    EXPECT_EQ(metapatch_bank_encode(factory.data(), nullptr, 1000), 0u);
}

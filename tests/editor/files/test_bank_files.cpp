// Bank files: what the writer produces, every form the reader takes, and the
// import and export through files.
#include "editor/files/OPEBankFiles.h"
#include "editor_core_fixtures.h"
#include "engine/patch/factory_bank.h"
#include "support/patch_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Every fifth slot (4, 9, 14, ...) is left empty and the rest get random consistent patches.
// Seeding with seed * 1000 + i gives different banks for different seeds.
std::unique_ptr<OPEBank> randomBank(uint32_t seed)
{
    auto bank = std::make_unique<OPEBank>();
    for (uint32_t i = 0; i < bank->size(); ++i)
    {
        if (i % 5 == 4)
            metapatch_init_empty(&(*bank)[i]);
        else
            (*bank)[i] = randomConsistentPatch(seed * 1000 + i);
    }
    return bank;
}

std::unique_ptr<OPEBank> factoryBank()
{
    auto bank = std::make_unique<OPEBank>();
    metapatch_load_factory_bank(bank->data());
    return bank;
}

// Offsets of the chunk length fields of a "b" blob.
std::vector<size_t> chunkOffsets(const Bytes& blob)
{
    std::vector<size_t> offsets;
    // The walk starts after the letter and version bytes. It stops at a zero length or when fewer
    // than two bytes remain.
    for (size_t c = 2; c + 1 < blob.size();)
    {
        // Lengths are little-endian 16-bit. For example, bytes 3 and 0 at offset 2 give length 3,
        // so the next length field is at 2 + 2 + 3 = 7.
        const size_t length = blob[c] | (blob[c + 1] << 8);
        if (length == 0)
            break;
        offsets.push_back(c);
        c += 2 + length;
    }
    return offsets;
}
} // namespace

TEST(BankFile, ExportedBankImportsTheSamePatches)
{
    for (uint32_t seed : {1u, 2u})
    {
        const auto bank = randomBank(seed);
        const Bytes blob = buildBankFile(*bank);
        ASSERT_FALSE(blob.empty());
        EXPECT_EQ(blob[0], 'b');
        EXPECT_EQ(blob[1], 1);
        const std::vector<size_t> offsets = chunkOffsets(blob);
        // One chunk per slot, and the last one must end exactly at the end of the blob.
        ASSERT_EQ(offsets.size(), 200u);
        const size_t lastLength = blob[offsets.back()] | (blob[offsets.back() + 1] << 8);
        EXPECT_EQ(offsets.back() + 2 + lastLength, blob.size()) << "nothing, no zero length, after the last chunk";

        auto back = std::make_unique<OPEBank>();
        ASSERT_TRUE(decodeBankFileBytes(blob.data(), blob.size(), *back));
        for (size_t i = 0; i < back->size(); ++i)
        {
            SCOPED_TRACE(i);
            // Each patch is compared with its portable round trip, since the bank file carries the
            // portable form.
            EXPECT_TRUE(samePatch((*back)[i], portableRoundTrip((*bank)[i])));
        }
    }
    // The factory bank is written byte for byte as the program carries it.
    const Bytes factory = buildBankFile(*factoryBank());
    ASSERT_EQ(factory.size(), orvane_factory_bank_size);
    EXPECT_EQ(std::memcmp(factory.data(), orvane_factory_bank_blob, factory.size()), 0);
}

TEST(BankFile, ReaderTakesEveryBlobFormAndRefusesTheRest)
{
    const auto source = factoryBank();
    const Bytes good = buildBankFile(*source);
    const std::vector<size_t> offsets = chunkOffsets(good);

    // Plain "B" form: 2 + 200 x 977 bytes.
    Bytes plain = {'B', 1};
    for (const metapatch_record_t& r : *source)
    {
        metapatch_portable_t p;
        metapatch_export(&r, &p);
        // Each plain entry is the portable record from byte 2 on, METAPATCH_BANK_ENTRY_SIZE bytes
        // long.
        plain.insert(plain.end(), p.bytes + 2, p.bytes + 2 + METAPATCH_BANK_ENTRY_SIZE);
    }
    Bytes version0 = good;
    version0[1] = 0;
    Bytes version2 = good;
    version2[1] = 2;
    Bytes zeroFirst = good;
    // Zeroing the first length makes the bank hold no chunk at all, which is refused.
    zeroFirst[2] = zeroFirst[3] = 0;
    Bytes terminatedAfter3(good.begin(), good.begin() + static_cast<ptrdiff_t>(offsets[3]));
    terminatedAfter3.insert(terminatedAfter3.end(), {0, 0});
    // Zero padding brings the blob to at least 200 bytes, so the size rule alone does not refuse
    // it.
    terminatedAfter3.resize(std::max<size_t>(terminatedAfter3.size(), 200), 0);
    // Seven bytes into chunk 50, so chunks 0 to 49 are whole and 50 patches are expected.
    const Bytes cutInChunk50(good.begin(), good.begin() + static_cast<ptrdiff_t>(offsets[50] + 7));
    Bytes header199 = good;
    header199.resize(199);

    struct Case
    {
        const char* what;
        Bytes blob;
        size_t patches; // 0: not a bank
    };
    const Case cases[] = {
        {"compressed bank", good, 200},
        {"version 0", version0, 200},
        {"plain bank", plain, 200},
        {"ended by a zero length after 3 chunks", terminatedAfter3, 3},
        {"cut inside chunk 50", cutInChunk50, 50},
        {"first chunk length 0", zeroFirst, 0},
        {"version 2", version2, 0},
        {"199 bytes of a good bank", header199, 0},
        {"wrong header", Bytes(300, 'x'), 0},
        {"empty", Bytes(), 0},
    };
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto bank = std::make_unique<OPEBank>();
        // The 0xEE fill shows whether a refused decode wrote anything into the bank.
        std::memset(bank->data(), 0xEE, sizeof(OPEBank));
        const bool ok = decodeBankFileBytes(c.blob.data(), c.blob.size(), *bank);
        ASSERT_EQ(ok, c.patches > 0);
        if (!ok)
        {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(bank->data())[100], 0xEE) << "a refused bank writes nothing";
            continue;
        }
        for (size_t i = 0; i < bank->size(); ++i)
        {
            SCOPED_TRACE(i);
            // Every slot, read or left empty, must pass the consistency check.
            EXPECT_EQ(patch_consistency_fault((*bank)[i]), "");
            if (i < c.patches)
                EXPECT_TRUE(samePatch((*bank)[i], portableRoundTrip((*source)[i])));
            else
                EXPECT_EQ(std::memcmp(&(*bank)[i], &empty, sizeof(empty)), 0) << "slots after the last patch are empty";
        }
    }
}

TEST(BankFile, ImportAndExportThroughFiles)
{
    ScratchFolder folder;
    const auto bank = randomBank(3);
    const juce::File file = folder.file("mine.orvanevesk-bank");
    // An empty optional means the export succeeded.
    EXPECT_FALSE(exportBankFile(file, *bank).has_value());
    const OPEBankImport back = importBankFile(file);
    ASSERT_TRUE(back.bank != nullptr);
    EXPECT_FALSE(back.alert.has_value());
    EXPECT_TRUE(samePatch((*back.bank)[0], portableRoundTrip((*bank)[0])));
    EXPECT_TRUE(samePatch((*back.bank)[199], portableRoundTrip((*bank)[199])));

    const OPEAlertText unreadable{"Import failed", "Unable to read the file."};
    const OPEAlertText invalid{"Import failed", "This file is not a valid bank file."};
    const Bytes good = buildBankFile(*bank);
    Bytes oversized = good;
    // One byte past the largest bank file allowed, padded with zeros.
    oversized.resize(METAPATCH_BANK_FILE_MAX + 1, 0);
    struct Case
    {
        const char* what;
        juce::File file;
        OPEAlertText alert;
    };
    const Case cases[] = {
        {"missing", folder.file("missing.orvanevesk-bank"), unreadable},
        {"199 bytes", folder.file("short.orvanevesk-bank", good.data(), 199), invalid},
        {"longer than any bank", folder.file("long.orvanevesk-bank", oversized.data(), oversized.size()), invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const OPEBankImport result = importBankFile(c.file);
        EXPECT_TRUE(result.bank == nullptr);
        ASSERT_TRUE(result.alert.has_value());
        EXPECT_EQ(*result.alert, c.alert);
    }

    EXPECT_EQ(exportBankFile(folder.file("no/folder/x.orvanevesk-bank"), *bank),
              (OPEAlertText{"Export failed", "Unable to open the file."}));
    // Opening /dev/full succeeds, but writing to it fails. That reaches the write-failure alert,
    // which reports the byte count of the whole file.
    if (juce::File("/dev/full").exists())
    {
        EXPECT_EQ(exportBankFile(juce::File("/dev/full"), *bank),
                  (OPEAlertText{"Export failed",
                                "Unable to write the file contents (" + juce::String(good.size()) + " bytes)."}));
    }

    // A bank whose records barely compress does not fit in a bank file: refused, file untouched.
    auto heavy = std::make_unique<OPEBank>();
    for (uint32_t i = 0; i < heavy->size(); ++i)
        (*heavy)[i] = randomConsistentPatch(5000 + i, true);
    // A file with known content shows that a refused export leaves it untouched.
    const juce::File untouched = folder.file("untouched.orvanevesk-bank", "keep", 4);
    EXPECT_EQ(exportBankFile(untouched, *heavy),
              (OPEAlertText{"Export failed", "The bank is too large for a bank file."}));
    EXPECT_EQ(untouched.loadFileAsString(), "keep");
}

// Any bytes as a bank file: every bank read holds 200 patches consistent with
// the catalogue, the slots after the last patch read hold the canonical empty
// patch, and a patch read (the one the input's first byte picks) survives the
// trip through a bank chunk unchanged. (The writer's assembly of the chunks is
// covered by the unit tests; encoding all 200 records per input would slow the
// fuzzer a hundredfold.)
#include "editor/files/OPEBankFiles.h"
#include "engine/patch/lzss.h"
#include "tests/support/patch_check.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half of the inputs get a compressed header so the fuzzer spends its time in the chunks.
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= 3 && (data[0] & 1) != 0)
    {
        bytes[0] = 'b';
        bytes[1] = data[1] & 1;
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());

    static OPEBank bank, direct;
    if (!decodeBankFileBytes(exact.get(), bytes.size(), bank))
        return 0;
    const size_t count = metapatch_bank_decode(direct.data(), exact.get(), bytes.size());
    if (count == 0 || count > bank.size())
        __builtin_trap();
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const metapatch_record_t& expected = i < count ? direct[i] : empty;
        if (std::memcmp(&bank[i], &expected, sizeof expected) != 0 ||
            (i < count && !patch_consistency_fault(bank[i]).empty()))
            __builtin_trap();
    }

    // One patch through a chunk: its stream, decompressed and imported again.
    const metapatch_record_t& r = bank[data[0] % bank.size()];
    uint8_t stream[METAPATCH_STREAM_MAX];
    const size_t length = metapatch_compress_stream(&r, stream, sizeof stream);
    uint8_t plain[METAPATCH_PORTABLE_SIZE];
    if (length == 0 || lzss_decompress(stream, length, plain, sizeof plain) != static_cast<ptrdiff_t>(sizeof plain))
        __builtin_trap();
    metapatch_record_t again{};
    const uint8_t* cursor = plain + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&cursor, &again);
    if (std::memcmp(&again.image, &r.image, sizeof r.image) != 0 || std::memcmp(again.name, r.name, sizeof r.name) != 0)
        __builtin_trap();
    return 0;
}

// Any bytes as a bank file: every bank read holds 200 consistent patches, and
// writing it and reading it back gives the same 200 patches.
#include "editor/files/OPEBankFiles.h"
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

    static OPEBank bank, again;
    if (!decodeBankFileBytes(exact.get(), bytes.size(), bank))
        return 0;
    for (const metapatch_record_t& r : bank)
        if (!patch_consistency_fault(r).empty())
            __builtin_trap();
    const std::vector<uint8_t> written = buildBankFile(bank);
    if (written.empty())
        return 0; // too large for a bank file: the export refuses it
    if (!decodeBankFileBytes(written.data(), written.size(), again))
        __builtin_trap();
    for (size_t i = 0; i < bank.size(); ++i)
        if (std::memcmp(&bank[i].image, &again[i].image, sizeof bank[i].image) != 0 ||
            std::memcmp(bank[i].name, again[i].name, sizeof bank[i].name) != 0)
            __builtin_trap();
    return 0;
}

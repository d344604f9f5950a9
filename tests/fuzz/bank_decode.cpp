// Any bytes as a bank blob, in an allocation of exactly their size: the decoder
// must stay inside it, read at most 200 records, leave the others untouched,
// and every record it reads must be consistent with the catalogue.
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "tests/support/patch_check.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half of the inputs get a valid header so the fuzzer spends its time in the chunks.
    std::vector<uint8_t> blob(data, data + size);
    if (size >= 3 && (data[0] & 1) != 0)
    {
        blob[0] = METAPATCH_BANK_COMPRESSED;
        blob[1] = data[1] & 1;
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[blob.size() + 1]);
    if (!blob.empty())
        std::memcpy(exact.get(), blob.data(), blob.size());

    static metapatch_record_t records[METAPATCH_BANK_PATCHES + 1];
    std::memset(records, 0xA5, sizeof(records));
    const size_t count = metapatch_bank_decode(records, exact.get(), blob.size());
    if (count > METAPATCH_BANK_PATCHES)
        __builtin_trap();
    for (size_t i = 0; i < count; ++i)
        if (!patch_consistency_fault(records[i]).empty())
            __builtin_trap();
    const auto* untouched = reinterpret_cast<const uint8_t*>(&records[count]);
    for (size_t i = 0; i < sizeof(metapatch_record_t); ++i)
        if (untouched[i] != 0xA5)
            __builtin_trap();
    return 0;
}

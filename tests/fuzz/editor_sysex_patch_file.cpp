// Any bytes as a patch file (native record or SysEx stream), and any bytes
// framed as the SysEx messages of a patch: the scanner's 4096-byte message and
// the decoder's 1540-byte payload are never overrun, and every patch read is
// consistent with the catalogue. The input is also read as a portable record
// (its first 1022 bytes behind "P" and version 1), which must survive export
// as a SysEx file and import unchanged.
#include "editor/files/OPEPatchFiles.h"
#include "engine/patch/metapatch_codec.h"
#include "tests/support/patch_check.h"

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
void consistent(const metapatch_record_t& record)
{
    if (!patch_consistency_fault(record).empty())
        __builtin_trap();
}

void roundTrip(const metapatch_record_t& record)
{
    const std::vector<uint8_t> file = buildSysExPatchFile(record);
    metapatch_record_t again{};
    if (!decodePatchFileBytes(file.data(), file.size(), again) ||
        std::memcmp(&again.image, &record.image, sizeof record.image) != 0 ||
        std::memcmp(again.name, record.name, sizeof record.name) != 0)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size + 1]);
    if (size > 0)
        std::memcpy(exact.get(), data, size);
    metapatch_record_t record{};
    if (decodePatchFileBytes(exact.get(), size, record))
        consistent(record);

    // The same bytes as the raw stream of a patch, framed and read back.
    const std::vector<uint8_t> framed = frameSysExPatchStream(exact.get(), size);
    metapatch_record_t fromStream{};
    if (decodePatchFileBytes(framed.data(), framed.size(), fromStream))
        consistent(fromStream);

    uint8_t portable[METAPATCH_PORTABLE_SIZE];
    std::memset(portable, 0x80, sizeof portable);
    portable[0] = 'P';
    portable[1] = 1;
    std::memcpy(portable + 2, data, std::min(size, sizeof portable - 2));
    metapatch_record_t fromRecord{};
    if (!decodePatchFileBytes(portable, sizeof portable, fromRecord))
        __builtin_trap(); // a native record is always read
    consistent(fromRecord);
    roundTrip(fromRecord);
    return 0;
}

// Any bytes as a ".syx" tuning file: the scan stays inside its 512-byte
// message buffer and a dump it finds gives a table in the slot's ranges. Inputs
// beginning with an odd byte are also wrapped in the frame of a bulk dump, so
// the fuzzer reaches the entries without finding the frame first.
#include "editor/tuning/OPETuningImport.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void check(const uint8_t* bytes, size_t size)
{
    TuningTable table;
    std::memset(&table, 0xEE, sizeof table);
    juce::String name;
    if (decodeTuningDumpBytes(bytes, size, table, name))
    {
        for (int n = 0; n < 128; ++n)
            if (table.semitones[n] > 127 || table.fractions[n] > 16383)
                __builtin_trap();
        if (name.length() > 16)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size + 1]);
    if (size > 0)
        std::memcpy(exact.get(), data, size);
    check(exact.get(), size);
    if (size > 0 && (data[0] & 1) != 0)
    {
        // F0 7E <device> 08 01, the input's next 402 bytes as data bytes (0 after its end), F7.
        uint8_t dump[OPE_TUNING_DUMP_SIZE] = {0xF0, 0x7E, 0x00, 0x08, 0x01};
        for (size_t i = 5; i + 1 < sizeof dump; ++i)
            dump[i] = i - 4 < size ? data[i - 4] & 0x7F : 0;
        dump[sizeof dump - 1] = 0xF7;
        check(dump, sizeof dump);
    }
    return 0;
}

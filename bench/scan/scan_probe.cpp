// One row of the kind scan, for counting instructions per block with a profiler that counts them
// exactly (valgrind --tool=callgrind or cachegrind):
//
//     orvane_scan_probe <osc|fx|mod|map> <kind> <defaults|costliest|base|b0,b1,...> <blocks>
//
// renders the row's patch (or its section's base patch, or the patch of the slot bytes given as a
// comma-separated list, the rest zero) in the 16-voice chord as the processor
// renders it, 500 blocks to settle and then <blocks> more. The difference between two runs with
// different <blocks> over their difference is one block of the chord (17 renders). The shared
// random table starts from a fixed seed; prints a hash of every output sample's bits and of every
// voice's value sources (the modulators' outputs among them) each block, and the table's next
// value, so that two builds that must render alike can be compared.
#include "bench/scan/chord_engine.h"
#include "bench/scan/scan_patch.h"
#include "bench/scan/scan_table.h"
#include "engine/dsp/shared_random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

uint64_t fnv(uint64_t hash, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 0x100000001b3ULL;
    return hash;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s <osc|fx|mod|map> <kind> <defaults|costliest|base|b0,b1,...> <blocks>\n",
                     argv[0]);
        return 2;
    }
    const std::string family = argv[1];
    const int kind = std::atoi(argv[2]);
    const std::string setting = argv[3];
    const long blocks = std::atol(argv[4]);
    const scan::row_t* row = nullptr;
    for (size_t i = 0; i < scan::row_count && row == nullptr; ++i)
        if (scan::section_name(scan::rows[i].section) == family && scan::rows[i].kind == kind)
            row = &scan::rows[i];
    if (row == nullptr || blocks < 0)
        return 2;

    metapatch_t patch;
    if (setting == "base")
        scan::base_patch(row->section, &patch);
    else if (setting == "defaults")
    {
        uint8_t bytes[SYNTH_DSP_SLOT_BYTES];
        scan::default_bytes(row->section, row->kind, bytes);
        scan::kind_patch(row->section, bytes, &patch);
    }
    else if (setting == "costliest")
        scan::kind_patch(row->section, row->bytes, &patch);
    else if (setting.find(',') != std::string::npos)
    {
        uint8_t bytes[SYNTH_DSP_SLOT_BYTES] = {};
        size_t count = 0;
        const char* p = setting.c_str();
        while (*p != '\0')
        {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (end == p || value < 0 || value > 255 || count == SYNTH_DSP_SLOT_BYTES || (*end != ',' && *end != '\0'))
            {
                std::fprintf(stderr, "bad slot bytes: %s\n", setting.c_str());
                return 2;
            }
            bytes[count++] = uint8_t(value);
            p = *end == ',' ? end + 1 : end;
        }
        scan::kind_patch(row->section, bytes, &patch);
    }
    else
        return 2;

    synth_dsp_seed_shared_random(0x5EED);
    chord::chord_engine_t c(patch);
    if (c.engine == nullptr)
        return 1;
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (long b = 0; b < chord::SETTLE_BLOCKS + blocks; ++b)
    {
        c.block(left, right, true);
        hash = fnv(hash, left, sizeof left);
        hash = fnv(hash, right, sizeof right);
        for (const synth_dsp_voice_t& v : c.engine->voices)
            hash = fnv(hash, v.monitor.value_sources, sizeof v.monitor.value_sources);
    }
    std::printf("%s %d %s %016llx %08x\n", family.c_str(), kind, setting.c_str(),
                static_cast<unsigned long long>(hash), nextSharedRandom());
    return 0;
}

// The warm voice at rest, alone: one voice of a factory patch rendered with no note, as the
// processor keeps its free voice warm, for counting instructions per engine block with a
// profiler that counts them exactly (valgrind --tool=callgrind or cachegrind):
//
//     orvane_warm_probe <program> <blocks>
//
// renders 2,000 blocks to let the patch settle, then <blocks> more. The difference between
// two runs with different <blocks> over their difference is the cost of one block at rest,
// without the settling and the start-up. The shared random table starts from a fixed seed;
// prints the program, its name, a hash of every output sample's bits and the table's next
// value, so two builds that must render alike can be compared.
#include "engine/dsp/dsp_tables.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/voice/voice.h"
#include "engine/dsp/shared_random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <program 0-199> <blocks>\n", argv[0]);
        return 2;
    }
    const int program = std::atoi(argv[1]);
    const long blocks = std::atol(argv[2]);
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    if (program < 0 || program >= int(bank.size()) || blocks < 0)
        return 2;
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    if (engine == nullptr)
        return 1;
    engine->working_patch = bank[size_t(program)].image;
    synth_dsp_voice_reset(&engine->voices[0], &engine->working_patch);
    synth_dsp_voice_note_t note = engine->notes[0];
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    uint32_t time_ms = 0;
    uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a over the samples' bits
    synth_dsp_seed_shared_random(0x5EED);
    for (long b = 0; b < 2000 + blocks; ++b, ++time_ms)
    {
        note.clock = time_ms / 20; // 125 bpm
        synth_dsp_voice_render(&engine->voices[0], &note, synth_dsp_zero_block, synth_dsp_zero_block, left, right, 0.8f,
                               &engine->working_patch, 0, 0, time_ms, &synth_dsp_equal_tuning, nullptr,
                               SYNTH_DSP_MONITOR_OFF);
        for (const float* block : {left, right})
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                uint32_t bits;
                std::memcpy(&bits, &block[n], sizeof bits);
                hash = (hash ^ bits) * 0x100000001b3ULL;
            }
    }
    const auto* name = reinterpret_cast<const char*>(bank[size_t(program)].name);
    std::printf("%03d %.*s %016llx %08x\n", program, int(METAPATCH_NAME_MAX), name,
                static_cast<unsigned long long>(hash), nextSharedRandom());
    synth_dsp_engine_destroy(engine);
    return 0;
}

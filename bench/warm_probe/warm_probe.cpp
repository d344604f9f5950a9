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
//
//     orvane_warm_probe <program> <blocks> moves
//
// <program> is a factory program (0-199), a generated worst patch (worst0, worst1, ...;
// bench/scan/worst_patches.h) or a kind scan's patch, <osc|fx|mod>:<kind>:<defaults|costliest>
// (the kind in every slot of its section, as the scan renders it: bench/scan/scan_patch.h), so
// that a loop over the kinds finds what each costs the warm voice at rest.
//
// lists instead what moves at rest: after the same settling it renders <blocks> blocks and
// names every part of the voice (its fields, each slot's module and work region, the reverb's
// ring) whose bytes differ between the state before and after a block, with how many bytes.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/voice/voice.h"
#include "engine/dsp/shared_random.h"
#include "bench/scan/scan_patch.h"
#include "bench/scan/scan_table.h"
#include "bench/scan/worst_patches.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// The named parts of the voice record and of its work pool, as byte ranges.
struct part_t
{
    std::string name;
    size_t begin, end;
};

std::string slotName(const metapatch_t& patch, uint8_t section, int slot, const char* prefix)
{
    const metapatch_module_t* kind = metapatch_find_slot_kind(&patch, section, uint8_t(slot));
    return std::string(prefix) + std::to_string(slot + 1) + " (" + (kind != nullptr ? kind->name : "?") + ")";
}

std::vector<part_t> voiceParts(const metapatch_t& patch)
{
    std::vector<part_t> parts;
#define PART(field) parts.push_back({#field, offsetof(synth_dsp_voice_t, field), \
                                     offsetof(synth_dsp_voice_t, field) + sizeof(synth_dsp_voice_t::field)})
    PART(monitor.modulated_values);
    PART(monitor.value_sources);
    PART(monitor.cc_outputs);
    PART(monitor.trigger_times);
    PART(monitor.gates);
    PART(monitor.time);
    PART(osc_levels);
    PART(input_levels);
    PART(velocity_envelope_def);
    PART(velocity_envelope);
    PART(reverb);
    PART(mappings);
    PART(mapping_plan);
    PART(pitch_table);
    PART(triggers);
    PART(osc_previous_gates);
    PART(arpeggiator);
    PART(bend_states);
    PART(outputs);
    PART(delayed_gate);
    PART(glide);
    PART(velocity);
    PART(division_ticks);
    PART(clock_ticks);
    PART(clock_base);
    PART(blocks_since_change);
    PART(note_history);
#undef PART
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        parts.push_back({slotName(patch, METAPATCH_SECTION_OSC, i, "osc ") + " object",
                         offsetof(synth_dsp_voice_t, osc_storage) + size_t(i) * SYNTH_DSP_OSC_STORAGE_SIZE,
                         offsetof(synth_dsp_voice_t, osc_storage) + size_t(i + 1) * SYNTH_DSP_OSC_STORAGE_SIZE});
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        parts.push_back({slotName(patch, METAPATCH_SECTION_FX, i, "fx ") + " object",
                         offsetof(synth_dsp_voice_t, fx_storage) + size_t(i) * SYNTH_DSP_FX_STORAGE_SIZE,
                         offsetof(synth_dsp_voice_t, fx_storage) + size_t(i + 1) * SYNTH_DSP_FX_STORAGE_SIZE});
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        parts.push_back({slotName(patch, METAPATCH_SECTION_MOD, i, "mod ") + " object",
                         offsetof(synth_dsp_voice_t, mod_storage) + size_t(i) * SYNTH_DSP_MOD_STORAGE_SIZE,
                         offsetof(synth_dsp_voice_t, mod_storage) + size_t(i + 1) * SYNTH_DSP_MOD_STORAGE_SIZE});
    // The work pool follows the voice record in the snapshot.
    const size_t pool = sizeof(synth_dsp_voice_t);
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const size_t at = pool + SYNTH_DSP_VOICE_OSC_WORK_OFFSET + size_t(i) * SYNTH_DSP_OSC_WORK_SIZE;
        parts.push_back({slotName(patch, METAPATCH_SECTION_OSC, i, "osc ") + " work", at, at + SYNTH_DSP_OSC_WORK_SIZE});
    }
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        const size_t at = pool + SYNTH_DSP_VOICE_FX_WORK_OFFSET + size_t(i) * SYNTH_DSP_FX_WORK_SIZE;
        parts.push_back({slotName(patch, METAPATCH_SECTION_FX, i, "fx ") + " work", at, at + SYNTH_DSP_FX_WORK_SIZE});
    }
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        const size_t at = pool + SYNTH_DSP_VOICE_MOD_WORK_OFFSET + size_t(i) * SYNTH_DSP_MOD_WORK_SIZE;
        parts.push_back({slotName(patch, METAPATCH_SECTION_MOD, i, "mod ") + " work", at, at + SYNTH_DSP_MOD_WORK_SIZE});
    }
    parts.push_back({"reverb ring", pool + SYNTH_DSP_VOICE_REVERB_OFFSET, pool + SYNTH_DSP_VOICE_WORK_SIZE});
    return parts;
}

void snapshot(const synth_dsp_engine_t* engine, std::vector<uint8_t>& out)
{
    out.resize(sizeof(synth_dsp_voice_t) + SYNTH_DSP_VOICE_WORK_SIZE);
    std::memcpy(out.data(), &engine->voices[0], sizeof(synth_dsp_voice_t));
    std::memcpy(out.data() + sizeof(synth_dsp_voice_t), engine->work_pool[0], SYNTH_DSP_VOICE_WORK_SIZE);
}

// A kind scan's patch named as <osc|fx|mod>:<kind>:<defaults|costliest>; false for any other name.
bool scanPatch(const std::string& name, metapatch_t* patch)
{
    const size_t first = name.find(':'), second = name.rfind(':');
    if (first == std::string::npos || second == first)
        return false;
    const std::string family = name.substr(0, first), setting = name.substr(second + 1);
    const long kind = std::atol(name.substr(first + 1, second - first - 1).c_str());
    for (size_t i = 0; i < scan::row_count; ++i)
    {
        const scan::row_t& row = scan::rows[i];
        if (scan::section_name(row.section) != family || row.kind != kind)
            continue;
        if (setting == "costliest")
            scan::kind_patch(row.section, row.bytes, patch);
        else if (setting == "defaults")
        {
            uint8_t bytes[SYNTH_DSP_SLOT_BYTES];
            scan::default_bytes(row.section, row.kind, bytes);
            scan::kind_patch(row.section, bytes, patch);
        }
        else
            return false;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool moves = argc == 4 && std::strcmp(argv[3], "moves") == 0;
    if (argc != 3 && !moves)
    {
        std::fprintf(stderr, "usage: %s <program 0-199 | worst0..worst%zu | osc:<kind>:defaults ...> <blocks> [moves]\n", argv[0],
                     worst::PATCH_COUNT - 1);
        return 2;
    }
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    // A generated worst patch or a kind scan's patch takes the place of program 0.
    metapatch_t scanned;
    const bool kind_row = scanPatch(argv[1], &scanned);
    const bool generated = std::strncmp(argv[1], "worst", 5) == 0;
    const int program = kind_row ? 0 : std::atoi(argv[1] + (generated ? 5 : 0));
    const long blocks = std::atol(argv[2]);
    if (program < 0 || blocks < 0 || (generated ? size_t(program) >= worst::PATCH_COUNT : program >= int(bank.size())) ||
        (!kind_row && std::strchr(argv[1], ':') != nullptr))
    {
        std::fprintf(stderr, "no such program: %s\n", argv[1]);
        return 2;
    }
    if (generated || kind_row)
    {
        metapatch_record_t& record = bank[0];
        record.image = kind_row ? scanned : worst::patches[program].image;
        std::memset(record.name, 0, sizeof record.name);
        std::snprintf(reinterpret_cast<char*>(record.name), sizeof record.name, "%s", argv[1]);
    }
    const size_t slot = generated || kind_row ? 0 : size_t(program);
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    if (engine == nullptr)
        return 1;
    engine->working_patch = bank[slot].image;
    synth_dsp_voice_reset(&engine->voices[0], &engine->working_patch);
    synth_dsp_voice_note_t note = engine->notes[0];
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    uint32_t time_ms = 0;
    uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a over the samples' bits
    synth_dsp_seed_shared_random(0x5EED);
    const std::vector<part_t> parts = moves ? voiceParts(bank[slot].image) : std::vector<part_t>{};
    std::map<std::string, size_t> moved; // part -> most bytes one block changed
    std::vector<uint8_t> before, after;
    for (long b = 0; b < 2000 + blocks; ++b, ++time_ms)
    {
        if (moves && b >= 2000)
            snapshot(engine, before);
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
        if (moves && b >= 2000)
        {
            snapshot(engine, after);
            for (const part_t& part : parts)
            {
                size_t changed = 0;
                for (size_t k = part.begin; k < part.end; ++k)
                    changed += before[k] != after[k] ? 1 : 0;
                if (changed > 0 && changed > moved[part.name])
                    moved[part.name] = changed;
            }
        }
    }
    const auto* name = reinterpret_cast<const char*>(bank[slot].name);
    std::printf("%03d %.*s %016llx %08x\n", program, int(METAPATCH_NAME_MAX), name,
                static_cast<unsigned long long>(hash), nextSharedRandom());
    for (const auto& [part, bytes] : moved)
        std::printf("  moves: %s, up to %zu bytes a block\n", part.c_str(), bytes);
    synth_dsp_engine_destroy(engine);
    return 0;
}

#include "bench/scan/scan_measure.h"

#include "bench/scan/chord_engine.h"
#include "bench/scan/scan_patch.h"
#include "support/kind_harness.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace scan
{

std::vector<std::pair<uint8_t, uint8_t>> built_kinds()
{
    std::vector<std::pair<uint8_t, uint8_t>> kinds;
    for (rig::family f : {rig::family::osc, rig::family::fx, rig::family::mod})
        for (uint8_t k = 1; k <= rig::family_last_kind(f); ++k)
            if (rig::kind_built(f, k))
                kinds.emplace_back(f == rig::family::osc  ? METAPATCH_SECTION_OSC
                                   : f == rig::family::fx ? METAPATCH_SECTION_FX
                                                          : METAPATCH_SECTION_MOD,
                                   k);
    return kinds;
}

double cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

namespace
{

// One timed run of a settled chord: ns a block.
double timed_run(chord::chord_engine_t& c, int blocks, int& sounding)
{
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    const double start = cpu_ns();
    for (int i = 0; i < blocks; ++i)
        sounding = c.block(left, right, true);
    return (cpu_ns() - start) / blocks;
}

void settle(chord::chord_engine_t& c, int blocks)
{
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (int i = 0; i < blocks; ++i)
        c.block(left, right, true);
}

} // namespace

timing_t time_patch(const metapatch_t& patch, const timing_plan_t& plan)
{
    chord::chord_engine_t c(patch);
    timing_t t;
    if (c.engine == nullptr)
        return t;
    settle(c, plan.settle);
    t.block_ns = 1e30;
    for (int r = 0; r < plan.repetitions; ++r)
        t.block_ns = std::min(t.block_ns, timed_run(c, plan.blocks, t.sounding));
    return t;
}

void time_pair(const metapatch_t& base, const metapatch_t& patch, const timing_plan_t& plan, timing_t& base_time,
               timing_t& patch_time)
{
    chord::chord_engine_t b(base), p(patch);
    base_time = patch_time = timing_t{};
    if (b.engine == nullptr || p.engine == nullptr)
        return;
    settle(b, plan.settle);
    settle(p, plan.settle);
    base_time.block_ns = patch_time.block_ns = 1e30;
    for (int r = 0; r < plan.repetitions; ++r)
    {
        base_time.block_ns = std::min(base_time.block_ns, timed_run(b, plan.blocks, base_time.sounding));
        patch_time.block_ns = std::min(patch_time.block_ns, timed_run(p, plan.blocks, patch_time.sounding));
    }
}

namespace
{

// The values tried for a parameter: every option of a short list, otherwise
// eight spread over the list or five over the range.
std::vector<uint8_t> candidate_values(const metapatch_type_t& type)
{
    int lo = 0, hi = 127, count = 5;
    if (type.value_kind == METAPATCH_VALUE_LIST)
    {
        lo = 0;
        hi = int(type.option_count) - 1;
        count = std::min(hi + 1, 8);
    }
    else if (type.value_kind == METAPATCH_VALUE_RANGE)
    {
        lo = type.min;
        hi = type.max;
        count = std::min(hi - lo + 1, 5);
    }
    std::vector<uint8_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(uint8_t(count == 1 ? lo : lo + (hi - lo) * i / (count - 1)));
    return values;
}

// A value is kept when it beats the best by more than this share (the timing's noise).
constexpr double MARGIN = 1.10;

} // namespace

row_t search_kind(uint8_t section, uint8_t kind, std::FILE* log)
{
    row_t row{};
    row.section = section;
    row.kind = kind;
    uint8_t defaults[SYNTH_DSP_SLOT_BYTES];
    default_bytes(section, kind, defaults);

    metapatch_t base, patch;
    base_patch(section, &base);
    timing_plan_t quick;
    quick.repetitions = 7;
    quick.blocks = 10;
    timing_plan_t full;
    full.settle = chord::SETTLE_BLOCKS;
    full.repetitions = 15;
    full.blocks = 30;

    // The base is timed beside every setting, run for run, so that the load of the machine
    // weighs on both alike.
    auto measure = [&](const uint8_t* bytes, const timing_plan_t& plan, timing_t& t) {
        kind_patch(section, bytes, &patch);
        timing_t base_time;
        time_pair(base, patch, plan, base_time, t);
        return ns_per_unit(t, base_time, slot_cost(section, kind, bytes) * float(copies(section)));
    };

    uint8_t best[SYNTH_DSP_SLOT_BYTES];
    std::memcpy(best, defaults, sizeof best);
    timing_t t;
    double best_ns = measure(best, quick, t);
    const int sounding = t.sounding;
    const metapatch_module_t& k = kind_record(section, kind);
    // The mapping's source and destination are what keep its voice sounding: only its shape is searched.
    const size_t first = section == METAPATCH_SECTION_MAPPINGS ? 3 : 1;
    for (size_t p = first; p < k.param_count && p < size_t(SYNTH_DSP_SLOT_BYTES); ++p)
    {
        const size_t at = k.params[p].byte_position;
        for (uint8_t v : candidate_values(*k.params[p].type))
        {
            if (v == best[at])
                continue;
            uint8_t trial[SYNTH_DSP_SLOT_BYTES];
            std::memcpy(trial, best, sizeof trial);
            trial[at] = v;
            const double ns = measure(trial, quick, t);
            if (ns > best_ns * MARGIN && t.sounding >= sounding)
            {
                best_ns = ns;
                std::memcpy(best, trial, sizeof best);
                if (log != nullptr)
                    std::fprintf(log, "  %s %s: %s = %d: %.1f ns/unit\n", section_name(section), k.id,
                                 k.params[p].id, v, ns);
            }
        }
    }

    // Both settings again, at length.
    timing_t at_defaults;
    row.ns_defaults = float(measure(defaults, full, at_defaults));
    row.ns_costliest = float(measure(best, full, t));
    // A setting the quick runs favoured by chance, found no costlier at length, gives way to the defaults.
    if (row.ns_costliest <= row.ns_defaults)
    {
        std::memcpy(best, defaults, sizeof best);
        row.ns_costliest = row.ns_defaults;
        t = at_defaults;
    }
    row.sounds = t.sounding == SYNTH_DSP_VOICES ? 1 : 0;
    std::memcpy(row.bytes, best, sizeof row.bytes);
    row.cost = slot_cost(section, kind, best);
    return row;
}

} // namespace scan

// The worst patches' generator: from the kind scan's table, the patch of at
// most 100 % estimate whose slots add up to the most time per voice.
//
// Every slot of the patch (3 oscillators, 5 effects, 16 modulators, 32
// mappings) holds a row of the table at its costliest bytes or stays empty;
// a row adds its measured time, ns per unit times its cost, and its cost. The
// choice is a knapsack over the estimate's budget in fiftieths of a unit
// (costs rounded up, so the patch never exceeds it), solved exactly by dynamic
// programming, slot by slot in section order, the first best choice kept on a
// tie: the same table always gives the same patches. The voice must sound: at
// least one oscillator and every effect are rows that sounded in all 16
// voices in the scan; modulators and mappings are rows that did too.
//
// Header-only: the scan program writes the patches with it, and a test checks
// that the committed file is what it writes.
#pragma once

#include "bench/scan/scan_patch.h"
#include "bench/scan/scan_table.h"
#include "bench/scan/worst_patches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace worst
{

struct generated_t
{
    std::string label;
    metapatch_t image;
};

// The patch every worst patch starts from: the general slots' defaults, the
// voice's reverb off (it costs 13 units of fixed work).
inline void start_patch(metapatch_t* patch) { reference::costly::base(patch, false); }

constexpr int STEPS_PER_UNIT = 50;
constexpr float UNITS_AT_100 = 94.0f;

inline int cost_steps(float cost) { return int(std::ceil(double(cost) * STEPS_PER_UNIT - 1e-6)); }

// The best filling of the start patch with the allowed rows within `budget` steps.
inline generated_t fill(const scan::row_t* rows, size_t count, const std::vector<bool>& allowed, int budget)
{
    struct slot_t
    {
        uint8_t section;
        size_t index;
    };
    std::vector<slot_t> slots;
    for (size_t i = 0; i < METAPATCH_OSC_SLOTS; ++i)
        slots.push_back({METAPATCH_SECTION_OSC, i});
    for (size_t i = 0; i < METAPATCH_FX_SLOTS; ++i)
        slots.push_back({METAPATCH_SECTION_FX, i});
    for (size_t i = 0; i < METAPATCH_MOD_SLOTS; ++i)
        slots.push_back({METAPATCH_SECTION_MOD, i});
    for (size_t i = 0; i < METAPATCH_MAPPING_SLOTS; ++i)
        slots.push_back({METAPATCH_SECTION_MAPPINGS, i});

    // value[f][b]: the most time with b steps spent, f = whether a sounding oscillator is in.
    const int states = budget + 1;
    constexpr double none = -1.0;
    std::vector<double> value(size_t(2 * states), none), next;
    value[0] = 0.0;
    // choice[s][f][b]: the row (+1, 0 for empty) and the previous flag that led there.
    std::vector<std::vector<int>> choice(slots.size());
    for (size_t s = 0; s < slots.size(); ++s)
    {
        next.assign(size_t(2 * states), none);
        choice[s].assign(size_t(2 * states), -1);
        auto offer = [&](int f, int b, double v, int pick) {
            double& at = next[size_t(f * states + b)];
            if (v > at)
            {
                at = v;
                choice[s][size_t(f * states + b)] = pick;
            }
        };
        for (int f = 0; f < 2; ++f)
            for (int b = 0; b < states; ++b)
            {
                const double v = value[size_t(f * states + b)];
                if (v < 0)
                    continue;
                offer(f, b, v, f * 2 * int(count + 1)); // empty: row 0
                for (size_t r = 0; r < count; ++r)
                {
                    if (!allowed[r] || rows[r].section != slots[s].section || !rows[r].sounds)
                        continue;
                    const int nb = b + cost_steps(rows[r].cost);
                    if (nb >= states)
                        continue;
                    const int nf = (f != 0 || rows[r].section == METAPATCH_SECTION_OSC) ? 1 : 0;
                    offer(nf, nb, v + double(std::max(rows[r].ns_costliest, 0.0f)) * double(rows[r].cost),
                          f * 2 * int(count + 1) + int(r + 1));
                }
            }
        value.swap(next);
    }

    int best_b = -1;
    for (int b = 0; b < states; ++b)
        if (value[size_t(states + b)] >= 0 && (best_b < 0 || value[size_t(states + b)] > value[size_t(states + best_b)]))
            best_b = b;

    generated_t g;
    start_patch(&g.image);
    std::map<std::string, int> tally;
    std::vector<std::string> order;
    int f = 1, b = best_b;
    std::vector<size_t> osc_used;
    for (size_t s = slots.size(); s-- > 0 && b >= 0;)
    {
        const int pick = choice[s][size_t(f * states + b)];
        const int prev_f = pick / (2 * int(count + 1));
        const int row = pick % (2 * int(count + 1));
        if (row > 0)
        {
            const scan::row_t& r = rows[size_t(row - 1)];
            std::memcpy(scan::slot_bytes(&g.image, r.section, slots[s].index), r.bytes, scan::slot_size(r.section));
            if (r.section == METAPATCH_SECTION_OSC)
                scan::set_osc_level(&g.image, slots[s].index);
            b -= cost_steps(r.cost);
            // Kinds of different sections may share an id (the effect and the modulator "delay").
            const std::string name = r.section == METAPATCH_SECTION_MAPPINGS
                                         ? std::string("mapping")
                                         : std::string(scan::section_name(r.section)) + " " +
                                               scan::kind_record(r.section, r.kind).id;
            if (tally[name]++ == 0)
                order.push_back(name);
        }
        f = prev_f;
    }
    std::reverse(order.begin(), order.end()); // section order
    for (const std::string& name : order)
        g.label += (g.label.empty() ? "" : ", ") + std::to_string(tally[name]) + " " + name;
    return g;
}

// The patches of worst_patches.h, in its order.
inline std::vector<generated_t> generate(const scan::row_t* rows, size_t count)
{
    metapatch_t start;
    start_patch(&start);
    const float start_units = metapatch_estimate_cpu_load(&start) * 0.94f;
    auto best_within_limit = [&](const std::vector<bool>& allowed) {
        // The steps are rounded costs; the estimate itself decides the last step (a table
        // whose costs are not the catalogue's may take many).
        for (int budget = int((UNITS_AT_100 - start_units) * STEPS_PER_UNIT); budget > 0; --budget)
        {
            generated_t g = fill(rows, count, allowed, budget);
            if (metapatch_estimate_cpu_load(&g.image) <= 100.0f)
                return g;
        }
        generated_t nothing;
        start_patch(&nothing.image);
        return nothing;
    };
    // Each patch after the first leaves out the oscillator and effect kinds of those before it:
    // the next class of worst case.
    std::vector<generated_t> out;
    std::vector<bool> allowed(count, true);
    for (size_t n = 0; n < PATCH_COUNT; ++n)
    {
        out.push_back(best_within_limit(allowed));
        for (size_t r = 0; r < count; ++r)
            for (size_t s = 0; s < METAPATCH_OSC_SLOTS + METAPATCH_FX_SLOTS; ++s)
            {
                const bool osc = s < METAPATCH_OSC_SLOTS;
                const uint8_t section = osc ? METAPATCH_SECTION_OSC : METAPATCH_SECTION_FX;
                if (rows[r].section == section &&
                    scan::slot_bytes(&out.back().image, section, osc ? s : s - METAPATCH_OSC_SLOTS)[0] == rows[r].kind)
                    allowed[r] = false;
            }
    }
    return out;
}

// The text of bench/scan/data/worst_patches.cpp.
inline std::string source(const std::vector<generated_t>& patches)
{
    std::string s = "// Generated by bench/scan/kind_scan.cpp (orvane_kind_scan) from the kind scan's table; do not edit.\n"
                    "#include \"bench/scan/worst_patches.h\"\n\nnamespace worst\n{\n\n"
                    "const patch_t patches[PATCH_COUNT] = {\n";
    char text[16];
    for (const generated_t& g : patches)
    {
        const metapatch_t estimate_of = g.image;
        std::snprintf(text, sizeof text, "%.2f", double(metapatch_estimate_cpu_load(&estimate_of)));
        s += "    // " + std::string(text) + " %\n    {\"" + g.label + "\",\n     {{";
        for (size_t i = 0; i < METAPATCH_IMAGE_SIZE; ++i)
        {
            if (i % 20 == 0)
                s += "\n       ";
            std::snprintf(text, sizeof text, " %u,", unsigned(g.image.bytes[i]));
            s += text;
        }
        s += "\n     }}},\n";
    }
    s += "};\n\n} // namespace worst\n";
    return s;
}

} // namespace worst

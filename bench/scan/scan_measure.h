// Timing of the kind scan: a patch's 17 voice renders per engine block on the
// calling thread's CPU clock, and the search for each kind's costliest setting.
#pragma once

#include "bench/scan/scan_table.h"
#include "engine/patch/metapatch.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace scan
{

struct timing_t
{
    double block_ns = 0; // the quickest repetition's time of one block (17 renders)
    int sounding = 0;    // voices of the chord that sounded in the last block
};

struct timing_plan_t
{
    int settle = 200;    // blocks before timing
    int repetitions = 3; // timed runs; the quickest counts
    int blocks = 20;     // blocks per run
};

// The patch's 16-note chord, rendered in groups of voices as the processor renders it.
timing_t time_patch(const metapatch_t& patch, const timing_plan_t& plan);

// The two patches' chords side by side, their timed runs taken in turn.
void time_pair(const metapatch_t& base, const metapatch_t& patch, const timing_plan_t& plan, timing_t& base_time,
               timing_t& patch_time);

// Every oscillator, effect and modulator kind the factories build, as (section, kind), in
// section and kind order: the rows of the scan but the mapping's.
std::vector<std::pair<uint8_t, uint8_t>> built_kinds();

// Thread CPU time in nanoseconds.
double cpu_ns();

// ns per unit of cost per voice of a kind's patch over its section's base, `cost` being
// the cost of all its copies.
inline double ns_per_unit(const timing_t& kind, const timing_t& base, float cost)
{
    constexpr int renders = SYNTH_DSP_VOICES + 1;
    return cost > 0 ? (kind.block_ns - base.block_ns) / renders / double(cost) : 0.0;
}

// Measures a kind at its defaults and searches its parameters, one at a time
// in byte order, for the setting of highest ns per unit (a value is kept when
// it beats the best so far by more than the noise and sounds in as many
// voices as the defaults); then times both settings again at length, and
// keeps the defaults where the setting found is no costlier there. The log,
// when given, gets one line per kept value.
row_t search_kind(uint8_t section, uint8_t kind, std::FILE* log);

} // namespace scan

// The generated worst patches: each filled up to the estimate's 100 % with the
// kinds the kind scan found costliest per unit, every voice still sounding.
// Written by orvane_kind_scan into bench/scan/data/worst_patches.cpp from the
// scan's table (bench/scan/worst_gen.h says how); the patch benchmarks render
// them at 17 voices.
#pragma once

#include "engine/catalogue/patch_types.h"

#include <cstddef>

namespace worst
{

struct patch_t
{
    const char* label; // what fills it
    metapatch_t image;
};

// 0 from every kind; each later one without the oscillator and effect kinds
// of those before it.
constexpr size_t PATCH_COUNT = 3;

extern const patch_t patches[PATCH_COUNT];

} // namespace worst

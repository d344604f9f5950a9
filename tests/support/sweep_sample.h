// How much of a long statistical sweep a test run takes.
//
// A native x86-64 run takes every row of every sweep. The armhf suite runs under qemu, some
// twenty times slower than the machine, and the sanitizer suite some five times slower; there
// the long sweeps (the all-kinds bounds sweep's settings, the models' pitch sweeps over their
// notes, the bank's rules over its patches, the host rates and block sizes, the named patches'
// characters, the kinds the headless host plays, the rest shortcuts' patches, kinds and
// settings, the fold's byte pairs, the host input's resume offsets) take every row whose index
// is a multiple of sweep::stride(): always the same rows, so a failure reproduces, and spread over the whole
// sweep, so every part of it is still met. Bit-exact goldens, facts and unit tests always run
// whole. ORVANE_FULL_SWEEPS=1 in the environment makes any run take every row.
#pragma once

#include <cstddef>

namespace sweep
{

// 1 natively; 13 on armhf; 4 under the sanitizers; 1 everywhere with ORVANE_FULL_SWEEPS=1. A prime
// stride moves through every inner setting of a nested sweep (one of 8 would take the same entry of
// an inner loop of 2, 4 or 8 entries every time).
int stride();

// Whether the sweep takes its row `index`.
inline bool take(std::size_t index)
{
    return index % static_cast<std::size_t>(stride()) == 0;
}

} // namespace sweep

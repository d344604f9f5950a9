#include "engine/dsp/lanes.h"

#include <cstdlib>

namespace
{

bool cpu_has_avx2()
{
#if SYNTH_DSP_LANES_AVX2
    __builtin_cpu_init(); // this runs before main(), perhaps before the library's own set-up
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Set during static initialisation, before any voice renders: the audio
// thread only reads them.
const bool has_avx2 = cpu_has_avx2();
const bool use_avx2 = has_avx2 && std::getenv("ORVANE_NO_AVX2") == nullptr;

} // namespace

bool synth_dsp_avx2_lanes_available()
{
    return has_avx2;
}

bool synth_dsp_avx2_lanes_in_use()
{
    return use_avx2;
}

/*
 * Works out the sweep stride once, on the first call, from ORVANE_FULL_SWEEPS and the build
 * target, and returns that same value on every later call.
 */
#include "support/sweep_sample.h"

#include <cstdlib>
#include <cstring>

namespace sweep
{

int stride()
{
    static const int value = [] {
        const char* full = std::getenv("ORVANE_FULL_SWEEPS");
        if (full != nullptr && std::strcmp(full, "1") == 0)
            return 1;
#if defined(__arm__)
        return 13;
#elif defined(ORVANE_SANITIZED)
        return 4;
#else
        return 1;
#endif
    }();
    return value;
}

} // namespace sweep

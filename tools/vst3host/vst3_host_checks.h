// The headless host's check tally, shared by its check groups.
#pragma once

#include <cstdio>
#include <string>

namespace host_checks
{
inline int failures = 0;
inline int passes = 0;

// Prints one line per check and counts it.
inline void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? passes : failures)++;
}
} // namespace host_checks

/*
 * Reads and writes golden files made of leading "#" lines and numbers, and compares a fresh render
 * against the stored values, with a tolerance relative to the loudest stored value.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rig
{

golden_file_t read_golden(const std::string& path)
{
    golden_file_t g;
    std::ifstream in(path);
    // `found` only says the file opened; a missing file gives empty values.
    g.found = in.good();
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line[0] == '#')
        {
            // "#" lines that come after the first value are skipped, not kept as header.
            if (g.values.empty())
                g.header.push_back(line);
            continue;
        }
        std::istringstream words(line);
        // A word that is not a number ends the parse of that line.
        for (double v; words >> v;)
            g.values.push_back(v);
    }
    return g;
}

bool write_golden(const std::string& path, const std::vector<std::string>& header, const std::vector<double>& values)
{
    std::ofstream out(path);
    out.precision(9);
    for (const std::string& h : header)
        out << h << '\n';
    for (double v : values)
        out << v << '\n';
    return out.good();
}

bool golden_write_requested()
{
    return std::getenv("ORVANE_GOLDEN_WRITE") != nullptr;
}

void expect_matches_golden(const std::string& name, const std::vector<double>& now, const std::vector<double>& golden,
                           double relative_tolerance, size_t per_block)
{
    // ASSERT_EQ returns from the function, so mismatched sizes skip the value checks.
    ASSERT_EQ(golden.size(), now.size()) << name;
    double loudest = 0;
    for (double v : golden)
        loudest = std::max(loudest, std::fabs(v));
    const double tolerance = relative_tolerance * loudest;
    int reported = 0;
    for (size_t i = 0; i < golden.size(); ++i)
        if (!(std::fabs(now[i] - golden[i]) <= tolerance) && reported++ < 5)
            ADD_FAILURE() << name << ": block " << i / per_block << " value " << i % per_block << " is " << now[i]
                          << ", golden " << golden[i];
}

} // namespace rig

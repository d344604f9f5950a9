// Golden files: a fingerprint of a render kept in tests/engine/data, compared
// value by value. A file may open with header lines starting with "#"; the
// values follow, one a line.
//
// To record a fingerprint after a deliberate change of sound, run the test
// with ORVANE_GOLDEN_WRITE=1 and commit the file it writes.
#pragma once

#include <string>
#include <vector>

namespace rig
{

struct golden_file_t
{
    bool found = false;
    std::vector<std::string> header; // the leading "#" lines
    std::vector<double> values;
};

golden_file_t read_golden(const std::string& path);
bool write_golden(const std::string& path, const std::vector<std::string>& header, const std::vector<double>& values);
bool golden_write_requested();

// Reports (ADD_FAILURE, at most five) every value further from the golden
// than relative_tolerance x the largest golden value, so a quiet tail is held
// as tightly as the loudest part in absolute terms. `per_block` values make one
// block in the messages.
void expect_matches_golden(const std::string& name, const std::vector<double>& now, const std::vector<double>& golden,
                           double relative_tolerance, size_t per_block);

} // namespace rig

// Reading a source tree's own includes, for the layout tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace include_scan
{

// Every .h and .cpp file below a folder.
inline std::vector<std::filesystem::path> sources_under(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(entry.path());
    }
    return files;
}

// The names in a file's #include "..." lines, as written.
inline std::vector<std::string> quoted_includes(const std::filesystem::path& file)
{
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include_line))
            names.push_back(m[1].str());
    return names;
}

} // namespace include_scan

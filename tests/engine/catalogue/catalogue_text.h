// Reading the catalogue's texts in its tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace catalogue_text {

// The whitespace-separated words of a text.
inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A text of the catalogue as a string; "(null)" where it has none, so a missing text shows in a
// failure instead of crashing the comparison.
inline std::string text(const char* s)
{
    return s != nullptr ? std::string(s) : std::string("(null)");
}

} // namespace catalogue_text

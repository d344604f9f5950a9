// orvane_icongen: writes the simple view's four row icons as SVG files.
//
//   orvane_icongen <output folder>      (the committed files are in resources/images)
#include "matrix_icons_gen.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: orvane_icongen <output folder>\n");
        return 2;
    }
    for (const icongen::Icon& icon : icongen::matrixIcons())
    {
        const std::string path = std::string(argv[1]) + "/" + icon.name + ".svg";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool written = f != nullptr && std::fwrite(icon.svg.data(), 1, icon.svg.size(), f) == icon.svg.size();
        if (f == nullptr || std::fclose(f) != 0 || !written)
        {
            std::fprintf(stderr, "orvane_icongen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

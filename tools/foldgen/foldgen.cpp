// orvane_foldgen: writes the cross-folder's fold curve as the C++ source the
// engine compiles (engine/dsp/data/fold_curve_table.cpp).
//
//   orvane_foldgen <output.cpp>
#include "fold_curve_gen.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: orvane_foldgen <output.cpp>\n");
        return 2;
    }
    const std::string source = foldgen::table_source(foldgen::generate());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "orvane_foldgen: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(source.data(), 1, source.size(), f) == source.size();
    if (std::fclose(f) != 0 || !written)
    {
        std::fprintf(stderr, "orvane_foldgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

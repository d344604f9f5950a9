// orvane_datagen <source tree> [file...]: writes the generated data files of
// the engine into the source tree (all of them, or those named).
#include "datagen.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: orvane_datagen <source tree> [file...]\n");
        return 2;
    }
    const std::string root = argv[1];
    int written = 0;
    for (const datagen::output_t& o : datagen::outputs())
    {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], o.path) == 0;
        if (!wanted)
            continue;
        const std::string text = o.make();
        const std::string path = root + "/" + o.path;
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", o.path, text.size());
        ++written;
    }
    return written > 0 ? 0 : 1;
}

// Writes the editor window's two logos into a folder (resources/images):
//   orvane_logogen <folder>
// A test checks that the committed files are what it writes.
#include "logo_svg.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    for (const logogen::Logo* logo : { &logogen::productLogo(), &logogen::makerLogo() })
    {
        const juce::File file = folder.getChildFile(logo->fileName);
        if (!file.replaceWithText(logogen::makeSvg(*logo), false, false, "\n"))
        {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}

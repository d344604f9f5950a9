// Prints one attribute of the state the standalone program saved when it
// closed: the program's settings file holds the processor's state block, whose
// XML text follows an 8-byte header.
//
//   standalone_state_field <settings file> <attribute>
#include "support/standalone_saved_state.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <settings file> <attribute>\n", argv[0]);
        return 2;
    }
    juce::MemoryBlock block = standaloneSavedState(juce::File(argv[1]));
    constexpr size_t header = 8;
    if (block.getSize() <= header)
        return 1;
    const char zero = 0;
    block.append(&zero, 1); // the text ends at its NUL, or here
    const juce::String text = juce::String::fromUTF8(static_cast<const char*>(block.getData()) + header);
    const std::unique_ptr<juce::XmlElement> state = juce::XmlDocument::parse(text);
    if (state == nullptr || !state->hasAttribute(argv[2]))
        return 1;
    std::printf("%s\n", state->getStringAttribute(argv[2]).toRawUTF8());
    return 0;
}

// Any text as a Scala keyboard mapping, over twelve-tone equal temperament and
// over a scale the input's first line chooses from a few: refusals are
// TuningErrors, and every table lies inside the slot's ranges.
#include "editor/tuning/OPETuningImport.h"
#include "editor/tuning/ScalaTunings.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace
{
const char* const scales[] = {
    "",                                         // twelve-tone equal temperament
    "just\n3\n5/4\n3/2\n2/1\n",                 // three tones
    "wide\n1\n1900.0\n",                        // one wide step
    "down\n2\n-50.0\n-100.0\n",                 // a falling scale
    "bp\n13\n146.3\n292.6\n438.9\n585.2\n731.5\n877.8\n1024.1\n1170.4\n1316.7\n1463.0\n1609.3\n1755.6\n3/1\n",
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* scale = scales[data[0] % (sizeof(scales) / sizeof(scales[0]))];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try
    {
        char which = 0;
        const TuningTable table = scalaTuningTable(juce::String(scale), juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())), which);
        for (int n = 0; n < 128; ++n)
            if (table.semitones[n] < 1 || table.semitones[n] > 127 || table.fractions[n] > 16383)
                __builtin_trap();
    }
    catch (const Tunings::TuningError&)
    {
    }
    try
    {
        const Tunings::KeyboardMapping m = Tunings::parseKeyboardMapping(text);
        if (m.mapSize < 0 || static_cast<size_t>(m.mapSize) > Tunings::maxMapSize || m.keys.size() != static_cast<size_t>(m.mapSize))
            __builtin_trap();
    }
    catch (const Tunings::TuningError&)
    {
    }
    return 0;
}

// Any text as a Scala scale file, laid over the default keyboard mapping: a
// refusal is a TuningError, and every table the import makes lies inside the
// slot's ranges.
#include "editor/tuning/OPETuningImport.h"
#include "editor/tuning/ScalaTunings.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const Tunings::Tuning t =
            Tunings::interpolateUnmappedKeys(Tunings::buildTuning(Tunings::parseScale(text), Tunings::defaultKeyboardMapping()));
        for (int n = 0; n < 128; ++n)
            if (!std::isfinite(t.frequencyOfNote(n)) || !(t.frequencyOfNote(n) > 0.0))
                __builtin_trap();
    }
    catch (const Tunings::TuningError&)
    {
    }
    try
    {
        char which = 0;
        const TuningTable table = scalaTuningTable(juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())), {}, which);
        for (int n = 0; n < 128; ++n)
            if (table.semitones[n] < 1 || table.semitones[n] > 127 || table.fractions[n] > 16383)
                __builtin_trap();
    }
    catch (const Tunings::TuningError&)
    {
    }
    return 0;
}

// The processor as JUCE's wrappers (the VST3 bundle and the standalone program)
// create it: with its editor window, which lives above the processor library.
#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"

namespace
{
juce::AudioProcessorEditor* createOrvaneEditor(OrvaneProcessor& processor)
{
    return new OrvaneProcessorEditor(processor);
}
} // namespace

// Entry point JUCE's wrappers call to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new OrvaneProcessor();
    processor->setEditorFactory(&createOrvaneEditor);
    return processor;
}

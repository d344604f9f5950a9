// The processor state the standalone program saved when it closed: its
// settings file keeps the state block in base 64 under "filterState".
#pragma once

#include <juce_core/juce_core.h>

// The saved block; empty when the file holds none.
inline juce::MemoryBlock standaloneSavedState(const juce::File& settingsFile)
{
    juce::MemoryBlock block;
    const std::unique_ptr<juce::XmlElement> settings = juce::XmlDocument::parse(settingsFile);
    if (settings != nullptr)
        for (const juce::XmlElement* value : settings->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "filterState" &&
                !block.fromBase64Encoding(value->getStringAttribute("val")))
                block.reset();
    return block;
}

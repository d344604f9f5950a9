// A juce::Timer that calls a function. It does not stop itself; the owner starts
// and stops it.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class OPETimer : public juce::Timer
{
public:
    OPETimer() = default;
    ~OPETimer() override
    {
        callback = nullptr;
        stopTimer();
    }

    void timerCallback() override
    {
        if (callback)
            callback();
    }

    std::function<void()> callback;
};

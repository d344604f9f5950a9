// Helpers shared by the host integration tests: recording the processor's
// change messages and pumping the message loop.
#pragma once

#include "processor_rig.h"

#include <functional>
#include <vector>

namespace htest
{

// Records which of the processor's broadcasters sent, in delivery order.
struct MessageRecorder : juce::ChangeListener
{
    explicit MessageRecorder(OrvaneProcessor& p) : processor(p)
    {
        for (juce::ChangeBroadcaster* b : all())
            b->addChangeListener(this);
    }
    ~MessageRecorder() override
    {
        for (juce::ChangeBroadcaster* b : all())
            b->removeChangeListener(this);
    }
    std::vector<juce::ChangeBroadcaster*> all()
    {
        return {&processor.patchChanged,  &processor.bankChanged,  &processor.voiceModeChanged,
                &processor.tuningsChanged, &processor.clockChanged, &processor.globalsChanged};
    }
    void changeListenerCallback(juce::ChangeBroadcaster* source) override { received.push_back(source); }

    // Delivers everything already sent (and the processor's pending flags).
    std::vector<juce::ChangeBroadcaster*> collect()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(40);
        auto out = received;
        received.clear();
        return out;
    }

    OrvaneProcessor& processor;
    std::vector<juce::ChangeBroadcaster*> received;
};

// Runs the message loop until `done` holds (or 10 s pass).
inline bool pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return done();
}

inline void setName(metapatch_record_t& record, const char* name)
{
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, name, std::min(std::strlen(name), size_t(METAPATCH_NAME_MAX)));
}

inline std::string nameOf(const metapatch_record_t& record)
{
    return std::string(reinterpret_cast<const char*>(record.name), strnlen(reinterpret_cast<const char*>(record.name), 16));
}

} // namespace htest

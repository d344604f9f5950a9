#include "window_rig.h"

namespace wrig
{
std::unique_ptr<OrvaneProcessor> makeProcessor(const char* mtsLibrary)
{
    auto p = std::make_unique<OrvaneProcessor>(mtsLibrary);
    resetSettings(*p);
    return p;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pump(5);
    }
    return true;
}

void resetSettings(OrvaneProcessor& processor)
{
    juce::PropertiesFile* settings = processor.settings.getUserSettings();
    settings->clear();
    settings->setValue("UseSoftwareRenderer", true);
    settings->setValue("DidFirstRun", true);
}

AudioThread::AudioThread(OrvaneProcessor& processor, int blockSize, int notePeriodBlocks, int sleepMs)
{
    processor.prepareToPlay(48000.0, blockSize);
    thread = std::thread([this, &processor, blockSize, notePeriodBlocks, sleepMs] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;
        while (!stop.load())
        {
            buffer.clear();
            if (block++ % notePeriodBlocks == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, juce::uint8(100)), 0);
            processor.processBlock(buffer, midi);
            midi.clear();
            if (sleepMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        }
    });
}

AudioThread::~AudioThread()
{
    stop = true;
    thread.join();
}

void WindowTest::SetUp()
{
    processor = makeProcessor();
}

void WindowTest::TearDown()
{
    close();
    processor.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
}

OrvaneProcessorEditor& WindowTest::open(OrvaneProcessorEditor::Wrapper wrapper)
{
    close();
    editor = std::make_unique<OrvaneProcessorEditor>(*processor, wrapper);
    return *editor;
}

void WindowTest::close()
{
    editor.reset();
}
} // namespace wrig

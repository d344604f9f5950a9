// Shared pieces of the editor window's tests: a processor with the window on
// it, the message loop run for a while, and renders of the window.
#pragma once

#include <gtest/gtest.h>

#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace wrig
{
// A processor (MTS-ESP library absent unless a path is given).
std::unique_ptr<OrvaneProcessor> makeProcessor(const char* mtsLibrary = "/nonexistent/libMTS.so");
// One processor for the whole test program (building one takes a good part of
// a second), handed out with the default state, settings and modes; its undo
// history is kept, so tests count undo steps from where they start.
OrvaneProcessor& sharedProcessor();

// Runs the message loop (timers, posted calls) for `ms` milliseconds.
void pump(int ms);
// Runs the message loop until `done` holds or `ms` milliseconds have passed.
bool pumpUntil(const std::function<bool()>& done, int ms);

// The settings store back to its defaults, with the software renderer (tests
// have no OpenGL).
void resetSettings(OrvaneProcessor& processor);

// A processor with its window, fresh settings and the software renderer.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)opens the window as the plug-in or the standalone program would.
    OrvaneProcessorEditor& open(OrvaneProcessorEditor::Wrapper wrapper = OrvaneProcessorEditor::Wrapper::plugIn);
    void close();
    // Lets the construction's (or the last change's) patch and bank timers run.
    void settle();
    // A processor of the test's own (a fresh undo history, another MTS-ESP library).
    void useOwnProcessor(const char* mtsLibrary = "/nonexistent/libMTS.so");

    std::unique_ptr<OrvaneProcessor> ownProcessor;
    OrvaneProcessor* processor = nullptr;
    std::unique_ptr<OrvaneProcessorEditor> editor;
};

// Renders host blocks on a thread of its own, as a host's audio thread does,
// with a note now and then, until destroyed.
class AudioThread
{
public:
    AudioThread(OrvaneProcessor& processor, int blockSize, int notePeriodBlocks, int sleepMs = 0);
    ~AudioThread();

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Counts a host parameter's gestures and value reports.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int values = 0, begins = 0, ends = 0;
};
} // namespace wrig

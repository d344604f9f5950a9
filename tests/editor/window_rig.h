// Shared pieces of the editor window's tests: a processor with the window on
// it, the message loop run for a while, and renders of the window.
#pragma once

#include <gtest/gtest.h>

#include "editor/OrvaneProcessorEditor.h"
#include "processor/OrvaneProcessor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The desktop as the window's tests see it: choosers answered by the test,
// a clipboard of its own, web pages recorded instead of opened, a drag-out
// folder the test names, and a standalone settings dialog that exists only
// when the test says so.
class FakePlatform : public OPEPlatform
{
public:
    struct Chooser
    {
        OPEFileChooserRequest request;
        std::function<void(const juce::Array<juce::File>&)> done;
    };

    std::unique_ptr<juce::FileChooser> launchFileChooser(const OPEFileChooserRequest& request, juce::Component&,
                                                         juce::FilePreviewComponent*,
                                                         std::function<void(const juce::Array<juce::File>&)> done) override
    {
        choosers.push_back({ request, std::move(done) });
        return nullptr;
    }
    // Closes the last chooser opened with these files (none: cancelled).
    void answer(const juce::Array<juce::File>& files = {});

    void copyTextToClipboard(const juce::String& text) override { clipboard = text; }
    juce::String getTextFromClipboard() override { return clipboard; }
    void openWebPage(OPEWebAddress address) override { webPages.add(address.get()); }
    juce::File getDragOutFolder() override { return dragOutFolder; }
    bool showStandaloneSettings(std::function<void()> onClosed) override
    {
        ++standaloneSettingsRequests;
        if (!hasStandaloneSettings)
            return false;
        closeStandaloneSettings = std::move(onClosed);
        return true;
    }

    std::vector<Chooser> choosers;
    juce::String clipboard;
    juce::StringArray webPages;
    juce::File dragOutFolder;
    bool hasStandaloneSettings = false;
    int standaloneSettingsRequests = 0;
    std::function<void()> closeStandaloneSettings;
};

// The modal alert on top, if any.
OPEAlertWindow* topAlert();
// The texts of an alert's buttons, in the order they were added.
juce::StringArray buttonTexts(const juce::AlertWindow& alert);
// Waits for the posted alert and closes it with `result`; gives its title and
// message ("" and "" when none came).
std::pair<juce::String, juce::String> takeAlert(int result = 1);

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
    // Brings the window's copy of the state and its command states up to date
    // after the test wrote the processor's state.
    void refresh(OrvaneProcessorEditor& e);

    std::unique_ptr<OrvaneProcessor> ownProcessor;
    OrvaneProcessor* processor = nullptr;
    // The window's desktop (open() hands it to every window it opens).
    FakePlatform platform;
    std::unique_ptr<OrvaneProcessorEditor> editor;
};

// Renders host blocks on a thread of its own, as a host's audio thread does,
// with a note now and then, until destroyed.
class AudioThread
{
public:
    AudioThread(OrvaneProcessor& processor, int blockSize, int notePeriodBlocks, int sleepMs = 0);
    ~AudioThread();

    // Blocks rendered so far.
    uint64_t blocks() const noexcept { return rendered.load(); }

private:
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> rendered { 0 };
    std::thread thread;
};

// The processor's state written and read under its guard, and its undo position.
void setState(OrvaneProcessor& p, const std::function<void(OrvaneStateBlock&)>& change);
OrvaneStateBlock stateOf(OrvaneProcessor& p);
uint64_t undoPosition(OrvaneProcessor& p);

// Menus the window shows, recorded instead of put on screen while it lives.
class MenuRecorder
{
public:
    struct Shown
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void(int)> done;
    };

    MenuRecorder();
    ~MenuRecorder();

    // The last menu shown (fails the test when none was).
    Shown& last();
    std::vector<Shown> shown;
};

// A menu's top level as text, one line per item: "---" for a separator,
// "# title" for a section header, else flags and the text: ">" a submenu,
// "~" disabled, "*" ticked ("~* MPE Pressure").
std::vector<std::string> outline(const juce::PopupMenu& menu);
// The item reached through the texts of submenus and then the item's own
// text; null when the path leads nowhere.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const std::vector<std::string>& path);
const juce::PopupMenu* findSubMenu(const juce::PopupMenu& menu, const std::vector<std::string>& path);
// Chooses an item as JUCE does: its action runs (when it has one) and the
// menu's completion gets its id. Returns false when the path leads nowhere.
bool choose(MenuRecorder::Shown& shown, const std::vector<std::string>& path);

// Counts a host parameter's gestures and value reports.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int values = 0, begins = 0, ends = 0;
};
} // namespace wrig

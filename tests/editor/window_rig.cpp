/*
 * Shared helpers for editor window tests. `WindowTest` points each test at one processor that is
 * kept across tests, put back to default state and settings each time, or at a private processor
 * from `useOwnProcessor`. `open` builds an editor on that processor with the fake platform, and
 * `close`/`TearDown` destroy it before the processor goes. Tests drive the JUCE message loop with
 * `pump`/`pumpUntil`, read and dismiss modal alerts with `takeAlert`, answer file choosers through
 * `FakePlatform`, and capture popup menus with `MenuRecorder`, which `outline`, `findItem` and
 * `choose` then inspect and trigger by item text. `AudioThread` calls `processBlock` on its own
 * thread while a test runs.
 */
#include "window_rig.h"

#include "editor/controls/OPEControlSupport.h"

namespace wrig
{
std::unique_ptr<OrvaneProcessor> makeProcessor(const char* mtsLibrary)
{
    auto p = std::make_unique<OrvaneProcessor>(mtsLibrary);
    // Settings are reset on every new processor, so each starts with the same user settings.
    resetSettings(*p);
    return p;
}

OrvaneProcessor& sharedProcessor()
{
    // Static, so one processor lives across all tests that share it.
    static std::unique_ptr<OrvaneProcessor> shared;
    // A history near the ring's 127 steps would stop counting: start afresh.
    if (shared != nullptr && shared->getUndoRing().position > 60)
        shared = makeProcessor();
    if (shared == nullptr)
    {
        shared = makeProcessor();
        // Gone before JUCE shuts down (registered once: `shared` is only ever replaced).
        struct Release : ::testing::Environment
        {
            // Runs at global test teardown, destroying the processor before JUCE shuts down.
            void TearDown() override { shared.reset(); }
        };
        ::testing::AddGlobalTestEnvironment(new Release);
    }
    OrvaneProcessor& p = *shared;
    {
        // The default block is written through `StateAccess`, replacing the whole state left by
        // the previous test.
        auto defaults = std::make_unique<OrvaneStateBlock>();
        orvaneSetDefaultState(*defaults);
        OrvaneProcessor::StateAccess access(p);
        access.state() = *defaults;
    }
    // After the state swap, the tuning in effect is recomputed, and the MTS client, both MIDI
    // overrides, the monitored point and prepared audio resources are all reset.
    p.updateTuningInEffect();
    p.dropMtsClient();
    p.clearMidiVoiceModeOverride();
    p.clearMidiMpeOverride();
    p.setMonitoredPoint(11);
    p.releaseResources();
    resetSettings(p);
    return p;
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    // `done` is checked before the deadline, so a condition that already holds returns true
    // without pumping. Otherwise the loop pumps in 5 ms slices until the deadline.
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
    // Written after `clear()`, so these two values are the only settings left.
    settings->setValue("UseSoftwareRenderer", true);
    settings->setValue("DidFirstRun", true);
}

AudioThread::AudioThread(OrvaneProcessor& processor, int blockSize, int notePeriodBlocks, int sleepMs)
{
    // Prepared at 48 kHz before the thread starts, so `processBlock` never runs unprepared.
    processor.prepareToPlay(48000.0, blockSize);
    thread = std::thread([this, &processor, blockSize, notePeriodBlocks, sleepMs] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        int block = 0;
        while (!stop.load())
        {
            buffer.clear();
            // A note-on is sent every `notePeriodBlocks` blocks, starting with the first. `block`
            // is incremented before the pitch is taken, so block 0 plays 48 + 1 % 24 = 49; pitches
            // cycle through 48..71.
            if (block++ % notePeriodBlocks == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, juce::uint8(100)), 0);
            processor.processBlock(buffer, midi);
            // Cleared so each note-on is sent in exactly one block.
            midi.clear();
            if (sleepMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        }
    });
}

AudioThread::~AudioThread()
{
    // The loop sees the flag at its next check, so `join` waits at most one block plus its sleep.
    stop = true;
    thread.join();
}

void WindowTest::SetUp()
{
    processor = &sharedProcessor();
}

void WindowTest::TearDown()
{
    // The editor goes first because it refers to the processor being released.
    close();
    ownProcessor.reset();
    processor = nullptr;
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
}

void WindowTest::useOwnProcessor(const char* mtsLibrary)
{
    // The open editor refers to the old processor, so it is closed before the processor is
    // replaced.
    close();
    ownProcessor = makeProcessor(mtsLibrary);
    processor = ownProcessor.get();
}

void WindowTest::settle()
{
    // Waits up to 2 s until there is no editor or both its patch and bank timers have stopped,
    // then pumps once more.
    pumpUntil([this] {
        return editor == nullptr || (!editor->getPatchTimer().isTimerRunning() && !editor->getBankTimer().isTimerRunning());
    }, 2000);
    pump(5);
}

OrvaneProcessorEditor& WindowTest::open(OrvaneProcessorEditor::Wrapper wrapper)
{
    close();
    // Closing first keeps at most one editor alive at a time.
    editor = std::make_unique<OrvaneProcessorEditor>(*processor, wrapper);
    editor->setPlatform(platform);
    return *editor;
}

void FakePlatform::answer(const juce::Array<juce::File>& files)
{
    if (choosers.empty())
    {
        ADD_FAILURE() << "no chooser is open";
        return;
    }
    // The most recent chooser is answered first. It is removed before `done` runs, so a chooser
    // opened by the callback stays in the list.
    Chooser chooser = std::move(choosers.back());
    choosers.pop_back();
    chooser.done(files);
}

OPEAlertWindow* topAlert()
{
    // Returns `nullptr` when nothing is modal or the modal component is not an `OPEAlertWindow`.
    return dynamic_cast<OPEAlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

juce::StringArray buttonTexts(const juce::AlertWindow& alert)
{
    juce::StringArray texts;
    for (juce::Component* c : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(c))
            texts.add(button->getButtonText());
    return texts;
}

std::pair<juce::String, juce::String> takeAlert(int result)
{
    // Gives up after 2 s with an empty pair.
    if (!pumpUntil([] { return topAlert() != nullptr; }, 2000))
        return {};
    OPEAlertWindow* alert = topAlert();
    // JUCE keeps the message as the window's description, after the title.
    const juce::String title = alert->getName();
    // `fromFirstOccurrenceOf` returns an empty string when the "title. " prefix is absent.
    const juce::String message = alert->getDescription().fromFirstOccurrenceOf(title + ". ", false, false);
    std::pair<juce::String, juce::String> texts { title, message };
    // Dismisses with `result`, then waits for the alert to leave modal state, so the next alert is
    // not mistaken for this one.
    alert->exitModalState(result);
    pumpUntil([] { return topAlert() == nullptr; }, 2000);
    pump(5);
    return texts;
}

void WindowTest::close()
{
    editor.reset();
}
void WindowTest::refresh(OrvaneProcessorEditor& e)
{
    // Re-reads the model and re-evaluates command states so the editor reflects state that was
    // changed directly.
    e.getModel().refresh();
    e.getCommandManager().commandStatusChanged();
}

void setState(OrvaneProcessor& p, const std::function<void(OrvaneStateBlock&)>& change)
{
    // `change` runs while `access` is held, and the access ends when the function returns.
    OrvaneProcessor::StateAccess access(p);
    change(access.state());
}

OrvaneStateBlock stateOf(OrvaneProcessor& p)
{
    OrvaneProcessor::StateAccess access(p);
    // Returns a copy taken while the access is held.
    return access.state();
}

uint64_t undoPosition(OrvaneProcessor& p)
{
    OrvaneProcessor::StateAccess access(p);
    return access.undoRing().position;
}

MenuRecorder::MenuRecorder()
{
    // Menus are recorded instead of shown. `done` is kept so `choose` can finish the menu as if an
    // item had been clicked.
    opeSetMenuPresenter([this](juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                               std::function<void(int)> done) { shown.push_back({ menu, options, std::move(done) }); });
}

MenuRecorder::~MenuRecorder()
{
    // Clears the presenter on destruction.
    opeSetMenuPresenter(nullptr);
}

MenuRecorder::Shown& MenuRecorder::last()
{
    // On an empty record, adds a test failure and a blank entry so the caller still gets a usable
    // reference.
    if (shown.empty())
    {
        ADD_FAILURE() << "no menu was shown";
        shown.emplace_back();
    }
    return shown.back();
}

std::vector<std::string> outline(const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    // Each item becomes one line: flags for submenu (`>`), disabled (`~`) and ticked (`*`) in that
    // order, then a space and the text. For example, a disabled ticked item `Foo` becomes `~*
    // Foo`.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        if (item.isSeparator)
        {
            lines.emplace_back("---");
            continue;
        }
        if (item.isSectionHeader)
        {
            lines.push_back("# " + item.text.toStdString());
            continue;
        }
        std::string flags;
        if (item.subMenu != nullptr)
            flags += ">";
        if (!item.isEnabled)
            flags += "~";
        if (item.isTicked)
            flags += "*";
        lines.push_back(flags.empty() ? item.text.toStdString() : flags + " " + item.text.toStdString());
    }
    return lines;
}

// Walks one menu level per path element, comparing exact item text and skipping separators; the
// first match wins. Returns `nullptr` if a step finds nothing or a non-final step has no submenu.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const std::vector<std::string>& path)
{
    const juce::PopupMenu* level = &menu;
    for (size_t i = 0; i < path.size(); ++i)
    {
        const juce::PopupMenu::Item* found = nullptr;
        for (juce::PopupMenu::MenuItemIterator it(*level); it.next();)
            if (!it.getItem().isSeparator && it.getItem().text.toStdString() == path[i])
            {
                found = &it.getItem();
                break;
            }
        if (found == nullptr)
            return nullptr;
        if (i + 1 == path.size())
            return found;
        if (found->subMenu == nullptr)
            return nullptr;
        level = found->subMenu.get();
    }
    // Reached only with an empty path.
    return nullptr;
}

const juce::PopupMenu* findSubMenu(const juce::PopupMenu& menu, const std::vector<std::string>& path)
{
    const juce::PopupMenu::Item* item = findItem(menu, path);
    return item != nullptr ? item->subMenu.get() : nullptr;
}

// Disabled or missing items are refused. Otherwise the item's action runs first, then the recorded
// `done` callback with its ID.
bool choose(MenuRecorder::Shown& shown, const std::vector<std::string>& path)
{
    const juce::PopupMenu::Item* item = findItem(shown.menu, path);
    if (item == nullptr || !item->isEnabled)
        return false;
    if (item->action)
        item->action();
    if (shown.done)
        shown.done(item->itemID);
    return true;
}
} // namespace wrig

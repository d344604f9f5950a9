// The editor window with a real processor: construction in both wrappers,
// layout and scale, the timers, the patch refresh and the host reports, the
// toolbar's state, the processor's notifications, and opening and closing.
#include "window_rig.h"

#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_cost.h"
#include "processor/OPEAudioParameter.h"
#include "test_paths.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <dlfcn.h>

using Wrapper = OrvaneProcessorEditor::Wrapper;
using wrig::pump;
using wrig::pumpUntil;
using wrig::setState;

namespace
{
using Rect = juce::Rectangle<int>;
// Row of the volume parameter in processor->hostParameters, looked up once from the same
// coordinates { 0, 0, 0 } that the edit tests pass to applyEdit and to the gesture calls.
const int volumeRow = orvaneFindExposedParameter({ 0, 0, 0 }); // Patch volume

// Where a logo was fitted: its drawn bounds in the editor.
juce::Rectangle<float> drawnBounds(juce::Drawable& logo)
{
    // The drawable's own bounds are mapped through the transform that fitting gave it, so the
    // result shows where the logo actually lands and at what scale.
    return logo.getDrawableBounds().transformedBy(logo.getTransform());
}
} // namespace

// No members of its own: open, close, settle, useOwnProcessor, processor and editor all come from
// wrig::WindowTest.
class EditorWindow : public wrig::WindowTest
{
};

TEST_F(EditorWindow, LayoutAtTheOpeningAndMinimumSizes)
{
    // Each case is a wrapper, a window size and the bounds each child must get. Standalone at
    // 1250x768: the 24-pixel menu bar, the 32-pixel toolbar at y 24, the 48-pixel keyboard at y
    // 720 and the status bar just above it at 696. The bank list then runs from y 56 to 696 (640
    // high), the views are 1250 - 194 = 1056 wide, and the signal view leaves 200 pixels for the
    // scopes (856).
    struct Case
    {
        const char* what;
        Wrapper wrapper;
        int w, h;
        // The plug-in rows leave keyboard empty. It is never compared, because the plug-in editor
        // has no keyboard.
        Rect menu, toolbar, status, keyboard, bank, upper, lower, signal, views;
    } cases[] = {
        { "standalone", Wrapper::standalone, 1250, 768, { 0, 0, 1250, 24 }, { 0, 24, 1250, 32 }, { 0, 696, 1250, 24 },
          { 0, 720, 1250, 48 }, { 0, 56, 194, 640 }, { 1050, 56, 200, 40 }, { 1050, 96, 200, 40 },
          { 194, 56, 856, 80 }, { 194, 136, 1056, 560 } },
        { "plug-in", Wrapper::plugIn, 1250, 720, { 0, 0, 1250, 24 }, { 0, 24, 1250, 32 }, { 0, 696, 1250, 24 },
          {}, { 0, 56, 194, 640 }, { 1050, 56, 200, 40 }, { 1050, 96, 200, 40 }, { 194, 56, 856, 80 },
          { 194, 136, 1056, 560 } },
        { "plug-in at the minimum", Wrapper::plugIn, 1175, 650, { 0, 0, 1175, 24 }, { 0, 24, 1175, 32 },
          { 0, 626, 1175, 24 }, {}, { 0, 56, 194, 570 }, { 975, 56, 200, 40 }, { 975, 96, 200, 40 },
          { 194, 56, 781, 80 }, { 194, 136, 981, 490 } },
        { "standalone at the minimum", Wrapper::standalone, 1175, 650, { 0, 0, 1175, 24 }, { 0, 24, 1175, 32 },
          { 0, 578, 1175, 24 }, { 0, 602, 1175, 48 }, { 0, 56, 194, 522 }, { 975, 56, 200, 40 },
          { 975, 96, 200, 40 }, { 194, 56, 781, 80 }, { 194, 136, 981, 442 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case opens its own editor in that case's wrapper.
        OrvaneProcessorEditor& e = open(c.wrapper);
        e.setSize(c.w, c.h);
        // Laid out directly, so the bounds are checked without waiting for the debounced resize
        // layout.
        e.layoutComponents();
        EXPECT_EQ(e.getMenuBar().getBounds(), c.menu);
        EXPECT_EQ(e.getToolbar().getBounds(), c.toolbar);
        EXPECT_EQ(e.getStatusBar().getBounds(), c.status);
        // Only the standalone wrapper builds a keyboard. At the standalone minimum this moves the
        // status bar to 650 - 48 - 24 = 578.
        EXPECT_EQ(e.getKeyboard() != nullptr, c.wrapper == Wrapper::standalone);
        if (e.getKeyboard() != nullptr)
        {
            EXPECT_EQ(e.getKeyboard()->getBounds(), c.keyboard);
        }
        EXPECT_EQ(e.getBankList().getBounds(), c.bank);
        EXPECT_EQ(e.getUpperScope().getBounds(), c.upper);
        EXPECT_EQ(e.getLowerScope().getBounds(), c.lower);
        EXPECT_EQ(e.getSignalView().getBounds(), c.signal);
        EXPECT_EQ(e.getViewContainer().getBounds(), c.views);
        // At the minimum size, a squeezed child would show up here with a negative width or
        // height.
        for (juce::Component* child : e.getChildren())
            EXPECT_TRUE(child->getWidth() >= 0 && child->getHeight() >= 0);

        // The logos: the maker's in the menu bar's right end, the product's in the toolbar's.
        const auto maker = drawnBounds(*e.getMakerLogo());
        // The maker logo's right edge sits 4 pixels in from the window's edge, inside y 7 to 17 of
        // the 24-pixel menu bar. The half-pixel slack allows for fractional fitting.
        EXPECT_NEAR(maker.getRight(), float(c.w - 4), 0.5f);
        EXPECT_GE(maker.getY(), 7.0f - 0.5f);
        EXPECT_LE(maker.getBottom(), 17.0f + 0.5f);
        ASSERT_TRUE(e.getProductLogo()->isVisible());
        const auto product = drawnBounds(*e.getProductLogo());
        EXPECT_NEAR(product.getRight(), float(c.w - 4), 0.5f);
        // The product logo stays within the window's last 90 pixels, centred on y 40, the middle
        // of the toolbar (24 + 32 / 2).
        EXPECT_GE(product.getX(), float(c.w - 90) - 0.5f);
        EXPECT_NEAR(product.getCentreY(), 40.0f, 0.5f);
    }
}

TEST_F(EditorWindow, TheProductLogoNeedsNinetyEightFreePixelsInTheToolbar)
{
    for (Wrapper wrapper : { Wrapper::plugIn, Wrapper::standalone })
    {
        OrvaneProcessorEditor& e = open(wrapper);
        e.layoutComponents();
        // usedWidth is the toolbar width its buttons take, read after a layout at the opening
        // size.
        const int used = e.getToolbar().usedWidth;
        // The logo shows at 98 free pixels and hides at 97, so the threshold is exact. Widening
        // back to 1250 shows it again, so hiding it does not stick.
        e.setSize(used + 98, 720);
        e.layoutComponents();
        EXPECT_TRUE(e.getProductLogo()->isVisible());
        e.setSize(used + 97, 720);
        e.layoutComponents();
        EXPECT_FALSE(e.getProductLogo()->isVisible());
        e.setSize(1250, 720);
        e.layoutComponents();
        EXPECT_TRUE(e.getProductLogo()->isVisible());
    }
    // The standalone program's extra button takes 32 pixels of the toolbar.
    const int plugInUsed = [&] {
        // The reference from open is dropped, so the width is read through the fixture's editor
        // pointer.
        open(Wrapper::plugIn).layoutComponents();
        return editor->getToolbar().usedWidth;
    }();
    open(Wrapper::standalone).layoutComponents();
    EXPECT_EQ(editor->getToolbar().usedWidth, plugInUsed + 32);
}

TEST_F(EditorWindow, AStreamOfResizesLaysOutOnceAHundredMillisecondsAfterTheLast)
{
    OrvaneProcessorEditor& e = open();
    settle();
    // Counted after settle, so only the layouts caused by the resizes below are measured.
    const int before = e.layoutCount;
    // A busy machine may stretch a pause of the stream past the timer: such a
    // pause may lay out once more.
    int longPauses = 0;
    juce::uint32 last = juce::Time::getMillisecondCounter();
    // Six resizes about 30 ms apart, each gap shorter than the 100 ms debounce. A gap stretched to
    // 90 ms or more counts as a long pause, because the timer may fire in it. For example, one 95
    // ms pump gives longPauses 1 and allows one extra layout.
    for (int i = 0; i < 6; ++i)
    {
        e.setSize(1250 + 10 * i, 720 + 5 * i);
        pump(30);
        const juce::uint32 now = juce::Time::getMillisecondCounter();
        longPauses += now - last >= 90 ? 1 : 0;
        last = now;
    }
    // During the stream, layouts can come only from stretched pauses.
    EXPECT_LE(e.layoutCount, before + longPauses);
    ASSERT_TRUE(pumpUntil([&] { return e.layoutCount > before; }, 1000));
    // The extra 150 ms gives a second, unwanted layout the time to show up.
    pump(150);
    // Once 100 ms after the last change (and at most once per pause the machine stretched).
    EXPECT_GE(e.layoutCount, before + 1);
    EXPECT_LE(e.layoutCount, before + longPauses + 1);
    if (longPauses == 0)
    {
        EXPECT_EQ(e.layoutCount, before + 1);
    }
    // The last size was 1250 + 10 * 5 = 1300 wide, so the views are 1300 - 194 wide. The layout
    // used the final size, not an earlier one.
    EXPECT_EQ(e.getViewContainer().getWidth(), 1300 - 194);
}

TEST_F(EditorWindow, TenQuickNextPatchCommandsRefreshTheWindowOnce)
{
    OrvaneProcessorEditor& e = open();
    settle();
    const int before = e.fullRefreshCount;
    // The gap threshold here is 45 ms, just under the 50 ms patch timer.
    int longPauses = 0; // as above: a pause past the 50 ms timer may refresh once more
    juce::uint32 last = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 10; ++i)
    {
        e.nextButton.onClick();
        pump(5);
        const juce::uint32 now = juce::Time::getMillisecondCounter();
        longPauses += now - last >= 45 ? 1 : 0;
        last = now;
    }
    // The patch index advances on each click at once, from 0 to 10, even though the window's
    // refresh is deferred.
    EXPECT_EQ(e.getCurrentPatchIndex(), 10);
    ASSERT_TRUE(pumpUntil([&] { return e.fullRefreshCount > before; }, 1000));
    pump(120);
    EXPECT_GE(e.fullRefreshCount, before + 1);
    EXPECT_LE(e.fullRefreshCount, before + longPauses + 1);
    if (longPauses == 0)
    {
        EXPECT_EQ(e.fullRefreshCount, before + 1);
    }
    // One refresh is enough to move the bank list's selection to row 10.
    EXPECT_TRUE(e.getBankList().getListBox().isRowSelected(10));
}

TEST_F(EditorWindow, EditsRefreshThirtyMillisecondsAfterTheFirstAndReportToTheHost)
{
    OrvaneProcessorEditor& e = open();
    settle();
    wrig::HostListener volume;
    // HostListener counts the gesture begins, the gesture ends and the value callbacks the host
    // parameter sends.
    processor->hostParameters[volumeRow]->addListener(&volume);
    // Checks that the undo button is not enabled while the undo ring sits at position 0.
    EXPECT_FALSE(e.undoButton.isEnabled() && processor->getUndoRing().position == 0);

    // A knob drag: the drag opens the host gesture, the refresh adds no other.
    e.beginParameterGesture({ 0, 0, 0 });
    for (int step = 0; step < 12; ++step)
    {
        // Each step writes byte values 40 to 51 into the same parameter.
        e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(0, 0, 0, uint8_t(40 + step)));
        // The gesture flag is raised after the first edit, as a drag raises it after its first
        // move.
        if (step == 0)
            e.setGestureInProgress(true);
        e.parameterValueChanged({ 0, 0, 0 }, uint8_t(40 + step));
        // Every edit leaves the edit timer armed, so the refresh follows the edits instead of
        // running with each one.
        EXPECT_TRUE(e.getEditTimer().isTimerRunning());
        pump(4);
    }
    e.setGestureInProgress(false);
    // The gesture ends first and the refresh is then awaited, so the refresh runs outside the
    // drag. Exactly one begin and one end show that it opened no host gesture of its own.
    ASSERT_TRUE(pumpUntil([&] { return !e.getEditTimer().isTimerRunning(); }, 1000));
    e.endParameterGesture({ 0, 0, 0 });
    EXPECT_EQ(volume.begins, 1);
    EXPECT_EQ(volume.ends, 1);
    // Twelve steps must give at least 13 value callbacks.
    EXPECT_GE(volume.values, 13);
    // The refresh clears the pending change map. A space marks an entry with no change.
    EXPECT_EQ(e.getModel().pendingChanges().entries[0], ' ');
    // The edits went into the undo ring, so undo is enabled. Nothing has been undone, so redo
    // stays off.
    EXPECT_TRUE(e.undoButton.isEnabled());
    EXPECT_FALSE(e.redoButton.isEnabled());
    // Removed before the local listener goes out of scope.
    processor->hostParameters[volumeRow]->removeListener(&volume);
}

TEST_F(EditorWindow, AValueSetByTheHostRefreshesAtOnceAndIsNotReportedBack)
{
    OrvaneProcessorEditor& e = open();
    settle();
    wrig::HostListener volume;
    processor->hostParameters[volumeRow]->addListener(&volume);
    processor->hostParameters[volumeRow]->setValue(0.25f); // as a host does, on the message thread
    // The patch byte is already the byte the parameter maps 0.25 to, with no pump in between, so
    // the refresh runs inside setValue.
    EXPECT_EQ(e.getPatch()->image.bytes[0], processor->hostParameters[volumeRow]->byteForValue(0.25f));
    // Not one callback: a value that comes from the host is not echoed back to it.
    EXPECT_EQ(volume.values + volume.begins + volume.ends, 0);
    processor->hostParameters[volumeRow]->removeListener(&volume);
}

TEST_F(EditorWindow, TheRefreshSelectsASingleChangedModuleAndRecoloursForThePatchColour)
{
    OrvaneProcessorEditor& e = open();
    settle();
    e.setSelection(metapatch_make_module_coords(0, 0));

    metapatch_change_map_t one;
    metapatch_change_map_clear(&one);
    one.entries[17] = '!'; // modulator 2 replaced
    // With exactly one entry changed, the selection moves to that module, (3, 1) for entry 17.
    e.refreshPatchDisplay(one);
    EXPECT_EQ(e.getModel().selectedModule, metapatch_make_module_coords(3, 1));
    metapatch_change_map_t all;
    std::memset(all.entries, '!', 64);
    // With all 64 entries changed, no single module stands out, so the selection stays where it
    // was.
    e.refreshPatchDisplay(all);
    EXPECT_EQ(e.getModel().selectedModule, metapatch_make_module_coords(3, 1));

    // Patch colour 5 (teal) gives the teal accent; the logos follow it.
    e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(0, 0, 1, 5));
    // The colour and the meter are checked only after the deferred edit refresh has run.
    ASSERT_TRUE(pumpUntil([&] { return !e.getEditTimer().isTimerRunning(); }, 1000));
    EXPECT_EQ(e.findColour(OPELookAndFeel::accentColourId), juce::Colour(OPELookAndFeel::accentColours[0][5][0]));
    // The meter shows the estimate cut to an integer plus "%": an estimate of 12.7 reads "12%".
    EXPECT_EQ(e.getCpuLoadMeter().text,
              juce::String(int(metapatch_estimate_cpu_load(&e.getPatch()->image))) + "%");
}

TEST_F(EditorWindow, ToolbarTextsFollowTheProcessor)
{
    OrvaneProcessorEditor& e = open();
    settle();
    // A mode case combines patch byte 7, the polyphonic and mpe settings, and a MIDI mono request,
    // with the label, caption and toggle state the mode button must show.
    struct ModeCase
    {
        const char* what;
        uint8_t patchMode, polyphonic, mpe;
        bool midiMono;
        const char* label;
        const char* caption;
        bool toggled;
    } modes[] = {
        { "poly setting", 0, 1, 0, false, "POLY", "MODE", false },
        { "mono setting", 0, 0, 0, false, "MONO", "MODE", false },
        { "patch forces mono", 2, 1, 0, false, "MONO", "MODE", true },
        { "patch forces poly", 1, 0, 1, false, "POLY", "MPE", true },
        { "MIDI mono over a poly setting", 0, 1, 0, true, "MONO", "MODE", true },
    };
    for (const ModeCase& c : modes)
    {
        // setState writes straight into the processor's state block, so the editor learns of it
        // only through the refresh calls below.
        setState(*processor, [&](OrvaneStateBlock& s) {
            s.currentPatch.image.bytes[7] = c.patchMode;
            s.polyphonic = c.polyphonic;
            s.mpe = c.mpe;
        });
        // Clears a MIDI override an earlier case may have left, so only the MIDI case has one.
        processor->clearMidiVoiceModeOverride();
        if (c.midiMono)
        {
            processor->prepareToPlay(48000.0, 64);
            juce::AudioBuffer<float> buffer(2, 64);
            juce::MidiBuffer midi;
            // Controller 126 is MIDI's mono-mode message. One processed block carries it to the
            // processor.
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 126, 0), 0);
            processor->processBlock(buffer, midi);
        }
        // The model must reread the processor before the button reads the model.
        e.getModel().refresh();
        e.updateModeButton();
        // The cases show the pattern: the label follows the mode in effect, the caption reads MPE
        // only when the patch forces poly with mpe on, and the button is toggled when the patch or
        // MIDI, not the setting, decides the mode.
        EXPECT_EQ(e.modeButton.label, c.label) << c.what;
        EXPECT_EQ(e.modeButton.caption, c.caption) << c.what;
        EXPECT_EQ(e.modeButton.toggled, c.toggled) << c.what;
    }

    // Polyphony and the view.
    setState(*processor, [](OrvaneStateBlock& s) { s.polyphony = 8; });
    e.getModel().refresh();
    e.updateToolbarButtons();
    EXPECT_EQ(e.polyphonyButton.label, "8");
    // The starting view is not assumed: the label and visibility are checked against the state
    // after the click.
    e.viewButton.onClick();
    EXPECT_EQ(e.viewButton.label, processor->getState().inAdvancedView ? "EDITOR" : "MATRIX");
    EXPECT_EQ(e.getSimpleView().isVisible(), processor->getState().inAdvancedView == 0);

    // Tunings: a named user slot, an unnamed one, equal temperament.
    setState(*processor, [](OrvaneStateBlock& s) {
        // Thirteen bytes copy the 12-character name with its terminating zero.
        std::memcpy(s.userTunings[0].name, "Werckmeister", 13);
        // Byte 6 selects the tuning: 1 gives user slot 0, named here. 3 gives the unnamed third
        // slot, shown as "TUN3". 100 gives the built-in table, shown as "None".
        s.currentPatch.image.bytes[6] = 1;
    });
    // The processor must work out the tuning in effect before the button can show it.
    processor->updateTuningInEffect();
    e.updateTuningButton();
    EXPECT_EQ(e.tuningButton.label, "Werckmeister");
    setState(*processor, [](OrvaneStateBlock& s) { s.currentPatch.image.bytes[6] = 3; });
    processor->updateTuningInEffect();
    e.updateTuningButton();
    EXPECT_EQ(e.tuningButton.label, "TUN3");
    setState(*processor, [](OrvaneStateBlock& s) { s.currentPatch.image.bytes[6] = 100; });
    processor->updateTuningInEffect();
    e.updateTuningButton();
    EXPECT_EQ(e.tuningButton.label, "None");
    EXPECT_FALSE(e.tuningButton.toggled);
}

TEST_F(EditorWindow, TempoButtonReadsTheClock)
{
    OrvaneProcessorEditor& e = open();
    // One processed block with no host play head: audio runs on the internal clock at its default
    // 120 BPM, and the button is not dimmed.
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer none;
    processor->processBlock(buffer, none);
    e.updateTempoButton();
    EXPECT_EQ(e.tempoButton.label, "120 BPM");
    EXPECT_FALSE(e.tempoButton.dimmed);

    // Received MIDI clock drives the tempo.
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer clock;
        clock.addEvent(juce::MidiMessage::midiClock(), 0);
        processor->processBlock(buffer, clock);
    }
    e.updateTempoButton();
    EXPECT_EQ(e.tempoButton.label, "EXT");
}

TEST_F(EditorWindow, WithoutAudioTheTuningAndTempoButtonsShowWhatThePatchAndSettingsSay)
{
    useOwnProcessor(); // no block processed yet: no audio runs
    // Byte 0 uses the global slot, shown one-based: index 0 reads "TUN1" and index 5 reads "TUN6".
    // Byte 3 reads user slot 2, which carries the name "Slendro".
    struct Case
    {
        const char* what;
        uint8_t tuningByte;
        uint64_t globalTuning;
        uint16_t internalTempo;
        const char* tuning;
        const char* tempo;
    } const cases[] = {
        { "the global slot 0, unnamed", 0, 0, 120, "TUN1", "120 BPM" },
        { "user slot 3 by the patch, named", 3, 0, 97, "Slendro", "97 BPM" },
        { "the global slot 6", 0, 5, 240, "TUN6", "240 BPM" },
        { "the built-in table", 100, 0, 60, "None", "60 BPM" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        setState(*processor, [&c](OrvaneStateBlock& s) {
            // Eight bytes copy "Slendro" with its terminating zero. The name is written in every
            // case, but only the byte-3 case selects that slot.
            std::memcpy(s.userTunings[2].name, "Slendro", 8);
            s.currentPatch.image.bytes[6] = c.tuningByte;
            s.globalTuningIndex = c.globalTuning;
            s.internalClockTempo = c.internalTempo;
        });
        OrvaneProcessorEditor& e = open(); // what the window shows as it opens
        settle();
        EXPECT_EQ(e.tuningButton.label, c.tuning);
        EXPECT_EQ(e.tempoButton.label, c.tempo);
        EXPECT_FALSE(e.tempoButton.dimmed);
    }

    // Once audio runs, the clock of the blocks: a host's tempo, dimmed while it rules.
    struct HostClock : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm(100.0);
            return position;
        }
    } host;
    OrvaneProcessorEditor& e = *editor;
    // The play head is set before the block runs, so that block reads the host's tempo.
    processor->setPlayHead(&host);
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer none;
    processor->processBlock(buffer, none);
    // The tempo label changes through the editor's own updates, so the test pumps until it shows.
    ASSERT_TRUE(pumpUntil([&e] { return e.tempoButton.label == "100 BPM"; }, 2000));
    EXPECT_TRUE(e.tempoButton.dimmed);
    // The last case left byte 6 at 100, so the built-in table is still in effect.
    EXPECT_EQ(e.tuningButton.label, "None");

    // Stopped, the window shows the state's internal tempo again.
    processor->releaseResources();
    processor->setPlayHead(nullptr);
    EXPECT_TRUE(pumpUntil([&e] { return e.tempoButton.label == "60 BPM"; }, 2000));
    EXPECT_FALSE(e.tempoButton.dimmed);
}

TEST_F(EditorWindow, TheTuningButtonShowsMtsEspThroughTheLibrary)
{
    // This processor is built to load the fake library at this path.
    useOwnProcessor(ORVANE_FAKE_LIBMTS);
    // A separate handle lets the test reach fake_mts_set_master and switch the fake master on and
    // off.
    void* library = dlopen(ORVANE_FAKE_LIBMTS, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    auto setMaster = reinterpret_cast<void (*)(bool)>(dlsym(library, "fake_mts_set_master"));
    ASSERT_NE(setMaster, nullptr);
    // The master is present before the client registers.
    setMaster(true);

    OrvaneProcessorEditor& e = open();
    processor->registerMtsClient();
    pump(20);
    EXPECT_EQ(e.tuningButton.label, "MTS-ESP");
    // The tuning timer runs while an MTS-ESP client is registered. Its callback is then called
    // directly, so each change is seen at once.
    EXPECT_TRUE(e.getTuningTimer().isTimerRunning());
    e.tuningTimerCallback();
    // The toggle follows whether a master is present.
    EXPECT_TRUE(e.tuningButton.toggled);
    setMaster(false);
    e.tuningTimerCallback();
    EXPECT_FALSE(e.tuningButton.toggled);
    processor->dropMtsClient();
    pump(20);
    e.tuningTimerCallback();
    // After the client is dropped, the next callback stops the timer, and the label leaves
    // "MTS-ESP".
    EXPECT_FALSE(e.getTuningTimer().isTimerRunning());
    EXPECT_NE(e.tuningButton.label, "MTS-ESP");
    // The fake's master flag is set back before the editor closes and the handle is released.
    setMaster(true);
    close();
    dlclose(library);
}

TEST_F(EditorWindow, HistoryButtonsFollowTheUndoRingAndTheBankEnds)
{
    useOwnProcessor(); // an empty undo history
    OrvaneProcessorEditor& e = open();
    settle();
    // At patch 0 with no history, only next is enabled.
    EXPECT_FALSE(e.undoButton.isEnabled());
    EXPECT_FALSE(e.redoButton.isEnabled());
    EXPECT_FALSE(e.previousButton.isEnabled());
    EXPECT_TRUE(e.nextButton.isEnabled());

    // Each selection reaches the buttons through the patch timer's refresh: wait
    // for that refresh itself, however long a loaded machine takes to run it.
    const auto refreshed = [&](int before) {
        // Waits up to 10 s for both a new full refresh and an idle patch timer. A later refresh,
        // not the old one, must have run.
        return pumpUntil([&] { return e.fullRefreshCount > before && !e.getPatchTimer().isTimerRunning(); }, 10000);
    };

    // A button disabled under the pointer drops its help line.
    int before = e.fullRefreshCount;
    e.selectPatch(1);
    ASSERT_TRUE(refreshed(before));
    EXPECT_TRUE(e.previousButton.isEnabled());
    // A synthetic mouse-enter event sets the status bar's help line for the button.
    e.previousButton.mouseEnter({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                  &e.previousButton, &e.previousButton, juce::Time::getCurrentTime(), {},
                                  juce::Time::getCurrentTime(), 0, false });
    EXPECT_EQ(e.getStatusBar().helpTitle, "Previous Patch");
    before = e.fullRefreshCount;
    e.previousButton.onClick();
    ASSERT_TRUE(refreshed(before));
    // Going from patch 1 to patch 0 disables previous. While the pointer is still over it, the
    // button drops its hover and the help line is cleared.
    EXPECT_FALSE(e.previousButton.isEnabled());
    EXPECT_FALSE(e.previousButton.isHovered());
    EXPECT_TRUE(e.getStatusBar().helpTitle.isEmpty());
    // The patch changes went into the undo ring, so undo is enabled.
    EXPECT_TRUE(e.undoButton.isEnabled());

    before = e.fullRefreshCount;
    // Patch 199 is the bank's end, so next is disabled.
    e.selectPatch(199);
    ASSERT_TRUE(refreshed(before));
    EXPECT_FALSE(e.nextButton.isEnabled());
    // onClick is called directly, past the disabled state, so the handler itself must leave the
    // index at 199.
    e.nextButton.onClick();
    EXPECT_EQ(e.getCurrentPatchIndex(), 199);
}

TEST_F(EditorWindow, NotificationsFromTheProcessor)
{
    OrvaneProcessorEditor& e = open();
    settle();

    // A replaced patch drops the pending edits and the gesture: the next edit is a new undo step.
    e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(0, 0, 0, 90));
    e.setGestureInProgress(true);
    // The patch is selected from the processor's side, so the editor learns of it only through the
    // processor's notification.
    processor->selectPatch(3);
    pump(10);
    // The replaced patch ends the gesture, stops the edit timer and arms the patch timer instead.
    EXPECT_FALSE(e.getModel().isGestureInProgress());
    EXPECT_FALSE(e.getEditTimer().isTimerRunning());
    EXPECT_TRUE(e.getPatchTimer().isTimerRunning());
    const uint64_t position = processor->getUndoRing().position;
    e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(0, 0, 0, 91));
    // The edit after the patch change adds exactly one undo step instead of merging into the
    // dropped gesture.
    EXPECT_EQ(processor->getUndoRing().position, position + 1);

    // Undo of a master-volume change moves the knob back.
    settle();
    e.getVolumeKnob().onChange(200, true);
    EXPECT_EQ(processor->getState().masterVolume, 200);
    processor->undo();
    pump(20);
    // The undo moves the processor's master volume back to 160, and the knob follows it.
    EXPECT_EQ(e.getVolumeKnob().getValue(), 160);

    // A bank change refreshes the list once, 200 ms after the last.
    processor->movePatchInBank(5, 8);
    pump(20);
    // The bank timer is armed; the list refresh waits on it.
    EXPECT_TRUE(e.getBankTimer().isTimerRunning());
}

TEST_F(EditorWindow, FeedbackSpeedsStartAndStopTheTick)
{
    OrvaneProcessorEditor& e = open();
    settle();
    juce::PropertiesFile& settings = *processor->settings.getUserSettings();
    // The feedback tick starts at 30 ms.
    EXPECT_EQ(e.getFeedbackTimer().getTimerInterval(), 30);

    // Ten blocks of 480 samples, 100 ms at 48 kHz. The note and the mod wheel at 127 are sent only
    // in the first block, because the buffer is cleared after each one.
    processor->prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(110)), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 0);
    for (int i = 0; i < 10; ++i)
    {
        processor->processBlock(buffer, midi);
        midi.clear();
    }
    // The tick is called directly, so the meters are read from the processed blocks without
    // waiting.
    e.feedbackTimerCallback();
    EXPECT_GT(e.getMeter(2)->value, 0.5f); // Control A, the mod wheel
    EXPECT_TRUE(e.getSignalView().levelsLive);

    // Speed 2 stops the tick and clears what it drew: the meters go to zero, the signal view stops
    // showing live levels and both scopes go empty.
    settings.setValue("FeedbackSpeed", 2);
    e.applyFeedbackSpeed();
    EXPECT_FALSE(e.getFeedbackTimer().isTimerRunning());
    EXPECT_EQ(e.getMeter(2)->value, 0.0f);
    EXPECT_FALSE(e.getSignalView().levelsLive);
    EXPECT_EQ(e.getUpperScope().getCount() + e.getLowerScope().getCount(), 0);

    settings.setValue("FeedbackSpeed", 1);
    e.applyFeedbackSpeed();
    // Speed 1 ticks every 100 ms and speed 0 every 30 ms.
    EXPECT_EQ(e.getFeedbackTimer().getTimerInterval(), 100);
    settings.setValue("FeedbackSpeed", 0);
    e.applyFeedbackSpeed();
    EXPECT_EQ(e.getFeedbackTimer().getTimerInterval(), 30);
}

TEST_F(EditorWindow, ConstructionInBothWrappers)
{
    OrvaneProcessorEditor& plugIn = open(Wrapper::plugIn);
    EXPECT_EQ(plugIn.getWidth(), 1250);
    EXPECT_EQ(plugIn.getHeight(), 720);
    EXPECT_EQ(plugIn.getKeyboard(), nullptr);
    EXPECT_EQ(plugIn.audioSettingsButton.getParentComponent(), nullptr);
    EXPECT_EQ(plugIn.getOpenGLContext(), nullptr); // the software renderer is set
    EXPECT_EQ(plugIn.monitorButton.label, "OFF");
    // With monitoring off, the monitored point is 11. Closing an editor in the open-and-close
    // cycles must also leave it at 11.
    EXPECT_EQ(processor->getMonitoredPoint(), 11);
    // The newly built editor's look and feel becomes the process-wide default.
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &plugIn.getLookAndFeel());

    OrvaneProcessorEditor& standalone = open(Wrapper::standalone);
    EXPECT_EQ(standalone.getHeight(), 768);
    ASSERT_NE(standalone.getKeyboard(), nullptr);
    // The standalone keyboard starts at key 32, and the audio settings button is placed in the
    // toolbar.
    EXPECT_EQ(standalone.getKeyboard()->getLowestVisibleKey(), 32);
    EXPECT_EQ(standalone.audioSettingsButton.getParentComponent(), &standalone.getToolbar());
    EXPECT_EQ(standalone.midiMappingsButton.audioIcon, juce::String::charToString(0xF158));

    // The OpenGL renderer when the setting allows it. The window's first frame
    // comes from the software renderer; the context attaches to the editor
    // right after it.
    processor->settings.getUserSettings()->setValue("UseSoftwareRenderer", false);
    // With the setting false, the editor creates an OpenGL context. It attaches only once the
    // window is on the desktop and its first software frame is drawn.
    OrvaneProcessorEditor& gl = open(Wrapper::plugIn);
    ASSERT_NE(gl.getOpenGLContext(), nullptr);
    gl.addToDesktop(0);
    gl.setVisible(true);
    EXPECT_EQ(gl.getOpenGLContext()->getTargetComponent(), nullptr); // on screen, but nothing drawn yet
    EXPECT_TRUE(pumpUntil([&gl] { return gl.getOpenGLContext()->isAttached(); }, 5000));
    EXPECT_EQ(gl.getOpenGLContext()->getTargetComponent(), &gl);
    processor->settings.getUserSettings()->setValue("UseSoftwareRenderer", true);
    // Turning the setting back on and calling updateRenderer drops the context.
    gl.updateRenderer();
    EXPECT_EQ(gl.getOpenGLContext(), nullptr);
}

TEST_F(EditorWindow, ALookAndFeelChangeRecoloursBothLogos)
{
    OrvaneProcessorEditor& e = open();
    // Takes the fill of the last DrawablePath child. A logo with no path gives a default Colour,
    // which would fail the comparison.
    const auto inkOf = [](juce::Drawable& logo) {
        juce::Colour fill;
        for (juce::Component* child : logo.getChildren())
            if (auto* path = dynamic_cast<juce::DrawablePath*>(child))
                fill = path->getFill().colour;
        return fill;
    };
    // The appearances are applied in this order, so the last one applied is 1.
    for (int appearance : { 2, 4, 1 })
    {
        processor->settings.getUserSettings()->setValue("Appearance", appearance);
        e.applyAppearance();
        const juce::Colour want = e.findColour(OPELookAndFeel::accentLightColourId);
        EXPECT_EQ(inkOf(*e.getMakerLogo()), want) << appearance;
        EXPECT_EQ(inkOf(*e.getProductLogo()), want) << appearance;
    }
}

TEST_F(EditorWindow, TwoEditorsInOneProcessEachKeepTheirLook)
{
    useOwnProcessor();
    // The first editor uses the test's own processor, the second the shared one.
    OrvaneProcessor* second = &wrig::sharedProcessor();
    OrvaneProcessorEditor& first = open();
    // Built directly rather than through open, so its lifetime is managed here with reset.
    auto other = std::make_unique<OrvaneProcessorEditor>(*second, Wrapper::plugIn);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other->getLookAndFeel());

    // Closing the newer leaves the older in charge of menus and alerts, and its icons drawable.
    other.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &first.getLookAndFeel());
    // The undo button is rendered into a transparent 32x32 image. Over ten pixels in its central
    // 16x16 must differ from the button's body colour for the glyph to count as drawn.
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g(image);
        first.undoButton.setBounds(0, 0, 32, 32);
        first.undoButton.paintEntireComponent(g, false);
    }
    int ink = 0;
    const juce::Colour body = first.undoButton.bodyColour();
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            ink += image.getPixelAt(x, y) != body ? 1 : 0;
    EXPECT_GT(ink, 10) << "the undo glyph is drawn";

    // And the other way round.
    other = std::make_unique<OrvaneProcessorEditor>(*second, Wrapper::plugIn);
    close();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other->getLookAndFeel());
    other.reset();
}

TEST_F(EditorWindow, FiftyOpenAndCloseCyclesWithLiveFeedback)
{
    // An audio thread keeps processing blocks through every open and close, so live feedback runs
    // while each window closes.
    auto audio = std::make_unique<wrig::AudioThread>(*processor, 256, 40, 1);
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        // Plug-in and standalone wrappers alternate.
        OrvaneProcessorEditor& e = open(cycle % 2 == 0 ? Wrapper::plugIn : Wrapper::standalone);
        // cycle % 11 monitors modules 0 to 10, and the volume steps through 0.0 to 0.9.
        e.setMonitoredModule(cycle % 11);
        processor->hostParameters[volumeRow]->setValue(float(cycle % 10) / 10.0f);
        // Every fifth cycle closes with an alert still on its way.
        if (cycle % 5 == 0)
            e.showModalAboveOverlay("Cycle", "Closed while the alert is on its way");
        pump(35);
        close();
        // After each close, the monitored point is back at 11 and the processor holds no
        // host-change callback.
        EXPECT_EQ(processor->getMonitoredPoint(), 11);
        EXPECT_FALSE(static_cast<bool>(processor->onParameterChangedByHost));
    }
    pump(50); // posted calls of closed windows find nobody
    // Audio stops only after the last window has closed.
    audio.reset();
}

TEST_F(EditorWindow, ThePatchViewsScopesAndSignalViewFollowTheWindow)
{
    OrvaneProcessorEditor& e = open();
    settle();
    // Only the advanced view shows the module boxes checked here.
    e.getModel().setInAdvancedView(true);
    e.updateModeButtons();
    ASSERT_TRUE(e.getAdvancedView().isVisible());
    const metapatch_t& image = e.getPatch()->image;
    // The first byte of oscillator slot 0 is its kind. A kind of 0 leaves the slot empty, as the
    // edit below shows.
    const uint8_t kind = metapatch_find_slot_bytes(&image, METAPATCH_SECTION_OSC, 0)[0];
    ASSERT_NE(kind, 0);
    OPEModuleComponent* osc1 = e.getAdvancedView().findModule(metapatch_make_module_coords(METAPATCH_SECTION_OSC, 0));
    ASSERT_NE(osc1, nullptr);
    // The box title takes the kind's full name, and the signal view takes its short name.
    EXPECT_EQ(osc1->getTitlebar().moduleName, juce::String(metapatch_osc_kinds[kind].name));
    EXPECT_EQ(e.getSignalView().oscillatorBox(0).label, juce::String(metapatch_osc_kinds[kind].short_name));

    // Emptying the slot through the window reaches the box, its signal-view box and the selection.
    e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(METAPATCH_SECTION_OSC, 0, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return !e.getEditTimer().isTimerRunning(); }, 1000));
    EXPECT_TRUE(osc1->isSlotEmpty());
    EXPECT_FALSE(e.getSignalView().oscillatorBox(0).inUse);
    // An empty slot's signal-view box falls back to the label "OSC1".
    EXPECT_EQ(e.getSignalView().oscillatorBox(0).label, "OSC1");

    // Selecting a modulator marks its box and the scope that follows the selection shows it.
    e.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 0));
    EXPECT_TRUE(e.getAdvancedView().findModule(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 0))->isSelected());
    // The upper scope follows the selection. The lower scope keeps its own source.
    EXPECT_EQ(e.getUpperScope().getTitle(), "MOD1*");
    EXPECT_EQ(e.getLowerScope().getTitle(), "Expression/VelEnv");

    // Holding a box's monitor button monitors its point for as long as it is held.
    OPEModuleComponent* reverb =
        e.getAdvancedView().findModule(metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_REVERB));
    auto& button = reverb->getTitlebar().monitorButton;
    // A left-button press at (5, 5) with a click count of 1, used for both the press and the
    // release.
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &button, &button,
                                 juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false);
    // Monitoring lasts from mouseDown to mouseUp, as the reverb box's flag shows.
    button.mouseDown(press);
    EXPECT_TRUE(e.getSignalView().reverbBox.monitored);
    button.mouseUp(press);
    EXPECT_FALSE(e.getSignalView().reverbBox.monitored);
}

// The window's data side with a real processor and no display: edits and
// their undo steps, the pending change map, the module clipboard, the host
// reports, the monitored tap and the live values.
#include "window_rig.h"

#include "editor/OPEEditorModel.h"
#include "engine/catalogue/catalogue.h"
#include "processor/OPEAudioParameter.h"

#include <atomic>
#include <thread>

using wrig::undoPosition;

namespace
{
// These are change-map entry values: none marks a module with no pending change and whole marks
// one where more than one parameter changed; any other value, as the tests below use it, names the
// single parameter index that changed.
constexpr uint8_t none = ' ', whole = '!';

// Packs section, slot, parameter and new value into the one argument that applyEdit takes with
// METAPATCH_EDIT_SET.
uint64_t set(uint8_t section, uint8_t slot, uint8_t param, uint8_t value)
{
    return metapatch_edit_set_argument(section, slot, param, value);
}

// Builds a change map with every entry cleared and then one entry set, so a case can state a
// single module's change on its own.
metapatch_change_map_t mapWith(int index, uint8_t entry)
{
    metapatch_change_map_t m;
    metapatch_change_map_clear(&m);
    m.entries[index] = entry;
    return m;
}

// Google Test builds this fixture again for each test, so every test gets a fresh model over the
// processor that wrig::sharedProcessor() returns.
class EditorModelTest : public ::testing::Test
{
protected:
    OrvaneProcessor* processor = &wrig::sharedProcessor();
    OPEEditorModel model { *processor };
};
} // namespace

// Merging a later map into an earlier one keeps either side's entry when the other is none. It
// keeps the index when both name the same one, and it yields whole when they name different
// indexes or either side is already whole.
TEST(EditorModelMerge, EntryByEntryRule)
{
    struct Case
    {
        uint8_t before, later, after;
    } cases[] = {
        { none, none, none }, { 5, none, 5 },      { none, 5, 5 },   { 5, 5, 5 },
        { 5, 6, whole },      { none, whole, whole }, { 5, whole, whole }, { whole, 5, whole },
        { whole, none, whole },
    };
    for (const Case& c : cases)
    {
        metapatch_change_map_t into = mapWith(20, c.before);
        OPEEditorModel::mergeChanges(into, mapWith(20, c.later));
        EXPECT_EQ(into.entries[20], c.after) << int(c.before) << " + " << int(c.later);
        // The neighbouring entry stays none, so the merge changes only entries that either map had
        // set.
        EXPECT_EQ(into.entries[19], none);
    }
}

// The model reads a patch copy of its own rather than the processor's state: an edit writes both
// at once, while a change from elsewhere reaches the copy only through refresh().
TEST_F(EditorModelTest, TheControlsReadACopyThatFollowsEveryEdit)
{
    EXPECT_NE(model.getPatch(), &processor->getState().currentPatch);
    model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, 17));
    EXPECT_EQ(model.getPatch()->image.bytes[0], 17);
    EXPECT_EQ(OrvaneProcessor::StateAccess(*processor)->currentPatch.image.bytes[0], 17);

    // A change made elsewhere (here the host) reaches the copy at the next refresh.
    processor->hostParameters[orvaneFindExposedParameter({ 0, 0, 0 })]->setValue(0.0f);
    // Before refresh the copy still holds the edited 17, although the host has already set the
    // parameter to 0.
    EXPECT_EQ(model.getPatch()->image.bytes[0], 17);
    model.refresh();
    EXPECT_EQ(model.getPatch()->image.bytes[0], 0);
}

TEST_F(EditorModelTest, ADragOfFiftyStepsIsOneUndoStep)
{
    const uint8_t before = model.getPatch()->image.bytes[0];
    const uint64_t start = undoPosition(*processor);
    // Only the edit made before the gesture returns true; the 49 made while it is held return
    // false, and the whole drag ends as a single undo step past start.
    EXPECT_TRUE(model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, 1)));
    model.setGestureInProgress(true);
    for (int step = 2; step <= 50; ++step)
        EXPECT_FALSE(model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, uint8_t(step))));
    model.setGestureInProgress(false);
    EXPECT_EQ(undoPosition(*processor), start + 1);
    EXPECT_EQ(model.state().undoPosition, start + 1);
    // Once the gesture ends, the pending entry for module 0 names parameter 0, because all fifty
    // edits touched that one parameter.
    EXPECT_EQ(model.pendingChanges().entries[0], 0);

    processor->undo();
    model.refresh();
    EXPECT_EQ(model.getPatch()->image.bytes[0], before);

    // An edit that changes nothing still takes its snapshot.
    const uint64_t now = undoPosition(*processor);
    // Setting the value the byte already holds still advances the undo position by one.
    model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, before));
    EXPECT_EQ(undoPosition(*processor), now + 1);
}

TEST_F(EditorModelTest, PendingChangesCollectUntilTakenAndAReplacedPatchDropsThem)
{
    model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, 10));
    model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 0, 11));
    EXPECT_EQ(model.pendingChanges().entries[0], 0); // the same parameter twice
    model.applyEdit(METAPATCH_EDIT_SET, set(0, 0, 4, 11));
    EXPECT_EQ(model.pendingChanges().entries[0], whole); // two parameters of one module
    // takePendingChanges returns the collected map and leaves every entry none behind it.
    const metapatch_change_map_t taken = model.takePendingChanges();
    EXPECT_EQ(taken.entries[0], whole);
    EXPECT_EQ(model.pendingChanges().entries[0], none);

    model.applyEdit(METAPATCH_EDIT_SET, set(0, 2, 1, 3));
    model.setGestureInProgress(true);
    // Discarding clears the pending map and also ends a gesture that is still held.
    model.discardPendingEdits();
    EXPECT_FALSE(model.isGestureInProgress());
    EXPECT_EQ(model.pendingChanges().entries[2], none);
}

TEST_F(EditorModelTest, ModuleClipboardCopiesWithinASectionOnly)
{
    // Oscillator 1 of the empty patch is a sine; oscillator 2 is empty.
    const metapatch_module_coords_t osc1 = metapatch_make_module_coords(1, 0);
    const metapatch_module_coords_t osc2 = metapatch_make_module_coords(1, 1);
    const metapatch_module_coords_t fx1 = metapatch_make_module_coords(2, 0);
    const metapatch_module_coords_t patchModule = metapatch_make_module_coords(0, 0);
    // Puts an empty record straight into the processor's state, then refreshes so the model's copy
    // matches it before the clipboard is checked.
    OrvaneProcessor::StateAccess(*processor)->currentPatch = [] {
        metapatch_record_t r;
        metapatch_init_empty(&r);
        return r;
    }();
    model.refresh();

    // The module at section 0 cannot be copied: copying it leaves the clipboard unfilled, so no
    // paste is offered anywhere.
    EXPECT_FALSE(model.canCopyModule(patchModule));
    model.copyModule(patchModule);
    EXPECT_FALSE(model.clipboard().filled);
    EXPECT_FALSE(model.canPasteModule(osc2));

    model.copyModule(osc1);
    const metapatch_module_t* sine = metapatch_find_slot_kind(&model.getPatch()->image, 1, 0);
    ASSERT_NE(sine, nullptr);
    // The clipboard holds as many bytes as the sine module's param_count.
    EXPECT_EQ(model.clipboard().length, sine->param_count);
    // Section 2 refuses the paste, because the clipboard was filled from section 1.
    EXPECT_FALSE(model.canPasteModule(fx1));
    EXPECT_FALSE(model.pasteModule(fx1));

    const uint64_t start = undoPosition(*processor);
    EXPECT_TRUE(model.pasteModule(osc2));
    EXPECT_EQ(undoPosition(*processor), start + sine->param_count); // one step per pasted byte
    // After the paste, the target slot's bytes equal the source's over the copied length.
    EXPECT_EQ(0, std::memcmp(metapatch_find_slot_bytes(&model.getPatch()->image, 1, 1),
                             metapatch_find_slot_bytes(&model.getPatch()->image, 1, 0), sine->param_count));

    // An empty slot copies its kind byte alone, and pasting it empties the target.
    model.copyModule(metapatch_make_module_coords(1, 2));
    EXPECT_EQ(model.clipboard().length, 1);
    EXPECT_TRUE(model.pasteModule(osc2));
    EXPECT_EQ(metapatch_find_slot_bytes(&model.getPatch()->image, 1, 1)[0], 0);
}

TEST_F(EditorModelTest, HostReportsWrapThemselvesInAGestureUnlessTheDragHoldsOne)
{
    const int volumeRow = orvaneFindExposedParameter({ 0, 0, 0 }); // Patch volume
    wrig::HostListener listener;
    // One listener hears the volume row and a second hears every other exposed row, so a report
    // that reaches the wrong row shows up as well.
    processor->hostParameters[volumeRow]->addListener(&listener);
    wrig::HostListener others;
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
        if (row != volumeRow && processor->hostParameters[row] != nullptr)
            processor->hostParameters[row]->addListener(&others);

    // Each case gives the map passed to notifyHost, whether a drag gesture is open, and whether
    // the host marks volume busy. It also gives the value, begin and end counts expected on the
    // volume row: a map naming another parameter of the module, or a busy parameter, reports
    // nothing.
    struct Case
    {
        const char* what;
        metapatch_change_map_t changes;
        bool dragGesture, hostBusy;
        int values, begins, ends;
    } cases[] = {
        { "its own index", mapWith(0, 0), false, false, 1, 1, 1 },
        { "another index of the module", mapWith(0, 4), false, false, 0, 0, 0 },
        { "the whole module", mapWith(0, whole), false, false, 1, 1, 1 },
        { "inside a drag's gesture", mapWith(0, 0), true, false, 1, 0, 0 },
        { "while the host sets it", mapWith(0, 0), false, true, 0, 0, 0 },
    };
    const metapatch_param_coords_t volume { 0, 0, 0 };
    for (Case& c : cases)
    {
        if (c.dragGesture)
            model.beginParameterGesture(volume);
        listener = {};
        // The busy flag is raised only around this one notifyHost call, so the following case
        // starts clear.
        processor->parameterBusy[volumeRow] = c.hostBusy ? 1 : 0;
        model.notifyHost(c.changes);
        processor->parameterBusy[volumeRow] = 0;
        EXPECT_EQ(listener.values, c.values) << c.what;
        EXPECT_EQ(listener.begins, c.begins) << c.what;
        EXPECT_EQ(listener.ends, c.ends) << c.what;
        if (c.dragGesture)
        {
            // The drag's gesture stays open through notifyHost and is closed only by
            // endParameterGesture.
            EXPECT_EQ(processor->parameterGestureOpen[volumeRow], 1);
            model.endParameterGesture(volume);
            EXPECT_EQ(processor->parameterGestureOpen[volumeRow], 0);
        }
    }
    // An oscillator parameter is not exposed: nothing reaches the host.
    others = {};
    listener = {};
    model.parameterValueChanged({ 1, 0, 4 });
    model.beginParameterGesture({ 1, 0, 4 });
    model.endParameterGesture({ 1, 0, 4 });
    // Value changes and gesture calls on an unexposed parameter reach neither listener.
    EXPECT_EQ(others.values + others.begins + others.ends + listener.values + listener.begins, 0);
    // Both listeners are stack objects, so they are removed before the test returns.
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
        if (processor->hostParameters[row] != nullptr)
            processor->hostParameters[row]->removeListener(row == volumeRow ? &listener : &others);
}

TEST_F(EditorModelTest, AHeldModuleMonitorsUntilReleasedThenTheToolbarsTapReturns)
{
    // Each step sets either the toolbar's point or the held point, and expects the effective point
    // returned, which the processor must also report.
    struct Step
    {
        bool toolbar;
        int point;
        int effective;
    } steps[] = {
        { true, 1, 1 },   // the toolbar monitors OSC2
        { false, 5, 5 },  // a module box held
        { true, 11, 5 },  // the toolbar switched off meanwhile: the held tap stays
        { false, 11, 11 }, // released: back to the toolbar's choice (off)
        { true, 9, 9 },
    };
    for (const Step& s : steps)
    {
        // While a module is held its point overrides the toolbar's. Step four releases the hold by
        // passing the toolbar's current point, so the toolbar's choice takes effect again.
        const int effective = s.toolbar ? model.setToolbarMonitorPoint(s.point) : model.setHeldMonitorPoint(s.point);
        EXPECT_EQ(effective, s.effective);
        EXPECT_EQ(processor->getMonitoredPoint(), s.effective);
    }
}

TEST_F(EditorModelTest, LiveValuesArriveAsTheModelsOwnCopy)
{
    // Twenty blocks of 256 frames at 48 kHz follow one note-on at frame 0. The MIDI buffer is
    // cleared after the first block, so the note is sent only once.
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
        midi.clear();
    }
    // readMonitor returns true once it has copied a monitor block, and that block's time must then
    // be above zero.
    ASSERT_TRUE(model.readMonitor());
    const synth_dsp_monitor_block_t& m = model.monitor();
    EXPECT_GT(m.time, 0u);
    // Each non-null array pointer in the block must point inside the model's own bytes, that is
    // into its copy and not into memory the audio thread writes.
    const auto* self = reinterpret_cast<const uint8_t*>(&model);
    for (const float* pointer : { m.mapping_outputs, m.activity })
        if (pointer != nullptr)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(pointer);
            EXPECT_TRUE(p >= self && p < self + sizeof model) << "points outside the model";
        }
}

// Audio thread rendering, a host thread automating, the editor editing and
// refreshing, all at once; run under ThreadSanitizer (see the README) it
// shows that the editor never reads what another thread is writing.
TEST_F(EditorModelTest, EditorHostAndAudioThreadsShareTheStateCleanly)
{
    std::atomic<bool> stop { false };
    std::atomic<int> automations { 0 };
    auto audio = std::make_unique<wrig::AudioThread>(*processor, 128, 50);
    // The host thread cycles rows 0, 7 and 28 through k % 100 / 100, that is 0.00 to 0.99. It
    // skips rows without a parameter and counts one automation per pass.
    std::thread host([&] {
        int k = 0;
        while (!stop.load())
        {
            for (int row : { 0, 7, 28 })
                if (OPEAudioParameter* parameter = processor->hostParameters[row])
                    parameter->setValue(float(k % 100) / 100.0f);
            ++k;
            ++automations;
            std::this_thread::yield();
        }
    });

    // The editor edits, refreshes and reads the monitor until it has done so a
    // number of times while the two other threads each made as many steps of
    // their own: counted, not timed, so a loaded machine only makes it slower.
    constexpr int steps = 50;
    const uint64_t blocks0 = audio->blocks();
    const int automations0 = automations.load();
    int edits = 0;
    // A bound of sixty seconds stops the loop; the checks after it then report which count fell
    // short.
    const juce::uint32 giveUp = juce::Time::getMillisecondCounter() + 60000;
    while (edits < steps || audio->blocks() < blocks0 + steps || automations.load() < automations0 + steps)
    {
        // The edited value cycles through 0 to 127 on section 0, slot 2, parameter 1.
        model.applyEdit(METAPATCH_EDIT_SET, set(0, 2, 1, uint8_t(edits % 128)));
        model.refresh();
        model.readMonitor();
        ++edits;
        // Running the message loop each round lets the editor's side do its queued work between
        // edits.
        wrig::pump(1);
        if (juce::Time::getMillisecondCounter() > giveUp)
            break;
    }
    // The counts are read before the threads are stopped, so they cover only the span of the loop.
    const uint64_t blocks = audio->blocks() - blocks0;
    const int automated = automations.load() - automations0;
    stop = true;
    // The flag is raised first, so the host loop ends. The audio thread object is then destroyed
    // before the host thread is joined.
    audio.reset();
    host.join();
    EXPECT_GE(edits, steps);
    EXPECT_GE(blocks, uint64_t(steps));
    EXPECT_GE(automated, steps);
}

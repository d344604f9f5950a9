// The undo ring, the edit operations on the bank and the host programs.
#include "host_test_helpers.h"

#include "processor/OrvaneUndoRing.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace
{

// "E<i>", the name nameBank gives entry i.
std::string entryName(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "E%d", i);
    return text;
}

void nameBank(OrvaneProcessor& p)
{
    for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
        htest::setName(p.getState().bank[i], entryName(i).c_str());
}

} // namespace

TEST(UndoRing, WrapsAt128WithAtMost127Undos)
{
    auto ring = std::make_unique<OrvaneUndoRing>();
    auto live = std::make_unique<OrvaneStateBlock>();
    std::memset(live.get(), 0, sizeof *live);

    for (int k = 0; k < 130; ++k)
    {
        live->masterVolume = uint8_t(k);
        orvaneUndoPush(*ring, *live);
    }
    live->masterVolume = 200;
    EXPECT_EQ(ring->position, 127u);

    for (int j = 1; j <= 127; ++j)
    {
        ASSERT_TRUE(orvaneUndoStep(*ring, *live));
        EXPECT_EQ(live->masterVolume, 130 - j);
    }
    EXPECT_FALSE(orvaneUndoStep(*ring, *live)); // the 128th undo does nothing
    EXPECT_EQ(live->masterVolume, 3);

    for (int j = 1; j <= 127; ++j)
        ASSERT_TRUE(orvaneRedoStep(*ring, *live));
    EXPECT_EQ(live->masterVolume, 200); // the live block saved by the first undo
    EXPECT_FALSE(orvaneRedoStep(*ring, *live));
}

namespace
{
// Pages of [begin, begin + bytes) that are in memory.
size_t residentPages(const void* begin, size_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(begin) & ~(page - 1);
    const uintptr_t end = uintptr_t(begin) + bytes;
    std::vector<unsigned char> inMemory((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, inMemory.data()) != 0)
        return SIZE_MAX;
    return size_t(std::count_if(inMemory.begin(), inMemory.end(), [](unsigned char v) { return (v & 1) != 0; }));
}
} // namespace

// A new processor writes nothing into its undo history, so that its 25 MB cost
// no page faults before the window opens: the history's pages come into memory
// as steps are pushed, one snapshot's worth per step.
TEST(UndoRing, ANewProcessorLeavesItsHistoryUntouched)
{
    auto p = prig::makeProcessor();
    const OrvaneStateBlock* snapshots = p->getUndoRing().snapshots;
    const size_t bytes = ORVANE_UNDO_SNAPSHOTS * sizeof(OrvaneStateBlock);
    const size_t oneSnapshot = sizeof(OrvaneStateBlock) / size_t(sysconf(_SC_PAGESIZE)) + 2;
    EXPECT_EQ(residentPages(snapshots, bytes), 0u);

    for (int step = 1; step <= 3; ++step)
    {
        p->setPolyphonicMode(step % 2 == 1);
        EXPECT_LE(residentPages(snapshots, bytes), size_t(step) * oneSnapshot) << step << " steps";
    }
    p->undo();
    p->undo();
    EXPECT_EQ(p->getState().polyphonic, 1); // the first step's state, read back from the history
}

TEST(UndoRing, ProcessorUndoRedoAndMessages)
{
    auto p = prig::makeProcessor();
    htest::MessageRecorder recorder(*p);
    EXPECT_FALSE(p->canUndo());
    p->undo();
    p->redo();
    EXPECT_TRUE(recorder.collect().empty()); // nothing to undo or redo: no messages

    // Push, edit, undo, redo: back to the edited state.
    p->getState().currentPatch.image.bytes[6] = 0; // the global tuning (slot 0)
    p->pushUndoSnapshot();
    p->getState().currentPatch.image.bytes[6] = 3; // the patch picks user tuning 3
    p->getState().masterVolume = 7;
    p->undo();
    EXPECT_EQ(p->getState().masterVolume, 160);
    EXPECT_EQ(p->getCurrentTuningIndex(), 0u); // global tuning slot 0 again
    EXPECT_EQ(recorder.collect(),
              (std::vector<juce::ChangeBroadcaster*>{&p->patchChanged, &p->bankChanged, &p->tuningsChanged,
                                                     &p->clockChanged, &p->globalsChanged}));
    EXPECT_TRUE(p->canRedo());
    p->redo();
    EXPECT_EQ(p->getState().masterVolume, 7);
    EXPECT_EQ(p->getCurrentTuningIndex(), 2u);
    EXPECT_EQ(recorder.collect().size(), 5u);

    // Push, undo, push: the redo history is gone.
    p->pushUndoSnapshot();
    p->undo();
    p->pushUndoSnapshot();
    EXPECT_FALSE(p->canRedo());
}

TEST(EditOperations, SelectReplaceAndVoiceMode)
{
    auto p = prig::makeProcessor();
    nameBank(*p);
    htest::MessageRecorder recorder(*p);
    recorder.collect();

    p->selectPatch(200);
    EXPECT_FALSE(p->canUndo());
    EXPECT_TRUE(recorder.collect().empty());

    p->selectPatch(9);
    EXPECT_EQ(p->getState().bankIndex, 9u);
    EXPECT_EQ(htest::nameOf(p->getState().currentPatch), "E9");
    EXPECT_EQ(recorder.collect(), (std::vector<juce::ChangeBroadcaster*>{&p->patchChanged}));

    metapatch_record_t record = p->getState().bank[3];
    htest::setName(record, "Imported");
    p->setCurrentPatchData(record);
    EXPECT_EQ(htest::nameOf(p->getState().currentPatch), "Imported");
    EXPECT_EQ(htest::nameOf(p->getState().bank[9]), "Imported");
    EXPECT_EQ(recorder.collect(), (std::vector<juce::ChangeBroadcaster*>{&p->patchChanged, &p->bankChanged}));
    p->undo();
    EXPECT_EQ(htest::nameOf(p->getState().bank[9]), "E9");
    p->undo();
    EXPECT_EQ(p->getState().bankIndex, 0u);
    EXPECT_FALSE(p->canUndo());
    recorder.collect();

    // Voice mode: a push only when the value changes; the MIDI choice is cancelled either way.
    p->setPolyphonicMode(false); // already 0
    EXPECT_FALSE(p->canUndo());
    EXPECT_EQ(p->getMidiVoiceModeOverride(), 2);
    EXPECT_EQ(recorder.collect(), (std::vector<juce::ChangeBroadcaster*>{&p->voiceModeChanged}));
    p->setPolyphonicMode(true);
    EXPECT_EQ(p->getState().polyphonic, 1);
    EXPECT_TRUE(p->canUndo());
}

TEST(EditOperations, MovePatchInBankFollowsTheCurrentEntry)
{
    struct Case
    {
        uint64_t from, to, current, newCurrent;
    } cases[] = {{2, 7, 5, 4}, {7, 2, 7, 2}, {0, 9, 15, 15}, {9, 0, 3, 4}, {4, 4, 4, 4},
                 {2, 7, 2, 7}, {2, 7, 7, 6}, {7, 2, 2, 3}, {0, 199, 0, 199}, {3, 200, 3, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " with " << c.current);
        auto p = prig::makeProcessor();
        nameBank(*p);
        p->getState().bankIndex = c.current;
        htest::MessageRecorder recorder(*p);
        recorder.collect();

        p->movePatchInBank(c.from, c.to);
        const bool moves = c.from != c.to && c.from < 200 && c.to < 200;
        EXPECT_EQ(p->canUndo(), moves);
        EXPECT_EQ(p->getState().bankIndex, c.newCurrent);
        std::vector<juce::ChangeBroadcaster*> want;
        if (c.newCurrent != c.current)
            want.push_back(&p->patchChanged);
        if (moves)
            want.push_back(&p->bankChanged);
        EXPECT_EQ(recorder.collect(), want);

        // The bank's order: the old entry `from` at `to`, the others shifted towards `from`.
        std::vector<int> order(ORVANE_BANK_SIZE);
        for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
            order[i] = i;
        if (moves)
        {
            const int moved = int(c.from);
            order.erase(order.begin() + int(c.from));
            order.insert(order.begin() + int(c.to), moved);
        }
        for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
            ASSERT_EQ(htest::nameOf(p->getState().bank[i]), entryName(order[i])) << i;
        // The entry the current patch came from is the same entry as before.
        EXPECT_EQ(htest::nameOf(p->getState().bank[c.newCurrent]), entryName(int(c.current)));
    }
}

TEST(HostPrograms, NamesAndSelection)
{
    auto p = prig::makeProcessor();
    nameBank(*p);
    EXPECT_EQ(p->getNumPrograms(), 200);
    EXPECT_EQ(p->getProgramName(250), "");
    EXPECT_EQ(p->getProgramName(-1), "");
    EXPECT_EQ(p->getProgramName(12), "E12");
    htest::setName(p->getState().currentPatch, "Edited");
    EXPECT_EQ(p->getProgramName(0), "Edited"); // the current index reads the current patch

    htest::MessageRecorder recorder(*p);
    recorder.collect();
    struct Case
    {
        const char* newName; // UTF-8
        const char* stored;  // Latin-1 bytes
    } cases[] = {
        {"  ", "E3"},
        {"", "E3"},
        {" Lead ", " Lead "},
        {"Ambient~Pad<1>", "AmbientPad1"},
        {"Sixteen chars ok", "Sixteen chars ok"},
        {"Twenty characters ab", "Twenty character"},
        {"Deg\xC2\xB0 \xE2\x82\xAC", "Deg\xB0 "},
        {"~~~", "Deg\xB0 "},
    };
    for (const Case& c : cases)
    {
        p->changeProgramName(3, juce::String::fromUTF8(c.newName));
        EXPECT_EQ(htest::nameOf(p->getState().bank[3]), c.stored) << c.newName;
        EXPECT_EQ(p->getState().bank[3].name[16], 0);
    }
    EXPECT_EQ(p->getProgramName(3), juce::String::fromUTF8("Deg\xC2\xB0 "));
    EXPECT_FALSE(p->canUndo()); // renames push nothing
    const auto messages = recorder.collect();
    EXPECT_FALSE(messages.empty());
    for (auto* m : messages)
        EXPECT_EQ(m, &p->bankChanged);

    // Renaming the current entry renames the current patch too.
    p->changeProgramName(0, "Now");
    EXPECT_EQ(htest::nameOf(p->getState().currentPatch), "Now");
    p->changeProgramName(200, "Nothing");

    // Program changes: the current index and indices out of range do nothing.
    p->setCurrentProgram(0);
    p->setCurrentProgram(200);
    p->setCurrentProgram(-3);
    EXPECT_FALSE(p->canUndo());
    p->setCurrentProgram(42);
    EXPECT_EQ(p->getCurrentProgram(), 42);
    EXPECT_EQ(htest::nameOf(p->getState().currentPatch), "E42");
    EXPECT_TRUE(p->canUndo());
}

TEST(HostPrograms, BusLayouts)
{
    auto p = prig::makeProcessor();
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    } cases[] = {{Set::disabled(), Set::stereo(), true}, {Set::create5point1(), Set::mono(), true},
                 {Set::stereo(), Set::create5point1(), false}, {Set::stereo(), Set::disabled(), false}};
    for (const Case& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p->isBusesLayoutSupported(layout), c.ok);
    }
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add(Set::stereo());
    EXPECT_FALSE(p->isBusesLayoutSupported(noOutput));
}

TEST(HostPrograms, TheHostLearnsEveryNewPatchButNotItsOwnProgramChange)
{
    // After every program change - by the host, on its message thread or
    // another, by MIDI, by the editor - the host is told each parameter's new
    // value, so that values it writes back are the new patch's. JUCE's VST3
    // wrapper turns a program-changed notice into an edit of the host's
    // program parameter: the host's own program change must not come back.
    struct Recorder : juce::AudioProcessorListener
    {
        int programChanges = 0;
        std::map<int, float> values;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            values[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programChanges += details.programChanged ? 1 : 0;
        }
    } recorder;
    auto p = prig::makeProcessor();
    p->addListener(&recorder);
    p->prepareToPlay(48000.0, 480);
    htest::MessageRecorder messages(*p);
    // What the host was told is the patch of bank entry `index`, for every parameter.
    const auto toldPatch = [&](int index) {
        const metapatch_t& patch = p->getState().bank[index].image;
        int told = 0;
        for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
        {
            const OPEAudioParameter& parameter = *p->hostParameters[row];
            const metapatch_param_coords_t c = parameter.getCoordinates();
            const uint8_t byte = patch.bytes[size_t(metapatch_section_offsets[c.section]) +
                                             c.slot * metapatch_families[c.section].bytes_per_slot + c.param];
            const auto value = recorder.values.find(row);
            told += value != recorder.values.end() && value->second == parameter.normalise(byte) ? 1 : 0;
        }
        recorder.values.clear();
        return told;
    };

    p->setCurrentProgram(5);
    messages.collect();
    EXPECT_EQ(p->getCurrentProgram(), 5);
    EXPECT_EQ(recorder.programChanges, 0);
    EXPECT_EQ(toldPatch(5), ORVANE_HOST_PARAMETER_COUNT);
    std::thread([&] { p->setCurrentProgram(6); }).join(); // a host's own thread
    messages.collect();
    EXPECT_EQ(p->getCurrentProgram(), 6);
    EXPECT_EQ(recorder.programChanges, 0);
    EXPECT_EQ(toldPatch(6), ORVANE_HOST_PARAMETER_COUNT);

    // A program change by MIDI or by the editor is the host's news.
    prig::renderBlock(*p, 480, prig::message(juce::MidiMessage::programChange(1, 7)));
    messages.collect();
    EXPECT_EQ(p->getCurrentProgram(), 7);
    EXPECT_EQ(recorder.programChanges, 1);
    EXPECT_EQ(toldPatch(7), ORVANE_HOST_PARAMETER_COUNT);
    p->selectPatch(9);
    messages.collect();
    EXPECT_EQ(recorder.programChanges, 2);
    EXPECT_EQ(toldPatch(9), ORVANE_HOST_PARAMETER_COUNT);

    // So is an undo or redo that moves the bank index (the host would go on
    // showing the undone program), and none that leaves it.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int programChanges;
    } const steps[] = {
        { "undo of a selection", [&] { p->undo(); }, 1 },
        { "redo of a selection", [&] { p->redo(); }, 1 },
        { "undo of an edit", [&] { p->pushUndoSnapshot(); p->undo(); }, 0 },
    };
    for (const Step& step : steps)
    {
        const int before = recorder.programChanges;
        step.act();
        messages.collect();
        EXPECT_EQ(recorder.programChanges - before, step.programChanges) << step.what;
    }
    EXPECT_EQ(p->getCurrentProgram(), 9);
    p->removeListener(&recorder);
}

TEST(EditorServices, GuardedAccessAndSettings)
{
    auto p = prig::makeProcessor();
    p->prepareToPlay(48000.0, 48);
    prig::renderBlock(*p, 48);

    // One hold: an undo step and the edit it covers; operations that take the
    // guard themselves may be called inside it.
    {
        auto access = p->accessState();
        access.pushUndoSnapshot();
        access->masterVolume = 7;
        p->pushUndoSnapshot();
        p->setCurrentPatchData(access->bank[4]);
        EXPECT_EQ(access.undoRing().position, 3u);
    }
    p->undo();
    p->undo();
    EXPECT_EQ(p->accessState()->masterVolume, 7);
    p->undo();
    EXPECT_EQ(p->accessState()->masterVolume, 160);

    // A patch change asked for by the editor fades the sounding voice out,
    // then the engine takes the new patch.
    prig::renderEvents(*p, 4800, [](int) { return 48; }, { { 0, juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) } });
    for (const bool whileHeld : { true, false })
    {
        const metapatch_t before = p->getEngine().working_patch;
        {
            auto access = p->accessState();
            access->currentPatch = access->bank[whileHeld ? 3 : 5];
            if (whileHeld)
                access.requestPatchChange();
        }
        if (!whileHeld)
            p->requestPatchChange();
        prig::renderBlock(*p, 48);
        EXPECT_EQ(p->getEngine().change_pending, 1);
        EXPECT_EQ(std::memcmp(&p->getEngine().working_patch, &before, sizeof before), 0);
        for (int b = 0; b < 200 && p->getEngine().change_pending != 0; ++b)
            prig::renderBlock(*p, 48);
        EXPECT_EQ(p->getEngine().change_pending, 0);
        EXPECT_EQ(std::memcmp(&p->getEngine().working_patch, &p->accessState()->currentPatch.image, sizeof before), 0);
        prig::renderEvents(*p, 4800, [](int) { return 48; }, { { 0, juce::MidiMessage::noteOn(1, 62, juce::uint8(100)) } });
    }

    // The tuning in effect follows the patch and the global choice without audio.
    {
        auto access = p->accessState();
        std::memcpy(access->userTunings[2].name, "Slendro", 8);
        access->currentPatch.image.bytes[6] = 3; // user slot 2
    }
    p->updateTuningInEffect();
    EXPECT_EQ(p->getTuningInEffect(), 2u);
    EXPECT_EQ(p->getTuningNameInEffect(), "Slendro");
    {
        auto access = p->accessState();
        access->currentPatch.image.bytes[6] = 0;
        access->globalTuningIndex = 5;
    }
    p->updateTuningInEffect();
    EXPECT_EQ(p->getTuningInEffect(), 5u);
    EXPECT_EQ(p->getTuningNameInEffect(), "");
    p->accessState()->currentPatch.image.bytes[6] = 9;
    p->updateTuningInEffect();
    EXPECT_EQ(p->getTuningInEffect(), ORVANE_BUILT_IN_TUNING);

    // MIDI's MPE choice back to the setting; the monitored point reaches the engine.
    prig::renderBlock(*p, 48, prig::message(juce::MidiMessage::controllerEvent(1, 101, 0)));
    prig::renderBlock(*p, 48, prig::message(juce::MidiMessage::controllerEvent(1, 100, 6)));
    prig::renderBlock(*p, 48, prig::message(juce::MidiMessage::controllerEvent(1, 6, 1)));
    EXPECT_EQ(p->getMidiMpeOverride(), 1);
    prig::renderBlock(*p, 48);
    EXPECT_EQ(p->getEngine().mpe, 1);
    p->clearMidiMpeOverride();
    EXPECT_EQ(p->getMidiMpeOverride(), 2);
    prig::renderBlock(*p, 48);
    EXPECT_EQ(p->getEngine().mpe, 0);
    p->setMonitoredPoint(SYNTH_DSP_MONITOR_AUX);
    prig::renderBlock(*p, 48);
    EXPECT_EQ(p->getEngine().monitor_point, SYNTH_DSP_MONITOR_AUX);
}

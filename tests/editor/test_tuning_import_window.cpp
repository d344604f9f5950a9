// Tuning files into a user tuning slot through the window: the slot menu's
// chooser, cancelling it, a refused choice (its alert, no undo step, the slot
// untouched), and a Scala scale or a lone keyboard mapping filling the slot
// with one undo step.
#include "window_rig.h"

#include "files/editor_core_fixtures.h"

#include <cstring>

using wrig::choose;
using wrig::pump;
using wrig::stateOf;
using wrig::takeAlert;
using wrig::topAlert;
using wrig::undoPosition;

namespace
{
bool sameSlot(const OrvaneUserTuning& a, const OrvaneUserTuning& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A slot entry's pitch in semitones.
double pitchOf(const OrvaneUserTuning& slot, int note)
{
    return slot.semitones[note] + slot.fractions[note] / 16384.0;
}
} // namespace

class TuningImportWindow : public wrig::WindowTest
{
protected:
    juce::File file(const char* name, const char* text) const { return scratch.file(name, text, std::strlen(text)); }
    ScratchFolder scratch;
    wrig::MenuRecorder menus;
};

TEST_F(TuningImportWindow, TheSlotMenuOpensTheChooserAndOnlyAGoodImportChangesTheSlot)
{
    useOwnProcessor();
    OrvaneProcessorEditor& e = open();
    const OrvaneUserTuning before = stateOf(*processor).userTunings[3];
    const uint64_t start = undoPosition(*processor);

    // The slot menu's item opens the chooser for several files of the three kinds.
    e.tuningButton.onClick();
    ASSERT_TRUE(choose(menus.last(), { "TUN4", "Import SCL/KBM/both/SYX..." }));
    ASSERT_EQ(platform.choosers.size(), 1u);
    EXPECT_EQ(platform.choosers[0].request.title, "Import tuning (SCL/KBM/both/SYX)");
    EXPECT_EQ(platform.choosers[0].request.initialFile, juce::File());
    EXPECT_EQ(platform.choosers[0].request.patterns, "*.scl;*.kbm;*.syx");
    EXPECT_EQ(platform.choosers[0].request.flags, 1 | 4 | 16); // open, files, several at once
    EXPECT_FALSE(e.isEnabled());
    platform.answer(); // cancelled
    pump(20);
    EXPECT_TRUE(e.isEnabled());
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(undoPosition(*processor), start);

    // A refused choice: the alert, and nothing changed.
    const juce::File scale = file("wide.scl", "! wide.scl\nA quarter tone, then the octave\n 2\n!\n 50.0\n 2/1\n");
    const juce::File other = file("other.SCL", "! other.scl\nOther\n 1\n!\n 2/1\n");
    e.importTuning(3);
    platform.answer({ scale, other });
    EXPECT_EQ(takeAlert(), std::make_pair(juce::String("Import failed"),
                                          juce::String("Only one SCL file can be imported at a time.")));
    EXPECT_EQ(undoPosition(*processor), start);
    EXPECT_TRUE(sameSlot(stateOf(*processor).userTunings[3], before));

    // A scale with a text file beside it (ignored): degree 0 on note 60, one degree per key,
    // the file's name, one undo step.
    e.importTuning(3);
    platform.answer({ file("notes.txt", "not a tuning"), scale });
    pump(20);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(undoPosition(*processor), start + 1);
    const OrvaneUserTuning slot = stateOf(*processor).userTunings[3];
    EXPECT_STREQ(reinterpret_cast<const char*>(slot.name), "wide");
    EXPECT_NEAR(pitchOf(slot, 60), 60.0, 0.001);
    EXPECT_NEAR(pitchOf(slot, 61), 60.5, 0.001);
    EXPECT_NEAR(pitchOf(slot, 62), 72.0, 0.001);
    EXPECT_NEAR(pitchOf(slot, 59), 48.5, 0.001);
    e.tuningButton.onClick();
    EXPECT_NE(wrig::findSubMenu(menus.last().menu, { "TUN4 wide" }), nullptr);
    processor->undo();
    EXPECT_TRUE(sameSlot(stateOf(*processor).userTunings[3], before));
}

TEST_F(TuningImportWindow, ScalaImportOfALoneMappingOrOfNothingReadable)
{
    useOwnProcessor();
    OrvaneProcessorEditor& e = open();
    const uint64_t start = undoPosition(*processor);

    // Nothing readable: the alert, no undo step.
    e.importScalaTuning(5, file("empty.scl", ""), juce::File());
    EXPECT_EQ(takeAlert(), std::make_pair(juce::String("Import failed"),
                                          juce::String("No valid Scala tuning data found in the given files.")));
    EXPECT_EQ(undoPosition(*processor), start);

    // A lone mapping over equal temperament: note 60 an octave up, under the mapping's name.
    const juce::File mapping = file("octave-up.kbm", "! octave-up.kbm\n0\n0\n127\n60\n69\n880.0\n0\n");
    e.importScalaTuning(5, juce::File(), mapping);
    pump(20);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(undoPosition(*processor), start + 1);
    const OrvaneUserTuning slot = stateOf(*processor).userTunings[5];
    EXPECT_STREQ(reinterpret_cast<const char*>(slot.name), "octave-up");
    EXPECT_NEAR(pitchOf(slot, 69), 81.0, 0.001);
    EXPECT_NEAR(pitchOf(slot, 60), 72.0, 0.001);
}

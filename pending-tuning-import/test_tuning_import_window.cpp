// Tuning import through the window: the chooser it opens, cancelling, the
// alert of a failed import (no undo step, the slot untouched) and a Scala
// scale filling the slot with one undo step.
#include "window_rig.h"

using wrig::takeAlert;

class TuningImportWindow : public wrig::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A fresh directory name under the temp folder keeps each run's files apart; TearDown
        // removes it recursively.
        scratch = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("orvane-tuning-import", "", false);
        scratch.createDirectory();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        scratch.deleteRecursively();
    }
    juce::File file(const char* name, const char* text)
    {
        const juce::File f = scratch.getChildFile(name);
        f.replaceWithText(text);
        return f;
    }
    // Puts the editor on the desktop and lets pending events run, so the editor is shown before
    // the test drives it.
    OrvaneProcessorEditor& openShown()
    {
        OrvaneProcessorEditor& e = open();
        e.addToDesktop(0);
        e.setVisible(true);
        settle();
        return e;
    }
    // The undo ring's position moves by one per undo step, which the test uses to count steps.
    uint64_t undoPosition() const { return processor->getUndoRing().position; }
    juce::File scratch;
};

TEST_F(TuningImportWindow, TheChooserAsksForScalaAndDumpFilesAndOnlyAGoodImportChangesTheSlot)
{
    OrvaneProcessorEditor& e = openShown();
    const OrvaneUserTuning before = processor->getState().userTunings[3];

    e.importTuning(3);
    ASSERT_EQ(platform.choosers.size(), 1u);
    EXPECT_EQ(platform.choosers[0].request.title, "Import tuning (SCL/KBM/both/SYX)");
    EXPECT_EQ(platform.choosers[0].request.patterns, "*.scl;*.kbm;*.syx");
    // JUCE's openMode, canSelectFiles and canSelectMultipleItems flags.
    EXPECT_EQ(platform.choosers[0].request.flags, 1 | 4 | 16); // open, files, several at once
    const uint64_t start = undoPosition();
    // Answering with no files is a cancel; the pump lets any callback run before the test checks
    // that no alert appeared.
    platform.answer(); // cancelled
    wrig::pump(20);
    EXPECT_EQ(wrig::topAlert(), nullptr);

    // A two-degree scale: 50 cents, then the 2/1 octave.
    const juce::File scale = file("quarter.scl", "! quarter.scl\nQuarter tones\n 2\n!\n 50.0\n 2/1\n");
    const juce::File other = file("other.scl", "! other.scl\nOther\n 1\n!\n 2/1\n");
    e.importTuning(3);
    // Two SCL files at once must be refused before anything is written.
    platform.answer({ scale, other });
    EXPECT_EQ(takeAlert(), std::make_pair(juce::String("Import failed"),
                                          juce::String("Only one SCL file can be imported at a time.")));
    // No undo step and a byte-identical slot show that the failed import changed nothing.
    EXPECT_EQ(undoPosition(), start);
    EXPECT_EQ(std::memcmp(&processor->getState().userTunings[3], &before, sizeof before), 0);

    e.importTuning(3);
    platform.answer({ scale });
    wrig::pump(20);
    EXPECT_EQ(wrig::topAlert(), nullptr);
    EXPECT_EQ(undoPosition(), start + 1);
    const OrvaneUserTuning& slot = processor->getState().userTunings[3];
    EXPECT_STREQ(reinterpret_cast<const char*>(slot.name), "quarter");
    EXPECT_EQ(slot.semitones[60], 60); // degree 0 on note 60
    // 50 cents is half a semitone, so note 61 is stored as semitone 60 with fraction 8192.
    EXPECT_EQ(slot.semitones[61], 60); // then a quarter tone up
    EXPECT_EQ(slot.fractions[61], 8192);
}

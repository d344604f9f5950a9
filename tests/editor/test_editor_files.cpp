// Patches and banks in and out of the window: the choosers, every import and
// export outcome's alert, the undo steps, the clipboard, saving and renaming,
// the bank row dragged out, the files dropped on the window and the view, and
// what every import path (tuning import included) does with a pipe, a folder
// or a device in place of a file.
#include "window_rig.h"
#include "x11_pointer.h"

#include "files/editor_core_fixtures.h"

#include "editor/files/OPEBankFiles.h"
#include "editor/files/OPEPatchFiles.h"
#include "editor/files/OPEPatchTransfer.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "state/OrvanePatchNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <chrono>
#include <thread>

using wrig::pump;
using wrig::pumpUntil;
using wrig::takeAlert;
using wrig::topAlert;

namespace
{
constexpr int openFile = 5;  // openMode | canSelectFiles
constexpr int saveFile = 134; // saveMode | canSelectFiles | warnAboutOverwriting
// The waits below end on their event; the bound only allows for a slow machine
// (a sanitizer build runs the window many times slower).
constexpr int editorFilesEventWaitMs = 30000;

std::vector<uint8_t> bytesOf(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return { static_cast<const uint8_t*>(m.getData()), static_cast<const uint8_t*>(m.getData()) + m.getSize() };
}

// A named pipe that nothing writes to. Should a reader still wait on it `ms`
// after construction, its writing end is opened and closed again, so the
// reader wakes to an empty pipe instead of hanging the test; released() tells
// whether that was needed.
class UnwrittenPipe
{
public:
    UnwrittenPipe(const juce::File& path, int ms) : file(path)
    {
        made = ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
        watch = std::thread([this, ms] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!stop)
            {
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    // Succeeds only while a reader has the pipe open or waits in its open().
                    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        ::close(fd);
                        woken = true;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~UnwrittenPipe()
    {
        stop = true;
        watch.join();
        file.deleteFile();
    }
    bool wasMade() const noexcept { return made; }
    bool released() const noexcept { return woken; }

private:
    juce::File file;
    bool made = false;
    std::atomic<bool> stop { false }, woken { false };
    std::thread watch;
};

juce::File write(const juce::File& f, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        f.create(); // replaceWithData would remove it
    else
        f.replaceWithData(bytes.data(), bytes.size());
    return f;
}

// Counts the mouse movements during whose delivery a container's drag ended.
// The desktop's listeners hear a movement before a drag image does, and a
// listener the source had before the drag began hears it after the image: a
// drag that was live at the first and is gone at the second was ended by the
// image's own handler.
class DragEndWatch
{
public:
    DragEndWatch(juce::DragAndDropContainer& c, juce::Component& source) : container(c), source(&source)
    {
        juce::Desktop::getInstance().addGlobalMouseListener(&first);
        source.addMouseListener(&last, false);
    }
    ~DragEndWatch()
    {
        juce::Desktop::getInstance().removeGlobalMouseListener(&first);
        if (source != nullptr)
            source->removeMouseListener(&last);
    }

    int endedInsideDelivery = 0;

private:
    struct Ear : juce::MouseListener
    {
        Ear(DragEndWatch& w, bool isFirst) : watch(w), atStart(isFirst) {}
        void mouseDrag(const juce::MouseEvent&) override
        {
            const bool live = watch.container.isDragAndDropActive();
            if (atStart)
                watch.liveAtStart = live;
            else if (watch.liveAtStart && !live)
                ++watch.endedInsideDelivery;
        }
        DragEndWatch& watch;
        const bool atStart;
    };

    juce::DragAndDropContainer& container;
    juce::Component::SafePointer<juce::Component> source;
    bool liveAtStart = false;
    Ear first { *this, true }, last { *this, false };
};
} // namespace

class EditorFiles : public wrig::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        platform.dragOutFolder = scratch.file("drag-out");
    }

    // The window on the desktop (alerts need one), its first refreshes done.
    OrvaneProcessorEditor& openShown(OrvaneProcessorEditor::Wrapper wrapper = OrvaneProcessorEditor::Wrapper::plugIn)
    {
        OrvaneProcessorEditor& e = open(wrapper);
        e.addToDesktop(0);
        e.setVisible(true);
        settle();
        return e;
    }

    void change(const std::function<void(OrvaneStateBlock&)>& fn)
    {
        {
            OrvaneProcessor::StateAccess access(*processor);
            fn(access.state());
        }
        if (editor != nullptr)
            editor->getModel().refresh();
    }
    OrvaneStateBlock& state() { return processor->getState(); }
    uint64_t undoPosition() const { return processor->getUndoRing().position; }

    // A patch of the factory bank under another name.
    metapatch_record_t patchNamed(int entry, const char* name)
    {
        metapatch_record_t r = state().bank[entry];
        setRecordName(r, name);
        return r;
    }

    ScratchFolder scratch;
};

TEST_F(EditorFiles, ChoosersAskForTheirFilesOverTheOverlayAndCancellingChangesNothing)
{
    OrvaneProcessorEditor& e = openShown();
    change([&](OrvaneStateBlock& s) { setRecordName(s.currentPatch, "Chooser/Test"); });
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    struct Case
    {
        const char* what;
        void (OrvaneProcessorEditor::*command)();
        const char* title;
        const char* patterns;
        int flags;
        juce::File initial;
    } cases[] = {
        { "Import Patch", &OrvaneProcessorEditor::importToCurrentPatch, "Import patch",
          "*.orvanevesk-patch;*.orvanevesk-patch.syx;*.syx", openFile, {} },
        { "Export Patch", &OrvaneProcessorEditor::exportCurrentPatch, "Export patch", "*.orvanevesk-patch", saveFile,
          documents.getChildFile("ChooserTest.orvanevesk-patch") },
        { "Import Bank", &OrvaneProcessorEditor::importBank, "Import bank", "*.orvanevesk-bank", openFile, {} },
        { "Export Bank", &OrvaneProcessorEditor::exportBank, "Export bank", "*.orvanevesk-bank", saveFile, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint64_t undo = undoPosition();
        (e.*c.command)();
        ASSERT_EQ(platform.choosers.size(), 1u);
        const OPEFileChooserRequest& r = platform.choosers.back().request;
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.patterns, c.patterns);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.initialFile, c.initial);
        EXPECT_FALSE(e.isEnabled());
        EXPECT_TRUE(e.getModalOverlay().isOn());
        EXPECT_EQ(e.getOpenDialogCount(), 1);

        platform.answer({}); // cancelled
        EXPECT_TRUE(e.isEnabled());
        EXPECT_FALSE(e.getModalOverlay().isOn());
        EXPECT_EQ(e.getOpenDialogCount(), 0);
        pump(30);
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(undoPosition(), undo);
    }

    // A window closed while its chooser is open: the late answer acts on nothing.
    e.importBank();
    close();
    platform.answer({ scratch.file("late.orvanevesk-bank") });
    pump(30);
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(EditorFiles, EveryImportAndExportOutcomeShowsItsMessageAndOnlySuccessfulImportsTakeAnUndoStep)
{
    OrvaneProcessorEditor& e = openShown();
    change([](OrvaneStateBlock& s) { s.bankIndex = 3; s.currentPatch = s.bank[3]; });

    const metapatch_record_t imported = patchNamed(17, "Imported");
    auto bank = std::make_unique<OPEBank>();
    for (int i = 0; i < 200; ++i)
        (*bank)[static_cast<size_t>(i)] = patchNamed(199 - i, juce::String("Bank " + juce::String(i)).toRawUTF8());
    const std::vector<uint8_t> bankBytes = buildBankFile(*bank);

    const juce::File patchFile = write(scratch.file("in.orvanevesk-patch"), buildSysExPatchFile(imported));
    const juce::File emptyFile = write(scratch.file("empty.syx"), {});
    const juce::File bankFile = write(scratch.file("in.orvanevesk-bank"), bankBytes);
    const juce::File shortBank =
        write(scratch.file("short.orvanevesk-bank"), { bankBytes.begin(), bankBytes.begin() + 199 });
    const juce::File missing = scratch.file("missing.orvanevesk-patch");
    const juce::File noFolder = scratch.file("no/folder/out.orvanevesk-bank");
    const juce::File patchOut = scratch.file("out.orvanevesk-patch");
    const juce::File bankOut = scratch.file("out.orvanevesk-bank");
    const bool haveDevFull = juce::File("/dev/full").exists();

    using E = OrvaneProcessorEditor;
    struct Case
    {
        const char* what;
        void (E::*command)();
        juce::File answer;
        const char* title;
        juce::String message;
        int undoSteps;
    } cases[] = {
        { "patch imported", &E::importToCurrentPatch, patchFile, "", "", 1 },
        { "patch file missing", &E::importToCurrentPatch, missing, "Import failed", "Unable to read the file.", 0 },
        { "patch file empty", &E::importToCurrentPatch, emptyFile, "Import failed",
          "The file is not a valid patch file.", 0 },
        { "a bank is no patch", &E::importToCurrentPatch, shortBank, "Import failed",
          "The file is not a valid patch file.", 0 },
        { "patch exported", &E::exportCurrentPatch, patchOut, "", "", 0 },
        { "patch folder missing", &E::exportCurrentPatch, noFolder, "Export failed", "Unable to open the file.", 0 },
        { "bank imported", &E::importBank, bankFile, "", "", 1 },
        { "bank file missing", &E::importBank, missing, "Import failed", "Unable to read the file.", 0 },
        { "bank of 199 bytes", &E::importBank, shortBank, "Import failed", "This file is not a valid bank file.", 0 },
        { "a patch is no bank", &E::importBank, patchFile, "Import failed", "This file is not a valid bank file.", 0 },
        { "bank exported", &E::exportBank, bankOut, "", "", 0 },
        { "bank folder missing", &E::exportBank, noFolder, "Export failed", "Unable to open the file.", 0 },
        { "patch disk full", &E::exportCurrentPatch, haveDevFull ? juce::File("/dev/full") : juce::File(),
          haveDevFull ? "Export failed" : "", haveDevFull ? "Unable to write the file contents." : "", 0 },
        { "bank disk full", &E::exportBank, haveDevFull ? juce::File("/dev/full") : juce::File(),
          haveDevFull ? "Export failed" : "",
          haveDevFull ? "Unable to write the file contents (" + juce::String(bankBytes.size()) + " bytes)." : "", 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.answer == juce::File())
            continue;
        const uint64_t undo = undoPosition();
        auto before = std::make_unique<OrvaneStateBlock>(state());
        (e.*c.command)();
        platform.answer({ c.answer });
        if (*c.title != 0)
        {
            const auto [title, message] = takeAlert();
            EXPECT_EQ(title, c.title);
            EXPECT_EQ(message, c.message);
            // A failure changes nothing at all.
            EXPECT_EQ(std::memcmp(before.get(), &state(), sizeof(OrvaneStateBlock)), 0);
        }
        else
        {
            pump(30);
            EXPECT_EQ(topAlert(), nullptr);
        }
        EXPECT_EQ(undoPosition(), undo + uint64_t(c.undoSteps));
        EXPECT_TRUE(e.isEnabled());

        if (c.what == juce::String("patch imported"))
        {
            // The current patch and its bank entry took the file's patch.
            EXPECT_TRUE(samePatch(state().currentPatch, portableRoundTrip(imported)));
            EXPECT_TRUE(samePatch(state().bank[3], portableRoundTrip(imported)));
            EXPECT_EQ(state().bankIndex, 3u);
        }
        if (c.what == juce::String("patch exported"))
        {
            EXPECT_EQ(bytesOf(patchOut), buildSysExPatchFile(state().currentPatch));
        }
        if (c.what == juce::String("bank imported"))
        {
            EXPECT_EQ(state().bankIndex, 0u);
            EXPECT_EQ(recordNameOf(state().currentPatch), "Bank 0");
            EXPECT_EQ(recordNameOf(state().bank[199]), "Bank 199");
            EXPECT_TRUE(samePatch(state().bank[57], portableRoundTrip((*bank)[57])));
            ASSERT_TRUE(pumpUntil(
                [&] { return !e.getBankTimer().isTimerRunning() && e.getBankList().getListBox().isRowSelected(0); },
                editorFilesEventWaitMs));
        }
        if (c.what == juce::String("bank exported"))
        {
            auto stored = std::make_unique<OPEBank>();
            std::copy(std::begin(state().bank), std::end(state().bank), stored->begin());
            EXPECT_EQ(bytesOf(bankOut), buildBankFile(*stored));
        }
    }

    // One undo brings the bank from before the bank import back (the exports took none).
    processor->undo();
    EXPECT_EQ(state().bankIndex, 3u);
    EXPECT_TRUE(samePatch(state().bank[3], portableRoundTrip(imported)));
    EXPECT_NE(recordNameOf(state().bank[0]), "Bank 0");
}

TEST_F(EditorFiles, ClipboardSaveAndTheBankRowMenuTakeTheirUndoSteps)
{
    OrvaneProcessorEditor& e = openShown();
    change([](OrvaneStateBlock& s) { s.bankIndex = 4; s.currentPatch = s.bank[4]; });
    const metapatch_record_t stored = state().bank[4];

    // Copy: the clipboard holds the patch's text; nothing else changes.
    uint64_t undo = undoPosition();
    e.copyButton.onClick();
    EXPECT_EQ(platform.clipboard, patchToClipboardText(state().currentPatch));
    EXPECT_EQ(undoPosition(), undo);

    // Paste of a text that holds no patch: nothing changes.
    platform.clipboard = "no patch here";
    e.pasteButton.onClick();
    EXPECT_EQ(undoPosition(), undo);
    EXPECT_TRUE(samePatch(state().currentPatch, stored));

    // Paste of a patch: one undo step, the current patch only, the colour and the views follow.
    metapatch_record_t other = patchNamed(30, "Pasted");
    other.image.bytes[1] = 6; // blue
    platform.clipboard = patchToClipboardText(other);
    const int refreshes = e.fullRefreshCount;
    e.pasteButton.onClick();
    EXPECT_EQ(undoPosition(), ++undo);
    EXPECT_TRUE(samePatch(state().currentPatch, portableRoundTrip(other)));
    EXPECT_TRUE(samePatch(state().bank[4], stored));
    EXPECT_EQ(e.getModel().getPatch()->image.bytes[1], 6);
    EXPECT_EQ(e.findColour(OPELookAndFeel::accentColourId), juce::Colour(OPELookAndFeel::accentColours[0][6][0]));
    EXPECT_TRUE(e.undoButton.isEnabled());
    EXPECT_EQ(e.fullRefreshCount, refreshes); // refreshed at once, not through the patch timer
    EXPECT_TRUE(e.getBankTimer().isTimerRunning());

    // Save: the bank entry takes the pasted patch.
    e.saveButton.onClick();
    EXPECT_EQ(undoPosition(), ++undo);
    EXPECT_TRUE(samePatch(state().bank[4], state().currentPatch));
    EXPECT_EQ(recordNameOf(state().bank[4]), "Pasted");

    // The bank row's menu: its five items, and Reset (one undo step) gives the empty patch at once.
    std::vector<std::pair<int, juce::String>> items;
    std::function<void(int)> choose;
    opeSetMenuPresenter([&](juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void(int)> done) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            items.emplace_back(it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);
        choose = std::move(done);
    });
    e.bankShowPopupMenuForPatch(4, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &e, &e, {}, {}, {}, 1, false));
    opeSetMenuPresenter(nullptr);
    const std::vector<std::pair<int, juce::String>> expected {
        { 1, "Rename.." }, { 2, "Save" }, { 0, "-" }, { 3, "Reset" }, { 4, "Import.." }, { 5, "Export.." }
    };
    EXPECT_EQ(items, expected);
    ASSERT_TRUE(choose != nullptr);
    choose(3);
    EXPECT_EQ(undoPosition(), ++undo);
    EXPECT_EQ(recordNameOf(state().currentPatch), "(empty)");
    EXPECT_EQ(recordNameOf(state().bank[4]), "(empty)");
    processor->undo();
    EXPECT_EQ(recordNameOf(state().bank[4]), "Pasted");
}

TEST_F(EditorFiles, SaveNamesAnUnnamedPatchAfterItsSlotBeforeTheUndoStep)
{
    OrvaneProcessorEditor& e = openShown();
    struct Case
    {
        const char* name;
        int index;
        const char* saved;
    } cases[] = {
        { "(empty)", 4, "User5" },
        { "(random)", 199, "User200" },
        { "(empty) ", 0, "(empty) " }, // only the exact names
        { "Keep Me", 9, "Keep Me" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        change([&](OrvaneStateBlock& s) {
            s.bankIndex = uint64_t(c.index);
            s.currentPatch = s.bank[c.index];
            setRecordName(s.currentPatch, c.name);
        });
        const metapatch_record_t entryBefore = state().bank[c.index];
        const uint64_t undo = undoPosition();
        e.saveCurrentPatch();
        EXPECT_EQ(undoPosition(), undo + 1);
        EXPECT_EQ(recordNameOf(state().bank[c.index]), c.saved);
        EXPECT_EQ(recordNameOf(state().currentPatch), c.saved);
        // Undo brings the entry back; the current patch keeps the name it was given.
        processor->undo();
        EXPECT_TRUE(samePatch(state().bank[c.index], entryBefore));
        EXPECT_EQ(recordNameOf(state().currentPatch), c.saved);
    }
}

TEST_F(EditorFiles, RenameTakesTwoToSixteenNameCharacters)
{
    OrvaneProcessorEditor& e = openShown();
    change([](OrvaneStateBlock& s) {
        s.bankIndex = 11;
        s.currentPatch = s.bank[11];
        setRecordName(s.currentPatch, "Old Name");
    });
    struct Case
    {
        const char* what;
        juce::String typed;
        int result;
        juce::String name; // afterwards
        int undoSteps;
    } cases[] = {
        { "cancelled", "New Name", 0, "Old Name", 0 },
        { "one character", "X", 1, "Old Name", 0 },
        { "nothing", "", 1, "Old Name", 0 },
        { "two characters", "Ab", 1, "Ab", 1 },
        { "sixteen", "Sixteen chars ok", 1, "Sixteen chars ok", 1 },
        { "more than sixteen", "Seventeen chars!!", 1, "Seventeen chars!", 1 },
        { "characters outside the set", juce::String::fromUTF8("Bad~^<T\xC3\xA9xt>"), 1, "BadTxt", 1 },
        { "degree sign", juce::String::fromUTF8("90\xC2\xB0 Phase"), 1, juce::String::fromUTF8("90\xC2\xB0 Phase"), 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String before = orvaneNameFromBytes(state().currentPatch.name, 16);
        const uint64_t undo = undoPosition();
        e.renameCurrentPatch();
        OPEAlertWindow* dialog = topAlert();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "Rename Patch #12");
        EXPECT_EQ(dialog->getNumButtons(), 2);
        juce::TextEditor* field = dialog->getTextEditor("name");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), before);
        EXPECT_FALSE(e.isEnabled());
        pump(20);
        EXPECT_EQ(field->getHeight(), 24);
        EXPECT_TRUE(field->hasKeyboardFocus(false));
        // Typed text goes through the field's rules.
        field->selectAll();
        field->insertTextAtCaret(c.typed);
        const juce::String stored = orvaneNameFromBytes(state().bank[11].name, 16);
        dialog->exitModalState(c.result);
        ASSERT_TRUE(pumpUntil([&] { return topAlert() == nullptr && e.isEnabled(); }, editorFilesEventWaitMs));
        EXPECT_EQ(orvaneNameFromBytes(state().currentPatch.name, 16), c.name);
        // A new name goes into the bank entry at once.
        EXPECT_EQ(orvaneNameFromBytes(state().bank[11].name, 16), c.undoSteps == 1 ? c.name : stored);
        EXPECT_EQ(undoPosition(), undo + uint64_t(c.undoSteps));
    }
    // The dialog's buttons.
    e.renameCurrentPatch();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(wrig::buttonTexts(*topAlert()), juce::StringArray({ "Rename", "Cancel" }));
    topAlert()->inputAttemptWhenModal(); // a click outside cancels
    ASSERT_TRUE(pumpUntil([] { return topAlert() == nullptr; }, editorFilesEventWaitMs));
}

TEST_F(EditorFiles, TheCurrentRowDragsOutAsAPatchFileInThePrivateFolder)
{
    OrvaneProcessorEditor& e = openShown();
    change([](OrvaneStateBlock& s) {
        s.bankIndex = 6;
        s.currentPatch = s.bank[6];
        setRecordName(s.currentPatch, "Bass/Low");
    });
    OPEBankComponent& list = e.getBankList();
    // Another row gives no file.
    EXPECT_EQ(list.patchFileForDragOut({ juce::var(5), nullptr, {} }), juce::String());
    EXPECT_FALSE(platform.dragOutFolder.exists());

    const juce::File file(list.patchFileForDragOut({ juce::var(6), nullptr, {} }));
    EXPECT_EQ(file, platform.dragOutFolder.getChildFile("007-BassLow.orvanevesk-patch"));
    EXPECT_EQ(bytesOf(file), buildSysExPatchFile(state().currentPatch)); // the edited patch, not the stored one
    struct stat st;
    ASSERT_EQ(::stat(platform.dragOutFolder.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // No folder to be had: the drag carries no file.
    platform.dragOutFolder = juce::File();
    EXPECT_EQ(list.patchFileForDragOut({ juce::var(6), nullptr, {} }), juce::String());
}

// The current row dragged with the real pointer: dropped inside the list it
// moves; taken out of the window it becomes the desktop's drag of its patch
// file, and the drag image inside the window is ended from outside its own
// mouse handler (JUCE's own hand-over deletes it inside that handler and then
// calls it: a call on a freed object).
TEST_F(EditorFiles, TheCurrentRowDraggedWithThePointerMovesOrLeavesAsAFile)
{
    OrvaneProcessorEditor& e = openShown();
    OPEBankComponent& list = e.getBankList();
    OPEBankComponent::BankListBox& box = list.getListBox();
    X11Pointer pointer;
    if (!pointer.ready())
        GTEST_SKIP() << "no XTest extension or library";
    const juce::Rectangle<int> window = e.getScreenBounds();
    const juce::Rectangle<int> screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    const juce::Point<int> outside = window.getRight() + 40 < screen.getRight()
                                         ? juce::Point<int>(window.getRight() + 30, window.getY() + 60)
                                         : juce::Point<int>(window.getX() + 60, window.getBottom() + 30);
    ASSERT_TRUE(screen.contains(outside) && !window.contains(outside));

    struct Case
    {
        const char* what;
        bool leaveTheWindow;
    } cases[] = { { "dropped four rows down", false }, { "taken out of the window", true } };
    for (const Case& c : cases)
    {
        change([](OrvaneStateBlock& s) {
            s.bankIndex = 2;
            s.currentPatch = s.bank[2];
        });
        settle();
        const std::vector<uint8_t> bankBefore(reinterpret_cast<const uint8_t*>(state().bank),
                                              reinterpret_cast<const uint8_t*>(state().bank) + sizeof(state().bank));
        // The list box's own row component under the row (the list makes no custom ones).
        const juce::Rectangle<int> rowArea = box.getRowPosition(2, true);
        juce::Component* row = box.getComponentAt(rowArea.getCentre());
        ASSERT_TRUE(row != nullptr && row != &box) << c.what;
        const juce::Point<int> start = box.localPointToGlobal(rowArea.getCentre());
        const int rowHeight = rowArea.getHeight();

        DragEndWatch watch(list, *row);
        pointer.moveTo(start);
        pump(100);
        pointer.press(true);
        pump(100);
        for (int step = 1; step <= 4; ++step)
        {
            pointer.moveTo(start.translated(0, step * rowHeight));
            pump(60);
        }
        EXPECT_TRUE(list.isDragAndDropActive()) << c.what;
        if (c.leaveTheWindow)
        {
            pointer.moveTo(outside);
            pump(200);
            // JUCE asks about files on a pointer move once the pointer has stayed away from every
            // target for 0.7 s. The hand keeps moving a pixel at a time, as a user's does, until it
            // has asked: on a loaded machine the first moves may all arrive before the 0.7 s are up.
            pump(800);
            juce::uint32 lastMove = 0;
            int nudge = 0;
            EXPECT_TRUE(pumpUntil(
                [&] {
                    if (!list.isDragAndDropActive())
                        return true;
                    if (juce::Time::getMillisecondCounter() - lastMove >= 100)
                    {
                        pointer.moveTo(outside.translated(5 + (++nudge & 1), 5));
                        lastMove = juce::Time::getMillisecondCounter();
                    }
                    return false;
                },
                editorFilesEventWaitMs))
                << c.what;
            EXPECT_EQ(list.getDropRow(), -1) << c.what;
            // The desktop's drag has begun from the window, the button still held.
            EXPECT_EQ(pointer.dragSelectionOwner(), reinterpret_cast<uintptr_t>(e.getPeer()->getNativeHandle())) << c.what;
            EXPECT_EQ(platform.dragOutFolder.findChildFiles(juce::File::findFiles, false, "003-*.orvanevesk-patch").size(), 1)
                << c.what;
        }
        pointer.press(false);
        pump(300);
        EXPECT_EQ(watch.endedInsideDelivery, 0) << c.what;
        EXPECT_TRUE(pumpUntil([&] { return !list.isDragAndDropActive(); }, editorFilesEventWaitMs)) << c.what;
        const std::vector<uint8_t> bankAfter(reinterpret_cast<const uint8_t*>(state().bank),
                                             reinterpret_cast<const uint8_t*>(state().bank) + sizeof(state().bank));
        if (c.leaveTheWindow)
            EXPECT_EQ(bankAfter, bankBefore) << c.what << ": the row that left moved nothing";
        else
            EXPECT_EQ(state().bankIndex, 6) << c.what; // the insert position under the pointer is 7
    }
}

// The desktop's folder for dragged-out patch files: the session's runtime
// folder, else the user's cache folder, never a folder every user shares.
TEST(DragOutFolder, IsTheSessionsRuntimeFolderElseTheUsersCache)
{
    ScratchFolder scratch;
    const juce::File runtime = scratch.file("runtime"), cache = scratch.file("cache"), home = scratch.file("home");
    for (const juce::File& f : { runtime, cache, home })
        ASSERT_TRUE(f.createDirectory());
    const char* names[] = { "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME" };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) != nullptr ? std::optional<std::string>(std::getenv(name)) : std::nullopt);

    const juce::String missing = scratch.file("gone").getFullPathName();
    struct Case
    {
        const char* what;
        juce::String runtimeDir, cacheHome; // empty: unset
        juce::File expected;
    } cases[] = {
        { "a runtime folder", runtime.getFullPathName(), cache.getFullPathName(), runtime },
        { "no runtime folder", "", cache.getFullPathName(), cache },
        { "a runtime folder that does not exist", missing, cache.getFullPathName(), cache },
        { "a relative runtime folder, no cache folder", "runtime", "", home.getChildFile(".cache") },
    };
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String* values[] = { &c.runtimeDir, &c.cacheHome };
        for (int i = 0; i < 2; ++i)
        {
            if (values[i]->isEmpty())
                ::unsetenv(names[i]);
            else
                ::setenv(names[i], values[i]->toRawUTF8(), 1);
        }
        OPEPlatform desktop;
        EXPECT_EQ(desktop.getDragOutFolder(), c.expected.getChildFile("orvanev-drag-out"));
    }
    for (size_t i = 0; i < saved.size(); ++i)
    {
        if (saved[i].has_value())
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

TEST_F(EditorFiles, ABankFileDroppedOnTheWindowReplacesTheBank)
{
    OrvaneProcessorEditor& e = openShown();
    auto bank = std::make_unique<OPEBank>();
    for (int i = 0; i < 200; ++i)
        (*bank)[static_cast<size_t>(i)] = patchNamed(i, "Dropped");
    const juce::File good = write(scratch.file("d.orvanevesk-bank"), buildBankFile(*bank));
    const juce::File bad = write(scratch.file("bad.ORVANEVESK-BANK"), { 'b', 2, 0, 0 });
    const juce::String g = good.getFullPathName(), b = bad.getFullPathName();

    struct Interest
    {
        const char* what;
        juce::StringArray files;
        bool window, view;
    } interests[] = {
        { "one bank file", { g }, true, false },
        { "capital letters", { b }, true, false },
        { "two bank files", { g, g }, false, false },
        { "a patch file", { "/x/p.orvanevesk-patch" }, false, true },
        { "a SysEx file", { "/x/p.SYX" }, false, true },
        { "a patch and a bank", { "/x/p.syx", g }, false, false },
        { "a text file", { "/x/p.txt" }, false, false },
    };
    auto* view = dynamic_cast<juce::FileDragAndDropTarget*>(&e.getViewContainer());
    ASSERT_NE(view, nullptr);
    for (const Interest& c : interests)
    {
        EXPECT_EQ(e.isInterestedInFileDrag(c.files), c.window) << c.what;
        EXPECT_EQ(view->isInterestedInFileDrag(c.files), c.view) << c.what;
    }

    // Over the window and out again: the hint comes and goes, nothing else.
    const uint64_t undo = undoPosition();
    e.fileDragEnter({ g }, 10, 10);
    EXPECT_TRUE(e.getModalOverlay().isOn());
    EXPECT_EQ(e.getModalOverlay().title, "Import bank");
    EXPECT_EQ(e.getModalOverlay().message, "Release the mouse button to replace the current bank");
    e.fileDragExit({ g });
    EXPECT_FALSE(e.getModalOverlay().isOn());
    EXPECT_EQ(undoPosition(), undo);

    // A dialog open: the window is disabled and refuses the drag.
    e.renameCurrentPatch();
    EXPECT_FALSE(e.isInterestedInFileDrag({ g }));
    EXPECT_FALSE(view->isInterestedInFileDrag({ "/x/p.syx" }));
    topAlert()->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return e.isEnabled(); }, editorFilesEventWaitMs));

    // A bad bank file: its alert, the bank untouched.
    e.fileDragEnter({ b }, 10, 10);
    e.filesDropped({ b }, 10, 10);
    EXPECT_FALSE(e.getModalOverlay().isOn());
    const auto [title, message] = takeAlert();
    EXPECT_EQ(title, "Import failed");
    EXPECT_EQ(message, "This file is not a valid bank file.");
    EXPECT_EQ(undoPosition(), undo);

    e.fileDragEnter({ g }, 10, 10);
    e.filesDropped({ g }, 10, 10);
    EXPECT_FALSE(e.getModalOverlay().isOn());
    EXPECT_EQ(undoPosition(), undo + 1);
    EXPECT_EQ(recordNameOf(state().bank[123]), "Dropped");
    EXPECT_EQ(state().bankIndex, 0u);
}

TEST_F(EditorFiles, APatchFileDroppedOnThePatchViewBecomesTheCurrentPatch)
{
    OrvaneProcessorEditor& e = openShown();
    change([](OrvaneStateBlock& s) { s.bankIndex = 8; s.currentPatch = s.bank[8]; });
    auto& view = dynamic_cast<juce::FileDragAndDropTarget&>(e.getViewContainer());
    const metapatch_record_t dropped = patchNamed(40, "Dropped Patch");
    // The window's first refresh done, so the one counted below is the drop's.
    const auto refreshedAfter = [&](int before) {
        return pumpUntil([&] { return e.fullRefreshCount > before && !e.getPatchTimer().isTimerRunning(); },
                         editorFilesEventWaitMs);
    };
    ASSERT_TRUE(refreshedAfter(0));
    const juce::String path =
        write(scratch.file("x.orvanevesk-patch.syx"), buildSysExPatchFile(dropped)).getFullPathName();

    view.fileDragEnter({ path }, 5, 5);
    EXPECT_TRUE(e.getViewDropOverlay().isOn());
    EXPECT_EQ(e.getViewDropOverlay().title, "Import patch");
    EXPECT_EQ(e.getViewDropOverlay().message, "Release the mouse button to import the dragged patch");
    EXPECT_FALSE(e.getModalOverlay().isOn()); // the view's own overlay, not the window's
    view.fileDragExit({ path });
    EXPECT_FALSE(e.getViewDropOverlay().isOn());

    const uint64_t undo = undoPosition();
    const int refreshes = e.fullRefreshCount;
    view.fileDragEnter({ path }, 5, 5);
    view.filesDropped({ path }, 5, 5);
    EXPECT_FALSE(e.getViewDropOverlay().isOn());
    EXPECT_EQ(undoPosition(), undo + 1);
    EXPECT_TRUE(samePatch(state().currentPatch, portableRoundTrip(dropped)));
    EXPECT_TRUE(samePatch(state().bank[8], portableRoundTrip(dropped)));
    // The processor's patch-replaced notification brings the full refresh.
    ASSERT_TRUE(refreshedAfter(refreshes));
}

TEST_F(EditorFiles, APipeAFolderOrADeviceChosenOrDroppedAsAFileIsRefusedAtOnceInEveryImportPath)
{
    OrvaneProcessorEditor& e = openShown();
    auto& view = dynamic_cast<juce::FileDragAndDropTarget&>(e.getViewContainer());
    const juce::String unreadable = "Unable to read the file.";

    // Every path that reads a file the user names, with the extension it asks for.
    using Import = std::function<void(const juce::File&)>;
    const auto choose = [&](void (OrvaneProcessorEditor::*command)()) {
        return Import([&e, this, command](const juce::File& f) {
            (e.*command)();
            platform.answer({ f });
        });
    };
    const auto chooseTuning = [&](const juce::File& f) {
        e.importTuning(3);
        platform.answer({ f });
    };
    struct Path
    {
        const char* what;
        const char* extension;
        Import import;
        juce::String message;
    } paths[] = {
        { "Import Patch", ".orvanevesk-patch", choose(&OrvaneProcessorEditor::importToCurrentPatch), unreadable },
        { "Import Bank", ".orvanevesk-bank", choose(&OrvaneProcessorEditor::importBank), unreadable },
        { "a patch dropped on the view", ".syx",
          [&](const juce::File& f) { view.filesDropped({ f.getFullPathName() }, 5, 5); }, unreadable },
        { "a bank dropped on the window", ".orvanevesk-bank",
          [&](const juce::File& f) { e.filesDropped({ f.getFullPathName() }, 10, 10); }, unreadable },
        { "a tuning dump", ".syx", chooseTuning, unreadable },
        // An unreadable scale counts as no scale at all.
        { "a Scala scale", ".scl", chooseTuning, "No valid Scala tuning data found in the given files." },
    };
    enum Kind
    {
        pipe,
        folder,
        device
    };
    for (const Path& path : paths)
        for (Kind kind : { pipe, folder, device })
        {
            const char* kindName[] = { "pipe", "folder", "device" };
            SCOPED_TRACE(juce::String(path.what) + ", a " + kindName[kind]);
            const juce::File f = scratch.file(juce::String("chosen-") + kindName[kind] + path.extension);
            std::unique_ptr<UnwrittenPipe> unwritten;
            if (kind == pipe)
            {
                unwritten = std::make_unique<UnwrittenPipe>(f, 3000);
                ASSERT_TRUE(unwritten->wasMade());
            }
            else if (kind == folder)
            {
                ASSERT_TRUE(f.createDirectory());
            }
            else
            {
                ASSERT_EQ(::symlink("/dev/null", f.getFullPathName().toRawUTF8()), 0); // a character device
            }

            const uint64_t undo = undoPosition();
            auto before = std::make_unique<OrvaneStateBlock>(state());
            path.import(f);
            const auto [title, message] = takeAlert();
            EXPECT_EQ(title, "Import failed");
            EXPECT_EQ(message, path.message);
            EXPECT_FALSE(unwritten != nullptr && unwritten->released()) << "the import waited on the pipe";
            EXPECT_EQ(undoPosition(), undo);
            EXPECT_EQ(std::memcmp(before.get(), &state(), sizeof(OrvaneStateBlock)), 0);
            EXPECT_TRUE(e.isEnabled());
            unwritten.reset();
            f.deleteRecursively();
        }
}

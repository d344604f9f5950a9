// The editor window of one OrvaneProcessor: menu bar, toolbar, bank list,
// signal strip and scopes, the patch views, the status bar and, in the
// standalone program, the on-screen keyboard.
//
// The window composes OPEEditorModel (the patch copy, edits, undo grouping,
// module clipboard, host reports and live values, all without display) and
// adds the components, their layout, the six timers and the dialogs.
//
// Lifetime: every posted call, modal callback and menu result holds the
// window through a juce::Component::SafePointer, and the destructor dismisses
// the window's own dialogs and file choosers first, so nothing that was
// pending when the window closed acts afterwards.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_opengl/juce_opengl.h>

#include "editor/ModalOverlay.h"
#include "editor/OPEAlertWindow.h"
#include "editor/OPEEditor.h"
#include "editor/OPEEditorModel.h"
#include "editor/controls/OPELookAndFeel.h"
#include "editor/OPEPlatform.h"
#include "editor/files/OPEFileAccess.h"
#include "editor/OPEShared.h"
#include "editor/controls/OPEAdvancedViewComponent.h"
#include "editor/controls/OPEBankComponent.h"
#include "editor/controls/OPEScopeComponent.h"
#include "editor/controls/OPESignalComponent.h"
#include "editor/controls/OPESimpleViewComponent.h"
#include "editor/controls/OPESmallWidgets.h"
#include "editor/controls/OPEStatusBarComponent.h"
#include "editor/controls/OPETimer.h"
#include "editor/controls/OPEToolbarButton.h"
#include "editor/tuning/OPETuningDefinition.h"

#include <functional>
#include <memory>
#include <vector>

class OrvaneProcessor;
struct OPETuningImport;

class OrvaneProcessorEditor : public juce::AudioProcessorEditor,
                              public OPEShared,
                              public juce::ApplicationCommandTarget,
                              public juce::MenuBarModel,
                              public OPEEditor,
                              public OPEBankComponentDelegate,
                              public juce::ChangeListener,
                              public juce::FileDragAndDropTarget
{
public:
    enum class Wrapper
    {
        plugIn,
        standalone,
    };

    // The standalone program's window when JUCE runs as the standalone application.
    explicit OrvaneProcessorEditor(OrvaneProcessor& processor);
    OrvaneProcessorEditor(OrvaneProcessor& processor, Wrapper wrapper);
    ~OrvaneProcessorEditor() override;

    // --- juce::Component ----------------------------------------------------------------------------
    void lookAndFeelChanged() override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // --- juce::ApplicationCommandTarget ------------------------------------------------------------
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID command, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override;

    // --- juce::MenuBarModel -------------------------------------------------------------------------
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    // --- juce::ChangeListener -----------------------------------------------------------------------
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // --- OPEShared ---------------------------------------------------------------------------------------
    juce::PropertiesFile* getUserSettings() override;
    juce::ApplicationCommandManager& getCommandManager() override;
    juce::MenuBarModel* getMenuBarModel() override;
    void applyAppearance() override;
    void setAccentColour(int accent) override;

    // --- OPEEditor --------------------------------------------------------------------------------------
    void showHelp(const juce::String& title, const juce::String& text) override;
    void clearHelp() override;
    metapatch_record_t* getPatch() override;
    int getCurrentPatchIndex() override;
    void setSelection(metapatch_module_coords_t module) override;
    void applyEdit(uint8_t kind, uint64_t argument) override;
    void setGestureInProgress(bool inProgress) override;
    void copyModule(metapatch_module_coords_t module) override;
    bool pasteModule(metapatch_module_coords_t module) override;
    bool canCopyModule(metapatch_module_coords_t module) override;
    bool canPasteModule(metapatch_module_coords_t module) override;
    void setMonitoredModule(int point) override;
    bool addMidiMappingItems(juce::PopupMenu& menu, uint8_t valueSource, bool withHeader,
                             const juce::String& headerTemplate) override;
    void setSimpleMatrixAlternate(bool alternate) override;
    bool isSimpleMatrixAlternate() override;

    // --- OPEBankComponentDelegate -----------------------------------------------------------------
    metapatch_name_t patchName(int index) override;
    void selectPatch(int index) override;
    int currentPatchIndex() override;
    void bankShowPopupMenuForPatch(int row, const juce::MouseEvent& event) override;
    void movePatch(int from, int to) override;
    juce::String exportPatchForDrag() override;

    // --- OPEEditor: host gestures -----------------------------------------------------------------------
    void beginParameterGesture(metapatch_param_coords_t coords) override;
    void parameterValueChanged(metapatch_param_coords_t coords, uint8_t value) override;
    void endParameterGesture(metapatch_param_coords_t coords) override;

    // --- juce::FileDragAndDropTarget ----------------------------------------------------------------
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // --- the window's own operations ---------------------------------------------------------------
    // Applies "UseSoftwareRenderer": the software renderer, or a fresh OpenGL
    // context. Before the window's first frame the context waits for that frame
    // (see attachOpenGLAfterFirstFrame).
    void updateRenderer();
    // Places every child; the resize timer calls it 100 ms after the last size change.
    void layoutComponents();
    // Refreshes what the change map marks (views, signal strip, toolbar, cost
    // meter) and reports the changed host parameters.
    void refreshPatchDisplay(const metapatch_change_map_t& changes);

    void pushUndoStep();
    void updateHistoryButtons();
    void updateToolbarButtons();
    void updateTempoButton();
    void updateModeButton();
    void updateTuningButton();
    // The user tuning slot in effect (8: the built-in table): the engine's while
    // audio runs, else the one the current patch and the global tuning select.
    uint64_t tuningSlotInEffect();
    // A user slot's name as the state holds it; empty for the built-in table.
    juce::String tuningSlotName(uint64_t slot) const;
    void updateMonitorButton();
    // The view switch: the view button, the shown view, its full refresh and the layout.
    void updateModeButtons();
    // The view switch, when the shown view is not the one the processor's view
    // byte names (an undo, a redo or a restored state wrote the byte).
    void showStoredView();
    void applyFeedbackSpeed();
    void updateFeedbackDisplays();
    void updateSelection();

    // Shows a toolbar menu below its button; the result handler (when given)
    // receives the chosen id, 0 when dismissed. The menu acts only while the
    // window lives.
    void showToolbarPopupMenu(juce::PopupMenu menu, OPEToolbarButton& button);
    void showToolbarPopupMenu(juce::PopupMenu menu, OPEToolbarButton& button, std::function<void(int)> onResult);

    // Every dialog of the window goes through these: the window is disabled
    // and shown blurred under it until it closes. The window owns the dialog.
    void showModalAboveOverlay(OPEAlertWindow* window, std::function<void(OPEAlertWindow&, int)> onResult);
    // Posts an alert with one "OK" button; returns at once.
    void showModalAboveOverlay(const juce::String& title, const juce::String& message);
    // A file chooser (through the platform); onDone receives the chosen files,
    // none when the chooser was cancelled.
    void showModalAboveOverlay(const OPEFileChooserRequest& request,
                               std::function<void(const juce::Array<juce::File>&)> onDone,
                               juce::FilePreviewComponent* preview = nullptr);

    // The standalone program's audio/MIDI settings dialog above the overlay;
    // true when the dialog opened.
    bool openSettings();

    // --- commands (OrvaneEditorCommands.cpp) --------------------------------------------------------
    // The command ids: JUCE's standard copy, paste, undo and redo, and the window's own.
    enum CommandId : juce::CommandID
    {
        copyModuleCommand = juce::StandardApplicationCommandIDs::copy,   // 0x1004
        pasteModuleCommand = juce::StandardApplicationCommandIDs::paste, // 0x1005
        undoCommand = juce::StandardApplicationCommandIDs::undo,         // 0x1008
        redoCommand = juce::StandardApplicationCommandIDs::redo,         // 0x1009
        importBankCommand = 0x2000,
        exportBankCommand = 0x2001,
        resetBankCommand = 0x2002,
        resetBankToFactoryCommand = 0x2003,
        importPatchCommand = 0x2004,
        exportPatchCommand = 0x2005,
        closeWindowCommand = 0x2006,
        softwareRenderingCommand = 0x2007,
        freezeFeedbackCommand = 0x2008,
        realTimeFeedbackCommand = 0x2009,
        slowFeedbackCommand = 0x200a,
        disableFeedbackCommand = 0x200b,
        lightAppearanceCommand = 0x200d,
        darkAppearanceCommand = 0x200e,
        nextPatchCommand = 0x2011,
        previousPatchCommand = 0x2012,
        renamePatchCommand = 0x2013,
        copyPatchCommand = 0x2014,
        pastePatchCommand = 0x2015,
        savePatchCommand = 0x2016,
        autofillMatrixCommand = 0x2017,
        randomizePatchCommand = 0x2018,
        resetPatchCommand = 0x2019,
        compactifyPatchCommand = 0x201a,
        unmapMatrixCommand = 0x201b,
        audioSettingsCommand = 0x201c,
        aboutCommand = 0x201d,
        manualCommand = 0x201e,
        matrixViewCommand = 0x201f,
        editorViewCommand = 0x2020,
        scale100Command = 0x2022,
        scale110Command = 0x2023,
        scale120Command = 0x2024,
        scale130Command = 0x2025,
        scale150Command = 0x2026,
    };

    // One row of the command table; findCommandRow gives null for ids not in it.
    struct CommandRow;
    static const CommandRow* findCommandRow(juce::CommandID id) noexcept;

    // --- bank and patch commands (OrvaneEditorPatchCommands.cpp) -----------------------------------
    // Each is one undo step, taken before any change.
    void resetBank();
    void resetBankToFactory();
    void compactifyPatch();
    void unmapMatrix();
    void randomizePatch();
    void autofillMatrix();
    void resetPatch();
    // Opens the user manual in the desktop's browser (through the platform).
    void showManual();

    // --- patch and bank files, the clipboard, the patch's name and bank slot ------------------------
    // "Import Patch...": a patch file chosen, then importPatchFile.
    void importToCurrentPatch();
    // "Export Patch...": the current patch written as a SysEx patch file.
    void exportCurrentPatch();
    // Reads a patch file and makes its patch the current one (one undo step),
    // or shows why not.
    void importPatchFile(const juce::String& path);
    // "Import Bank..." and "Export Bank...".
    void importBank();
    void exportBank();
    // Reads a bank file and makes it the bank, entry 0 current (one undo
    // step), or shows why not.
    void importBankFile(const juce::String& path);
    void copyPatchToClipboard();
    void pastePatchFromClipboard();
    void saveCurrentPatch();
    void renameCurrentPatch();

    // "About Orvane V": the logos, the version text, "OK" and "Copy Diagnostics
    // Info", which puts the diagnostics report on the clipboard.
    void showAboutDialog();

    // --- user-interface settings: stored, then applied ------------------------------------------------
    // "100%" .. "150%": 1.0, 1.1, 1.2, 1.3, 1.5. The only writer of "ScaleFactor".
    // (Not named setScaleFactor: that is JUCE's virtual, through which a plug-in
    // host hands over its content scale, which the editor takes as JUCE's own
    // per-editor scale and never stores.)
    void setUserInterfaceScale(float scale);
    // 0 every 30 ms, 1 every 100 ms, 2 off.
    void setFeedbackSpeed(int speed);
    // 0 automatic, 1 light, 2 dark, 3 and 4 high contrast.
    void setAppearance(int appearance);
    // "Software rendering" and "Freeze feedback when inactive".
    void toggleSoftwareRenderer();
    void toggleFeedbackFreeze();
    // The stored "ScaleFactor" as JUCE's desktop-wide scale.
    void applyScaleFactor();

    // The desktop services the window uses (tests put in their own).
    void setPlatform(OPEPlatform& newPlatform) noexcept { platform = &newPlatform; }
    OPEPlatform& getPlatform() noexcept { return *platform; }

    // --- toolbar menus (OrvaneEditorMenus.cpp) -------------------------------------------------------
    void onModeButtonClicked();
    void onPolyphonyButtonClicked();
    void onTempoButtonClicked();
    void onMonitorButtonClicked();
    void onMappingsButtonClicked();
    void onTuningButtonClicked();
    // One "<n> voices" item, ticked for the current voice count.
    void addPolyphonyItem(juce::PopupMenu& menu, int voices);
    // The tempo dialog: "Internal Tempo" with the "bpm" field.
    void showTempoDialog();

    // The MIDI mapping fields the menus write (never "volumeCC", "holdPedalCC" or "channel").
    enum class MappingField
    {
        expression0, expression1, expression2,
        controlA0, controlA1, controlB0, controlB1, controlC0, controlC1, controlD0, controlD1,
        bendRange, mpeBendRange, mpePressure, mpeSlide,
    };
    static int readMappingField(const OrvaneMidiMapping& mapping, MappingField field) noexcept;
    // One undo step, then the field written inside the state guard.
    void writeMappingField(MappingField field, int value);
    juce::PopupMenu mappingSubmenuForCC(MappingField field);
    juce::PopupMenu mappingSubmenuForBendRange(MappingField field);
    // "None" (129 and above), "Aftertouch" (128), else "CC <n>".
    static juce::String ccName(int code);

    // The value meters' menu: new mappings from the source, the mappings using
    // it, and its MIDI mapping.
    void onRightClickFromObjectRepresentingValueSource(uint8_t source);

    // --- tuning menus and tuning application (OrvaneEditorTuning.cpp) -------------------------------
    juce::PopupMenu tuningsSubMenu();
    juce::PopupMenu specificTuningSubMenu(unsigned long slot);
    // "MTS-ESP Client" with the tick it showed when its menu was built.
    void switchMtsEspClient(bool wasTicked);
    void setGlobalTuning(unsigned long slot);
    void showReferenceToneDialog(unsigned long slot);
    // "Import SCL/KBM/both/SYX...": tuning files chosen, then read into the slot
    // (one undo step) or an "Import failed" alert that says why not.
    void importTuning(unsigned long slot);
    // A Scala scale and/or keyboard mapping (either may be juce::File(), not
    // both) read into the slot, or the alert.
    void importScalaTuning(unsigned long slot, const juce::File& scaleFile, const juce::File& mappingFile);
    // One undo step, then the slot's name and table.
    void applyTuning(unsigned long slot, const juce::String& name, TuningDefinition definition);

    bool isStandalone() const noexcept { return wrapper == Wrapper::standalone; }

    // --- parts the tests and the benchmarks look at ----------------------------------------------
    OPEEditorModel& getModel() noexcept { return model; }
    ModalOverlay& getModalOverlay() noexcept { return modalOverlay; }
    OPEStatusBarComponent& getStatusBar() noexcept { return statusBar; }
    OPEStatusBarComponent& getToolbar() noexcept { return toolbar; }
    OPEBankComponent& getBankList() noexcept { return bankList; }
    OPEAdvancedViewComponent& getAdvancedView() noexcept { return advancedView; }
    OPESimpleViewComponent& getSimpleView() noexcept { return simpleView; }
    OPEScopeComponent& getUpperScope() noexcept { return upperScope; }
    OPEScopeComponent& getLowerScope() noexcept { return lowerScope; }
    OPESignalComponent& getSignalView() noexcept { return signalView; }
    juce::Component& getViewContainer() noexcept { return viewContainer; }
    ModalOverlay& getViewDropOverlay() noexcept { return viewContainer.getDropOverlay(); }
    juce::MenuBarComponent& getMenuBar() noexcept { return menuBar; }
    juce::MidiKeyboardComponent* getKeyboard() noexcept { return keyboard.get(); }
    juce::Drawable* getMakerLogo() noexcept { return makerLogo.get(); }
    juce::Drawable* getProductLogo() noexcept { return productLogo.get(); }
    juce::OpenGLContext* getOpenGLContext() noexcept { return openGLContext.get(); }
    OPECPULoadComponent& getCpuLoadMeter() noexcept { return cpuLoadMeter; }
    OPEToolbarKnob& getVolumeKnob() noexcept { return volumeKnob; }
    OPEValueMeterComponent* getMeter(int index) noexcept; // PB, V, A, B, C, D
    OPETimer& getResizeTimer() noexcept { return resizeTimer; }
    OPETimer& getEditTimer() noexcept { return editTimer; }
    OPETimer& getFeedbackTimer() noexcept { return feedbackTimer; }
    OPETimer& getPatchTimer() noexcept { return patchTimer; }
    OPETimer& getBankTimer() noexcept { return bankTimer; }
    OPETimer& getTuningTimer() noexcept { return tuningTimer; }
    int getOpenDialogCount() const noexcept;
    // Counts of the layouts and full refreshes so far (timers tested by their effect).
    int layoutCount = 0;
    int fullRefreshCount = 0;

    // The timers' callbacks.
    void resizeTimerCallback();
    void editTimerCallback();
    void feedbackTimerCallback();
    void patchTimerCallback();
    void bankTimerCallback();
    void tuningTimerCallback();
    // The processor's host-change hook.
    void parameterChangedByHost(metapatch_param_coords_t coords);

private:
    // Holds the two patch views (one shown) and fills them with its bounds;
    // a patch file dropped on it is imported.
    class EditorViewContainer : public juce::Component, public juce::FileDragAndDropTarget
    {
    public:
        explicit EditorViewContainer(OrvaneProcessorEditor& editor) : editor(editor) {}

        bool isInterestedInFileDrag(const juce::StringArray& files) override;
        void fileDragEnter(const juce::StringArray& files, int x, int y) override;
        void fileDragMove(const juce::StringArray& files, int x, int y) override;
        void fileDragExit(const juce::StringArray& files) override;
        void filesDropped(const juce::StringArray& files, int x, int y) override;
        void paintOverChildren(juce::Graphics& g) override;
        void resized() override;

        ModalOverlay& getDropOverlay() noexcept { return dropOverlay; }

    private:
        OrvaneProcessorEditor& editor;
        ModalOverlay dropOverlay { *this };
    };

    // A dialog over the overlay, from its start to its end.
    class PendingModalCall;
    friend class PendingModalCall;

    void construct();
    void connectToolbarActions();
    void refreshBankList(bool scrollToCurrent);
    void setToolbarButtonEnabled(OPEToolbarButton& button, bool enabled);
    void afterEdits();
    void forEachMeter(const std::function<void(OPEValueMeterComponent&, int source)>& fn);
    void dismissDialogs();
    void takeFocusOnceShown();
    // A menu item's action that runs only while the window is open.
    std::function<void()> menuAction(std::function<void(OrvaneProcessorEditor&)> action);
    // One undo snapshot and `change` on the live state in one hold of the
    // guard, then the command states and the history buttons.
    void changeStateWithUndo(const std::function<void(OrvaneStateBlock&)>& change, bool requestPatchChange = false);
    // One undo step that rewrites the bank (entry 0 current, with the
    // patch-change fade), then the processor's bank and patch news.
    void changeBank(const std::function<void(OrvaneStateBlock&)>& change);
    bool isCommandTicked(juce::CommandID id);
    bool isCommandDisabled(juce::CommandID id);
    void releaseChooser(int id);
    // After an undo snapshot taken outside applyEdit: the shown state, the
    // command states and the history buttons.
    void historyChanged();
    // Undo (back) or Redo, then the shown state.
    void stepHistory(bool back);
    void showAlert(const OPEAlertText& alert);
    // A read tuning applied to the slot, or its alert.
    void applyTuningImport(unsigned long slot, const OPETuningImport& import);

    const Wrapper wrapper;
    OPEEditorModel model;
    std::unique_ptr<OPELookAndFeel> lookAndFeel;
    std::unique_ptr<juce::Drawable> makerLogo;
    std::unique_ptr<juce::Drawable> productLogo;
    juce::Colour logoColour { 0xFF000000 };
    ModalOverlay modalOverlay { *this };
    juce::ApplicationCommandManager commandManager;
    int accentIndex = 0;
    EditorViewContainer viewContainer { *this };
    OPEAdvancedViewComponent advancedView;
    OPESimpleViewComponent simpleView;
    OPEBankComponent bankList;
    OPEStatusBarComponent statusBar;
    juce::Component statusBarSpacer;
    OPEStatusBarComponent toolbar;

public:
    // The toolbar's buttons, in the order they are declared.
    OPEToolbarButton saveButton, undoButton, redoButton, copyButton, pasteButton, previousButton, nextButton,
        randomizeButton, resetButton, midiMappingsButton, tuningButton, modeButton, tempoButton, monitorButton,
        polyphonyButton, viewButton, audioSettingsButton, manualButton;

private:
    OPEToolbarKnob volumeKnob;
    juce::MenuBarComponent menuBar;
    OPEValueMeterComponent pitchBendMeter, expressionMeter, controlAMeter, controlBMeter, controlCMeter,
        controlDMeter;
    OPECPULoadComponent cpuLoadMeter;
    OPEScopeComponent upperScope, lowerScope;
    OPESignalComponent signalView;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;
    OPETimer resizeTimer, editTimer, feedbackTimer, patchTimer, bankTimer, tuningTimer;
    OPETimer focusTimer; // until the window, once on screen, has taken the keyboard focus
    juce::Component::SafePointer<juce::Component> keyWindow; // the top-level window that hears the keys too
    bool mtsMasterPresent = false;
    std::unique_ptr<juce::OpenGLContext> openGLContext;
    // The component a context made before the first frame attaches to once that
    // frame is drawn; none when nothing waits.
    juce::Component::SafePointer<juce::Component> openGLTarget;
    bool firstFrameDrawn = false;
    void attachOpenGLAfterFirstFrame();
    uint16_t shownCpuLoad = 0;
    std::vector<juce::Component::SafePointer<OPEAlertWindow>> openDialogs;
    struct OpenChooser
    {
        int id;
        std::unique_ptr<juce::FileChooser> chooser; // none for a chooser the platform keeps itself
    };
    std::vector<OpenChooser> openChoosers;
    int lastChooserId = 0;
    OPEPlatform* platform = &OPEPlatform::desktop();
    bool closing = false;
    bool firstRunPending = false; // the standalone program's first run: the settings dialog is still to open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvaneProcessorEditor)
};

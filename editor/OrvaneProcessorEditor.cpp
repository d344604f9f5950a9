/*
 * Builds and runs the plug-in's editor window: the menu bar, toolbar, bank list, scopes, signal
 * view, status-bar meters, the two patch views and, in the standalone program, an on-screen
 * keyboard. The processor's change broadcasters and several one-shot timers drive it. A
 * notification or an edit starts a timer, and the timer's callback refreshes the model and then
 * the views named in a change map. Dialogs, menus and file choosers run asynchronously over a
 * modal overlay, and each of their callbacks checks that the editor still exists and that
 * `closing` is not set. The destructor sets `closing` before it tears anything down.
 */
#include "editor/OrvaneProcessorEditor.h"

#include "OrvaneImages.h"
#include "editor/controls/OPEControlSupport.h"
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_cost.h"
#include "state/OrvanePatchNames.h"

#include <cmath>
#include <cstring>

namespace
{
// FontAwesome 4.7 glyphs of the toolbar, as UTF-8.
constexpr const char* floppyDisk = "\xef\x83\x87"; // U+F0C7
constexpr const char* undoArrow = "\xef\x83\xa2";  // U+F0E2
constexpr const char* redoArrow = "\xef\x80\x9e";  // U+F01E
constexpr const char* copyIcon = "\xef\x83\x85";   // U+F0C5
constexpr const char* clipboard = "\xef\x83\xaa";  // U+F0EA
constexpr const char* caretUp = "\xef\x83\x98";    // U+F0D8
constexpr const char* caretDown = "\xef\x83\x97";  // U+F0D7
constexpr const char* shuffle = "\xef\x81\xb4";     // U+F074
constexpr const char* file = "\xef\x85\x9b";       // U+F15B
constexpr const char* speaker = "\xef\x80\xa8";    // U+F028
constexpr const char* question = "\xef\x81\x99";   // U+F059
constexpr juce::juce_wchar midiMappingsGlyph = OPEAudioIcons::midiPlug; // U+F158

constexpr int monitorOff = OPEEditorModel::monitorOff;

// Builds a change map that marks every entry as wholly changed, so a refresh with it redraws each
// module of the patch.
metapatch_change_map_t wholeMap()
{
    metapatch_change_map_t map;
    std::memset(map.entries, METAPATCH_CHANGE_WHOLE, sizeof map.entries);
    return map;
}

std::unique_ptr<juce::Drawable> loadLogo(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}

void restartTimer(OPETimer& timer, int ms)
{
    // Stopping first restarts the full interval, so a burst of calls gives one callback, timed
    // from the last call.
    timer.stopTimer();
    timer.startTimer(ms);
}

// Flush-to-zero and denormals-are-zero for a scope, the previous mode after it.
using ScopedFlushDenormals = juce::ScopedNoDenormals;
} // namespace

// --- the dialog over the overlay ----------------------------------------------------------------------

class OrvaneProcessorEditor::PendingModalCall : public juce::ModalComponentManager::Callback
{
public:
    // Callback that JUCE calls when a dialog shown by showModalAboveOverlay leaves its modal
    // state. It owns the dialog window, so the window is deleted together with the callback.
    PendingModalCall(OrvaneProcessorEditor& editor, OPEAlertWindow* window,
                     std::function<void(OPEAlertWindow&, int)> onResult)
        : editor(&editor), window(window), onResult(std::move(onResult))
    {
    }

    void modalStateFinished(int result) override
    {
        OrvaneProcessorEditor* e = editor.getComponent();
        if (e == nullptr || e->closing)
            return; // the window is gone or going: nothing acts any more
        e->setEnabled(true);
        // onResult runs before the overlay is cleared and may close the editor, so the editor is
        // looked up again before it is used.
        if (onResult)
            onResult(*window, result);
        if (OrvaneProcessorEditor* still = editor.getComponent())
            still->modalOverlay.clear();
    }

private:
    // A SafePointer becomes null once the editor is deleted, so a late callback never touches
    // freed memory.
    juce::Component::SafePointer<OrvaneProcessorEditor> editor;
    std::unique_ptr<OPEAlertWindow> window;
    std::function<void(OPEAlertWindow&, int)> onResult;
};

// --- construction ---------------------------------------------------------------------------------------

OrvaneProcessorEditor::OrvaneProcessorEditor(OrvaneProcessor& p)
    : OrvaneProcessorEditor(p, juce::JUCEApplicationBase::isStandaloneApp() ? Wrapper::standalone : Wrapper::plugIn)
{
}

// Member initialisers hand each child a reference to this editor. construct() does all the wiring
// after every member exists.
OrvaneProcessorEditor::OrvaneProcessorEditor(OrvaneProcessor& p, Wrapper w)
    : juce::AudioProcessorEditor(OPEProcessorPort::audioProcessor(p)), wrapper(w), model(p), advancedView(*this),
      simpleView(*this), bankList(*this), saveButton(*this), undoButton(*this), redoButton(*this),
      copyButton(*this), pasteButton(*this), previousButton(*this), nextButton(*this), randomizeButton(*this),
      resetButton(*this), midiMappingsButton(*this), tuningButton(*this), modeButton(*this), tempoButton(*this),
      monitorButton(*this), polyphonyButton(*this), viewButton(*this), audioSettingsButton(*this),
      manualButton(*this), volumeKnob(this), pitchBendMeter(*this), expressionMeter(*this), controlAMeter(*this),
      controlBMeter(*this), controlCMeter(*this), controlDMeter(*this), cpuLoadMeter(*this), upperScope(*this),
      lowerScope(*this), signalView(*this)
{
    construct();
}

void OrvaneProcessorEditor::construct()
{
    // 2. The logos, drawn black in their SVG texts.
    makerLogo = loadLogo(OrvaneImages::logobrenviktext_svg, OrvaneImages::logobrenviktext_svgSize);
    productLogo = loadLogo(OrvaneImages::logoorvanev_svg, OrvaneImages::logoorvanev_svgSize);
    // A logo that fails to parse is replaced by an empty drawable, so later code can dereference
    // both logo pointers without checking them.
    if (makerLogo == nullptr)
        makerLogo = std::make_unique<juce::DrawableComposite>();
    if (productLogo == nullptr)
        productLogo = std::make_unique<juce::DrawableComposite>();

    // 3. The look-and-feel, also JUCE's default.
    applyAppearance();

    // 4.-5. Commands and the menu bar.
    commandManager.registerAllCommandsForTarget(this);
    commandManager.setFirstCommandTarget(this);
    // Key presses typed anywhere in the window reach the commands: the window
    // takes the keyboard focus once it is on screen (focusTimer), and the key
    // mappings listen to everything that rises to it from a focused child.
    addKeyListener(commandManager.getKeyMappings());
    // Together with the key listener above, this lets key presses reach the command manager
    // through this component.
    setWantsKeyboardFocus(true);
    focusTimer.callback = [this] { takeFocusOnceShown(); };
    // Polls every 100 ms. takeFocusOnceShown stops the timer once the editor holds the keyboard
    // focus.
    focusTimer.startTimer(100);
    setApplicationCommandManagerToWatch(&commandManager);
    menuBar.setModel(this);
    addAndMakeVisible(menuBar);

    // 6.-7. The maker's logo and the window's size.
    makerLogo->setSize(200, 16);
    addAndMakeVisible(*makerLogo);
    setResizable(true, true);
    // Minimum 1175×650 and maximum 3120×3120, in unscaled pixels.
    setResizeLimits(1175, 650, 3120, 3120);
    // The standalone window is 48 pixels taller, which is the keyboard strip layoutComponents
    // reserves.
    setSize(1250, isStandalone() ? 768 : 720);

    // 8. The six timers.
    resizeTimer.callback = [this] { resizeTimerCallback(); };
    // Each timer only stores its callback here. The timers start later, on demand.
    editTimer.callback = [this] { editTimerCallback(); };
    feedbackTimer.callback = [this] { feedbackTimerCallback(); };
    patchTimer.callback = [this] { patchTimerCallback(); };
    bankTimer.callback = [this] { bankTimerCallback(); };
    tuningTimer.callback = [this] { tuningTimerCallback(); };

    // 9.-10. Bank list, scopes and signal view.
    addAndMakeVisible(bankList);
    upperScope.showLastFocused();
    lowerScope.showSource(1);
    addAndMakeVisible(upperScope);
    addAndMakeVisible(lowerScope);
    addAndMakeVisible(signalView);

    // 11. The help bar: cost meter, spacer and the six meters (D rightmost after the spacer).
    cpuLoadMeter.setSize(42, 22);
    statusBar.addAndMakeVisible(cpuLoadMeter);
    statusBarSpacer.setSize(4, 22);
    statusBar.addAndMakeVisible(statusBarSpacer);
    const struct
    {
        OPEValueMeterComponent& meter;
        const char* caption;
        const char* title;
        const char* help;
    } meters[] = {
        { pitchBendMeter, "PB", "Pitch-bend", "The pitch-bend of the controller" },
        { expressionMeter, "V", "Expression/VelEnv", "CC2/11 by default, Velocity Envelope if not available" },
        { controlAMeter, "A", "Control A", "ModWheel by default" },
        { controlBMeter, "B", "Control B", "CC75/74 by default" },
        { controlCMeter, "C", "Control C", "CC76/Aftertouch by default" },
        { controlDMeter, "D", "Control D", "CC12/84 by default" },
    };
    // Every meter gets its caption, its help text and the same 22×22 size. Only the pitch-bend
    // meter is bipolar.
    for (const auto& m : meters)
    {
        m.meter.text = m.caption;
        m.meter.setHelpText(m.title, m.help);
        m.meter.setSize(22, 22);
    }
    pitchBendMeter.bipolar = true;
    // Meters are added to the status bar in reverse order, from D down to pitch-bend.
    for (OPEValueMeterComponent* m :
         { &controlDMeter, &controlCMeter, &controlBMeter, &controlAMeter, &expressionMeter, &pitchBendMeter })
        statusBar.addAndMakeVisible(*m);
    addAndMakeVisible(statusBar);

    // 12. The view container with both views, hidden until the view switch shows one.
    viewContainer.addChildComponent(simpleView);
    viewContainer.addChildComponent(advancedView);
    addAndMakeVisible(viewContainer);

    // 13. The toolbar.
    const struct
    {
        OPEToolbarButton& button;
        const char* glyph;
        const char* caption;
        const char* title;
        const char* help;
        int width;
        bool onPress;
    } buttons[] = {
        { saveButton, floppyDisk, nullptr, "Save Patch", "Save the currently edited patch back into the bank", 96, false },
        { undoButton, undoArrow, nullptr, "Undo", "Undo the last change", 32, false },
        { redoButton, redoArrow, nullptr, "Redo", "Redo the last undo", 32, false },
        { copyButton, copyIcon, nullptr, "Copy Patch", "Copy the currently edited patch into the clipboard", 32, false },
        { pasteButton, clipboard, nullptr, "Paste Patch",
          "Paste the contents of the clipboard into the currently edited patch", 32, false },
        { previousButton, caretUp, nullptr, "Previous Patch", "Select the previous patch in the bank", 32, false },
        { nextButton, caretDown, nullptr, "Next Patch", "Select the next patch in the bank", 32, false },
        { randomizeButton, shuffle, nullptr, "Randomize Patch", "Reset the patch to a random state", 32, false },
        { resetButton, file, nullptr, "Reset Patch", "Reset the patch to its initial state", 32, false },
        { midiMappingsButton, nullptr, nullptr, "MIDI Mappings", "Adjust the MIDI mappings", 32, true },
        { tuningButton, nullptr, "TUNING", "Tuning", "Setup the available tunings", 64, true },
        { modeButton, nullptr, "MODE", "Mode", "Switch between mono, poly, and MPE MIDI input modes", 48, false },
        { tempoButton, nullptr, "TEMPO", "Tempo", "Adjust the internal tempo", 64, true },
        { monitorButton, nullptr, "MONITOR", "Monitor", "Monitor parts of the audio signal", 64, true },
        { polyphonyButton, nullptr, "POLYPHONY", "Polyphony", "Adjust the maximum number of voices", 64, true },
        { viewButton, nullptr, "VIEW", "View", "Switch between matrix and editor views", 64, false },
        { audioSettingsButton, speaker, nullptr, "Audio/MIDI Settings", "Setup audio and MIDI devices", 32, false },
        { manualButton, question, nullptr, "Manual", "Show the user manual", 32, false },
    };
    // A button with a glyph shows the icon, a button with a caption shows text, and a row with
    // neither keeps its content kind for the assignment after this loop. onPress makes the menu
    // buttons react on mouse down.
    for (const auto& b : buttons)
    {
        if (b.glyph != nullptr)
        {
            b.button.contentKind = OPEToolbarButton::iconGlyph;
            b.button.glyph = b.glyph;
        }
        else if (b.caption != nullptr)
        {
            b.button.contentKind = OPEToolbarButton::textContent;
            b.button.caption = b.caption;
        }
        b.button.setHelpText(b.title, b.help);
        b.button.clickOnPress = b.onPress;
        b.button.setSize(b.width, 32);
    }
    // The MIDI mappings row has neither glyph nor caption, so its audio-icon glyph is set here,
    // after the loop.
    midiMappingsButton.contentKind = OPEToolbarButton::audioIconGlyph;
    midiMappingsButton.audioIcon = juce::String::charToString(midiMappingsGlyph);
    volumeKnob.setSize(32, 32);
    volumeKnob.helpTitle = "Master Volume";
    volumeKnob.helpText = "Adjust the output volume";
    // Value a double-click or reset returns the knob to. The current value comes from the state on
    // the next line.
    volumeKnob.defaultValue = 160;
    volumeKnob.setValue(model.state().masterVolume);
    connectToolbarActions();

    toolbar.textOnRight = true;
    toolbar.largeFont = true;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &volumeKnob, &previousButton, &nextButton, &saveButton, &viewButton, &undoButton, &redoButton,
             &copyButton, &pasteButton, &resetButton, &randomizeButton, &modeButton, &polyphonyButton,
             &tuningButton, &tempoButton, &monitorButton, &midiMappingsButton })
        toolbar.addAndMakeVisible(*c);
    // The audio settings button exists only in the standalone program.
    if (isStandalone())
        toolbar.addAndMakeVisible(audioSettingsButton);
    toolbar.addAndMakeVisible(manualButton);
    addAndMakeVisible(toolbar);
    addAndMakeVisible(*productLogo);

    // 14. The on-screen keyboard of the standalone program.
    if (isStandalone())
    {
        // The keyboard draws and plays through the processor's keyboard state, so notes clicked
        // here reach the engine.
        keyboard = std::make_unique<juce::MidiKeyboardComponent>(model.getPort().getKeyboardState(),
                                                                 juce::MidiKeyboardComponent::horizontalKeyboard);
        keyboard->setKeyWidth(32.0f);
        keyboard->setLowestVisibleKey(32);
        addAndMakeVisible(*keyboard);
    }

    // 15. The processor's notifications and host changes.
    for (OPEProcessorPort::News news : OPEProcessorPort::allNews)
        model.getPort().broadcaster(news).addChangeListener(this);
    model.getPort().setParameterChangedByHost(
        [this](metapatch_param_coords_t coords) { parameterChangedByHost(coords); });

    // 16. Renderer, feedback and scale.
    updateRenderer();
    // The feedback timer is set from the stored speed, then the stored scale is applied. The
    // renderer is rebuilt after the scale change.
    applyFeedbackSpeed();
    applyScaleFactor();
    updateRenderer();

    // 17. A clean patch view, filled by the patch and bank timers.
    model.discardPendingEdits();
    // Pending edits are dropped and the edit timer stays off, so the first display comes from the
    // full refresh of the patch timer, 50 ms later.
    editTimer.stopTimer();
    patchTimer.startTimer(50);
    bankTimer.startTimer(200);

    // 18. The toolbar and the shown view.
    updateToolbarButtons();
    commandManager.commandStatusChanged();
    updateToolbarButtons();
    commandManager.commandStatusChanged();
    updateTempoButton();
    updateModeButtons();
    commandManager.commandStatusChanged();
    toolbar.resized();

    // 19. Monitoring starts off.
    const int tap = model.setHeldMonitorPoint(monitorOff);
    signalView.setMonitoredModule(tap);
    updateMonitorButton();

    // 20. The standalone program's first run opens the audio/MIDI settings once,
    // when the window is on screen (takeFocusOnceShown).
    if (isStandalone())
        if (juce::PropertiesFile* settings = getUserSettings())
            firstRunPending = !settings->getBoolValue("DidFirstRun", false);
}

OrvaneProcessorEditor::~OrvaneProcessorEditor()
{
    // Set first: every pending dialog, menu, chooser and async callback checks this flag and does
    // nothing while the window is being destroyed.
    closing = true;
    // Own dialogs and choosers go first: nothing pending acts on this window later.
    dismissDialogs();

    // 1.-3. The processor stops calling this window; monitoring goes off.
    model.getPort().setParameterChangedByHost(nullptr);
    for (OPEProcessorPort::News news : OPEProcessorPort::allNews)
        model.getPort().broadcaster(news).removeChangeListener(this);
    model.setHeldMonitorPoint(monitorOff);
    model.setToolbarMonitorPoint(monitorOff);

    // 4.-6. Renderer, timers and the menu bar's watch.
    if (openGLContext != nullptr)
    {
        // The context is detached before the components it draws are destroyed.
        openGLContext->detach();
        openGLContext.reset();
    }
    for (OPETimer* t : { &resizeTimer, &editTimer, &feedbackTimer, &patchTimer, &bankTimer, &tuningTimer, &focusTimer })
        t->stopTimer();
    menuBar.setModel(nullptr);
    setApplicationCommandManagerToWatch(nullptr);
    removeKeyListener(commandManager.getKeyMappings());
    // keyWindow is set only when takeFocusOnceShown added the listener to the enclosing window, so
    // only that listener needs removing.
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(commandManager.getKeyMappings());

    // 7.-8. The shared icon typeface stays with whoever else holds it (another
    // editor); the look-and-feel leaves the tree and JUCE's default (another
    // editor's, when one is open) while every component still exists, since
    // JUCE tells the whole desktop of the change.
    setLookAndFeel(nullptr);
    // Resetting the look-and-feel pointer after setLookAndFeel(nullptr) means no component still
    // refers to it when it is deleted.
    lookAndFeel.reset();
}

void OrvaneProcessorEditor::dismissDialogs()
{
    for (auto& dialog : openDialogs)
        if (OPEAlertWindow* w = dialog.getComponent())
        {
            // Off the desktop at once: until JUCE deletes it with its pending call
            // it must hear nothing more (a look-and-feel change would lay it out
            // around this window, which is about to go).
            w->setVisible(false);
            w->removeFromDesktop();
            // Exits with result 0, the same result as Cancel. The dialog's PendingModalCall then
            // finds the editor gone or closing and calls nothing.
            w->exitModalState(0);
        }
    openDialogs.clear();
    // Clearing the list deletes each chooser it still holds.
    openChoosers.clear(); // a deleted chooser closes its dialog and calls nothing
}

// Counts the dialogs whose SafePointer is still set, plus every chooser entry, including one whose
// chooser has not been stored yet.
int OrvaneProcessorEditor::getOpenDialogCount() const noexcept
{
    int n = 0;
    for (const auto& dialog : openDialogs)
        n += dialog != nullptr ? 1 : 0;
    return n + static_cast<int>(openChoosers.size());
}

// --- look-and-feel, painting, renderer ------------------------------------------------------------------

void OrvaneProcessorEditor::lookAndFeelChanged()
{
    // During destruction no colour is swapped, because the logos may already be on their way out.
    if (closing)
        return;
    // The logos stand on the menu bar and the toolbar (the dark accent). In the
    // high-contrast looks the light accent is that very colour, so they take
    // the bar's text colour there.
    const juce::Colour c = findColour(opeIsHighContrast(*this) ? OPELookAndFeel::accentDarkTextColourId
                                                               : OPELookAndFeel::accentLightColourId);
    // replaceColour looks for the colour stored on the previous call. Keeping logoColour up to
    // date lets each later appearance change find the colour to replace.
    if (makerLogo != nullptr)
        makerLogo->replaceColour(logoColour, c);
    if (productLogo != nullptr)
        productLogo->replaceColour(logoColour, c);
    logoColour = c;
}

void OrvaneProcessorEditor::takeFocusOnceShown()
{
    // The window reaches the screen some time after its construction (the
    // standalone program shows its main window later, a host its own window),
    // and a dialog may be in front of it first. Once it is showing and free,
    // it takes the keyboard focus (its own peer's too) unless one of its parts
    // already holds it; then it stops asking.
    if (closing)
    {
        // A focus tick that comes while the window is closing stops the polling at once.
        focusTimer.stopTimer();
        return;
    }
    // While hidden, detached or behind another modal component, it returns and tries again on the
    // next 100 ms tick.
    if (!isShowing() || getPeer() == nullptr || isCurrentlyBlockedByAnotherModalComponent())
        return;
    // The first run's settings dialog opens over the window once the window is
    // on screen: opened before (inside the constructor the standalone window
    // runs), it stood alone on the display. It counts as offered only once it
    // has opened; the keyboard focus waits until it has closed.
    if (firstRunPending)
    {
        firstRunPending = false;
        // Only a dialog that really opened records DidFirstRun. When openSettings returns false,
        // as in a plug-in, the method goes on to take the focus on this tick.
        if (openSettings())
        {
            if (juce::PropertiesFile* settings = getUserSettings())
                settings->setValue("DidFirstRun", true);
            return;
        }
    }
    // The window that holds the editor (the standalone program's main window,
    // a plug-in wrapper's frame) hears the keys too: a press while one of its
    // own controls has the focus still reaches the commands.
    if (keyWindow == nullptr)
        if (juce::Component* top = getTopLevelComponent(); top != nullptr && top != this)
        {
            // Added once: keyWindow remembers the window so the same listener is not added again
            // and the destructor can remove it.
            top->addKeyListener(commandManager.getKeyMappings());
            keyWindow = top;
        }
    if (!hasKeyboardFocus(true))
        grabKeyboardFocus();
    // The timer stops only after the grab has worked. A failed grab is tried again on the next
    // tick.
    if (hasKeyboardFocus(true))
        focusTimer.stopTimer();
}

void OrvaneProcessorEditor::paintOverChildren(juce::Graphics& g)
{
    // The overlay is painted above every child, so the snapshot taken when a dialog opened covers
    // the whole window.
    modalOverlay.paint(g);
    // Runs only on the first paint. Attaching is deferred to a later message, so the first frame
    // is drawn by the software path before OpenGL takes over.
    if (!firstFrameDrawn)
    {
        firstFrameDrawn = true;
        if (openGLTarget != nullptr)
        {
            // After this frame has gone to the screen.
            juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
            juce::MessageManager::callAsync([self] {
                if (self != nullptr)
                    self->attachOpenGLAfterFirstFrame();
            });
        }
    }
}

void OrvaneProcessorEditor::updateRenderer()
{
    // A missing settings store means the OpenGL renderer is used.
    const bool software = getUserSettings() != nullptr && getUserSettings()->getBoolValue("UseSoftwareRenderer", false);
    // Every call starts from no context, so switching renderer, and each call, replaces any
    // attached context.
    if (openGLContext != nullptr)
    {
        openGLContext->detach();
        openGLContext.reset();
    }
    openGLTarget = nullptr;
    if (software)
        return;
    openGLContext = std::make_unique<juce::OpenGLContext>();
    juce::Component* top = getTopLevelComponent();
    // With no enclosing top-level component, the context goes on the editor itself.
    if (top == nullptr)
        top = this;
    top->repaint();
    // An OpenGL context that starts with the window (on a software GL driver it
    // compiles its shaders then) held back the first frame several times as
    // long as the software renderer takes to draw it: until the window has
    // drawn its first frame the context waits, then attaches to the component
    // chosen here and draws on from there.
    if (!firstFrameDrawn)
    {
        // Before the first frame the context is only created. paintOverChildren later calls
        // attachOpenGLAfterFirstFrame with this target.
        openGLTarget = top;
        return;
    }
    openGLContext->attachTo(*top);
}

void OrvaneProcessorEditor::attachOpenGLAfterFirstFrame()
{
    // It does nothing when the window is closing, when the software renderer took over in the
    // meantime (no context), or when attaching already happened (no target).
    if (closing || openGLContext == nullptr || openGLTarget == nullptr)
        return;
    juce::Component* target = openGLTarget;
    // The target is cleared before attaching, so a second queued call returns at the check above.
    openGLTarget = nullptr;
    target->repaint();
    openGLContext->attachTo(*target);
}

// --- layout ----------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::resized()
{
    // Layout is debounced: resize steps less than 100 ms apart lead to one layoutComponents, 100
    // ms after the last step.
    restartTimer(resizeTimer, 100);
}

void OrvaneProcessorEditor::resizeTimerCallback()
{
    resizeTimer.stopTimer();
    layoutComponents();
}

// Splits the window from the top and the bottom, clamping each band to what is left. For a
// 1250×720 plug-in: menu 24, status bar at y 696, toolbar y 24 to 56, then 640 rows for the lists,
// scopes and views.
void OrvaneProcessorEditor::layoutComponents()
{
    // Counts layouts. Nothing in this file reads the count.
    ++layoutCount;
    const int W = getWidth(), H = getHeight();
    const auto placeLogo = [](juce::Drawable& logo, int x, int y, int w, int h) {
        logo.setTransformToFit(juce::Rectangle<int>(x, y, w, h).toFloat(),
                               juce::RectanglePlacement(juce::RectanglePlacement::xRight |
                                                        juce::RectanglePlacement::yMid));
    };

    // m is the height used at the top and R the height still free. Each band below takes up to its
    // full height from R.
    int m = 0, R = H;
    if (menuBar.isVisible())
    {
        m = juce::jmin(H, 24);
        menuBar.setBounds(0, 0, W, m);
        const int mw = juce::jmin(W, 200);
        // With W 1250, mw is 200, so the maker's logo goes into 192×10 at x 1054, y 7,
        // right-aligned and vertically centred.
        placeLogo(*makerLogo, W - (mw + (200 - mw) / 2) + 4, (m - 18) / 2 + 4, 192, 10);
        R = H - m;
    }
    if (keyboard != nullptr)
    {
        const int k = juce::jmin(R, 48);
        // The keyboard sits at the bottom. For a standalone 1250×768 window it covers y 720 to
        // 768, leaving R at 696.
        keyboard->setBounds(0, m + R - k, W, k);
        R -= k;
    }
    const int s = juce::jmin(R, 24);
    // The status bar sits just above the keyboard, or at the bottom when there is none: y 696 to
    // 720 in a 720-high plug-in.
    statusBar.setBounds(0, m + R - s, W, s);
    R -= s;
    const int t = juce::jmin(R, 32);
    toolbar.setBounds(0, m, W, t);
    // The toolbar's buttons update usedWidth in its resized(), which the space check for the
    // product logo reads.
    toolbar.resized(); // usedWidth is current even when the bounds did not change
    R -= t;
    const int y0 = m + t;

    const int free = toolbar.getWidth() - toolbar.usedWidth;
    // The product logo shows only when at least 98 pixels of the toolbar are left over after its
    // buttons.
    const bool showProductLogo = free >= 98;
    if (showProductLogo)
    {
        const int pw = juce::jmin(W, 94);
        placeLogo(*productLogo, W - pw + 4, m + 4, juce::jmax(pw, 8) - 8, juce::jmax(t, 8) - 8);
    }
    productLogo->setVisible(showProductLogo);

    // The bank list takes up to 194 pixels on the left over the full height below the toolbar. The
    // scopes take up to 200 pixels on the right.
    const int L = juce::jmin(W, 194);
    bankList.setBounds(0, y0, L, R);
    const int p = juce::jmin(R, 80);
    const int S = juce::jmin(W - L, 200);
    // With p 80 and q 40, each scope is 40 high. At W 1250 the upper scope sits at (1050, 56), the
    // lower at (1050, 96), and the signal view spans x 194 to 1050.
    const int q = juce::jmin(p, 40);
    upperScope.setBounds(W - S, y0, S, q);
    lowerScope.setBounds(W - S, y0 + q, S, p - q);
    signalView.setBounds(L, y0, W - L - S, p);
    // The patch view gets everything under the 80-pixel strip and right of the bank list: 1056×560
    // at (194, 136) in a 1250×720 plug-in.
    viewContainer.setBounds(L, y0 + p, W - L, R - p);
}

void OrvaneProcessorEditor::EditorViewContainer::resized()
{
    // Both views fill the container. Which one shows is set only by their visibility in
    // updateModeButtons.
    for (juce::Component* c : getChildren())
        c->setBounds(getLocalBounds());
}

// --- OPEShared ---------------------------------------------------------------------------------------------

juce::PropertiesFile* OrvaneProcessorEditor::getUserSettings()
{
    // This may return null, for example when the processor has no settings store. Every caller in
    // this file checks for null before use.
    return model.getPort().getUserSettings();
}

juce::ApplicationCommandManager& OrvaneProcessorEditor::getCommandManager()
{
    return commandManager;
}

juce::MenuBarModel* OrvaneProcessorEditor::getMenuBarModel()
{
    return this;
}

void OrvaneProcessorEditor::applyAppearance()
{
    // Stored values 1 to 4 select looks 0 to 3, and anything else gives look 0. For example, 3
    // gives look 2, and both 0 and 7 give 0.
    const int stored = getUserSettings() != nullptr ? getUserSettings()->getIntValue("Appearance", 0) : 0;
    const uint32_t look = stored >= 1 && stored <= 4 ? static_cast<uint32_t>(stored - 1) : 0u;
    const uint64_t word = opeMakeAppearance(look, static_cast<uint32_t>(accentIndex));
    // Later calls change the existing look-and-feel in place and notify the tree. The first call
    // creates it, sets it on the editor and installs it as JUCE's default.
    if (lookAndFeel != nullptr)
    {
        lookAndFeel->setAppearance(word);
        sendLookAndFeelChange();
    }
    else
    {
        lookAndFeel = OPELookAndFeel::create(word);
        setLookAndFeel(lookAndFeel.get());
        lookAndFeel->installAsDefault();
    }
    // The simple view keeps its own copy of the appearance word and redraws its page with it.
    simpleView.appearance = lookAndFeel->getAppearance();
    simpleView.showPage();
}

void OrvaneProcessorEditor::setAccentColour(int accent)
{
    // An unchanged accent returns early, which spares the look-and-feel rebuild on every refresh
    // of the Patch module.
    if (accent == accentIndex)
        return;
    accentIndex = accent;
    applyAppearance();
}

// --- OPEEditor ---------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::showHelp(const juce::String& title, const juce::String& text)
{
    statusBar.showHelp(title, text);
}

void OrvaneProcessorEditor::clearHelp()
{
    statusBar.clearHelp();
}

metapatch_record_t* OrvaneProcessorEditor::getPatch()
{
    return model.getPatch();
}

int OrvaneProcessorEditor::getCurrentPatchIndex()
{
    return model.getCurrentPatchIndex();
}

void OrvaneProcessorEditor::setSelection(metapatch_module_coords_t module)
{
    model.selectedModule = module;
    updateSelection();
}

void OrvaneProcessorEditor::applyEdit(uint8_t kind, uint64_t argument)
{
    // The model returns true when the edit changed something that affects the commands and the
    // undo buttons. Both are updated at once then.
    if (model.applyEdit(kind, argument))
    {
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    }
    // The timer is not restarted while it runs, so edits within 30 ms of the first one share a
    // single display refresh and are not held back further by later edits.
    if (!editTimer.isTimerRunning())
        editTimer.startTimer(30);
}

void OrvaneProcessorEditor::afterEdits()
{
    commandManager.commandStatusChanged();
    updateHistoryButtons();
    if (!editTimer.isTimerRunning())
        editTimer.startTimer(30);
}

void OrvaneProcessorEditor::setGestureInProgress(bool inProgress)
{
    model.setGestureInProgress(inProgress);
}

void OrvaneProcessorEditor::copyModule(metapatch_module_coords_t module)
{
    model.copyModule(module);
    commandManager.commandStatusChanged();
}

bool OrvaneProcessorEditor::pasteModule(metapatch_module_coords_t module)
{
    // A refused paste returns false and changes nothing else.
    if (!model.pasteModule(module))
        return false;
    afterEdits();
    return true;
}

bool OrvaneProcessorEditor::canCopyModule(metapatch_module_coords_t module)
{
    return model.canCopyModule(module);
}

bool OrvaneProcessorEditor::canPasteModule(metapatch_module_coords_t module)
{
    return model.canPasteModule(module);
}

void OrvaneProcessorEditor::beginParameterGesture(metapatch_param_coords_t coords)
{
    model.beginParameterGesture(coords);
}

void OrvaneProcessorEditor::parameterValueChanged(metapatch_param_coords_t coords, uint8_t)
{
    model.parameterValueChanged(coords);
}

void OrvaneProcessorEditor::endParameterGesture(metapatch_param_coords_t coords)
{
    model.endParameterGesture(coords);
}

void OrvaneProcessorEditor::setMonitoredModule(int point)
{
    // The tap returned by the model, not the requested point, goes to the signal view.
    const int tap = model.setHeldMonitorPoint(point);
    signalView.setMonitoredModule(tap);
    updateMonitorButton();
}

void OrvaneProcessorEditor::setSimpleMatrixAlternate(bool alternate)
{
    model.setSimpleMatrixAlternate(alternate);
}

bool OrvaneProcessorEditor::isSimpleMatrixAlternate()
{
    return model.state().simpleMatrixIsAlternate != 0;
}

// --- OPEBankComponentDelegate ----------------------------------------------------------------------------

metapatch_name_t OrvaneProcessorEditor::patchName(int index)
{
    return model.patchName(index);
}

void OrvaneProcessorEditor::selectPatch(int index)
{
    // Indexes outside the bank list's rows are ignored.
    if (index < 0 || index >= OPEBankComponent::rowCount)
        return;
    model.getPort().selectPatch(index);
    // The model is refreshed right away. The bank and patch notifications then schedule the timed
    // redraws.
    model.refresh();
}

int OrvaneProcessorEditor::currentPatchIndex()
{
    return model.getCurrentPatchIndex();
}

void OrvaneProcessorEditor::movePatch(int from, int to)
{
    // Only negative indexes are rejected here.
    if (from < 0 || to < 0)
        return;
    model.getPort().movePatch(from, to);
    model.refresh();
}

// --- the processor's notifications -----------------------------------------------------------------------

void OrvaneProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    OPEProcessorPort& port = model.getPort();
    // Patch news drops unsent edits and the pending edit refresh, and schedules a full redraw in
    // 50 ms. Several patch notifications within 50 ms give one redraw.
    if (source == &port.broadcaster(OPEProcessorPort::News::patch))
    {
        model.discardPendingEdits();
        model.refresh();
        editTimer.stopTimer();
        restartTimer(patchTimer, 50);
    }
    else if (source == &port.broadcaster(OPEProcessorPort::News::bank))
    {
        model.refresh();
        // Bank news redraws the list after 200 ms, scrolled to the current patch.
        restartTimer(bankTimer, 200);
    }
    else if (source == &port.broadcaster(OPEProcessorPort::News::voiceMode) ||
             source == &port.broadcaster(OPEProcessorPort::News::tunings))
    {
        model.refresh();
        updateToolbarButtons();
        commandManager.commandStatusChanged();
    }
    else if (source == &port.broadcaster(OPEProcessorPort::News::clock))
    {
        model.refresh();
        updateTempoButton();
    }
    else if (source == &port.broadcaster(OPEProcessorPort::News::globals))
    {
        model.refresh();
        // The knob is set from the refreshed state, so a host or undo change to the master volume
        // shows on it.
        volumeKnob.setValue(model.state().masterVolume);
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    }
    // Runs after every kind of news, so a state change that switched view, such as an undo, also
    // switches the shown view.
    showStoredView();
}

void OrvaneProcessorEditor::parameterChangedByHost(metapatch_param_coords_t coords)
{
    metapatch_change_map_t map;
    // The map starts with no entry marked. Only the entry of the changed parameter's module is
    // merged.
    metapatch_change_map_clear(&map);
    const uint8_t position = metapatch_change_map_position(coords.section, coords.slot);
    // A position of 64 or more has no entry in the 64-entry map, so the refresh then marks
    // nothing.
    if (position < 64)
        map.entries[position] = metapatch_change_merge(map.entries[position], coords.param);
    model.refresh();
    refreshPatchDisplay(map);
}

void OrvaneProcessorEditor::updateSelection()
{
    const metapatch_module_coords_t selected = model.selectedModule;
    // Selecting a module while in the simple view switches to the advanced view first, so the
    // selection is visible.
    if (model.state().inAdvancedView == 0)
    {
        model.setInAdvancedView(true);
        updateModeButtons();
    }
    upperScope.setLastFocusedModule(selected);
    lowerScope.setLastFocusedModule(selected);
    signalView.setSelectedModule(selected);
    advancedView.selectionChanged(selected);
    commandManager.commandStatusChanged();
}

// --- timers and refresh ----------------------------------------------------------------------------------

void OrvaneProcessorEditor::editTimerCallback()
{
    // One-shot: the timer is stopped before the work, so applyEdit can start it again.
    editTimer.stopTimer();
    // Only the changes gathered since the last tick are redrawn. takePendingChanges empties them.
    refreshPatchDisplay(model.takePendingChanges());
    commandManager.commandStatusChanged();
    updateHistoryButtons();
}

void OrvaneProcessorEditor::refreshBankList(bool scrollToCurrent)
{
    bankList.refresh(scrollToCurrent);
}

void OrvaneProcessorEditor::patchTimerCallback()
{
    patchTimer.stopTimer();
    // Counts full redraws. Nothing in this file reads the count.
    ++fullRefreshCount;
    // A patch change redraws every module and the list, without scrolling.
    refreshPatchDisplay(wholeMap());
    refreshBankList(false);
    commandManager.commandStatusChanged();
    updateToolbarButtons();
    updateFeedbackDisplays();
}

void OrvaneProcessorEditor::bankTimerCallback()
{
    bankTimer.stopTimer();
    model.refresh();
    // Unlike the patch refresh, this one scrolls the list to the current patch.
    refreshBankList(true);
    commandManager.commandStatusChanged();
    updateToolbarButtons();
}

void OrvaneProcessorEditor::refreshPatchDisplay(const metapatch_change_map_t& changes)
{
    model.refresh();
    const metapatch_t& image = model.getPatch()->image;
    // A map entry counts as marked by the model's own test. The Patch module's entry 0 is also
    // checked for the exact values 1, 6 and 7 below.
    const auto marked = [&](int n) { return OPEEditorModel::isMarked(changes.entries[n]); };

    // 1.-3. The Patch module: accent colour, tuning and voice mode.
    if (marked(0) || changes.entries[0] == 1)
    {
        // An accent byte above 8 falls back to accent 0. For example, 12 gives 0 and 5 gives 5.
        // The list is redrawn as well.
        setAccentColour(image.bytes[1] <= 8 ? image.bytes[1] : 0);
        refreshBankList(false);
    }
    if (marked(0) || changes.entries[0] == 6)
        updateTuningButton();
    if (marked(0) || changes.entries[0] == 7)
        updateModeButton();

    // 4. A single marked slot becomes the selection.
    int markedCount = 0, lastMarked = -1;
    // Counts the marked entries over all 64 positions and remembers the last one.
    for (int n = 0; n < 64; ++n)
        if (marked(n))
        {
            ++markedCount;
            lastMarked = n;
        }
    // Exactly one marked module selects it, which switches to the advanced view. Zero marks, or
    // two or more, keep the selection.
    if (markedCount == 1)
        setSelection(metapatch_change_coords_table[static_cast<size_t>(lastMarked)]);

    // 5.-8. The scopes restart on a replaced modulator they show; the signal
    // view takes the oscillator and effect boxes, the effects' rows and, while
    // no live levels came, the static bus levels.
    upperScope.patchChanged(changes);
    lowerScope.patchChanged(changes);
    signalView.refreshFromPatch(changes, image);

    // 9. The shown view.
    if (model.state().inAdvancedView != 0)
        advancedView.patchChanged(changes);
    else
        simpleView.patchChanged(changes);

    // 10. The processing cost on the hardware sibling.
    const float estimate = metapatch_estimate_cpu_load(&image);
    // The estimate is clamped into 0 to 65535 so it fits the 16-bit field.
    const uint16_t load = static_cast<uint16_t>(opeClampToInt(estimate, 0, 65535));
    // The meter is touched only when the clamped value differs from the shown one, which spares a
    // repaint on most refreshes.
    if (load != shownCpuLoad)
    {
        shownCpuLoad = load;
        cpuLoadMeter.load = load;
        cpuLoadMeter.text = juce::String(load) + "%";
        cpuLoadMeter.repaint();
    }

    // 11. The host hears of every exposed parameter that changed.
    model.notifyHost(changes);
}

// --- toolbar state ---------------------------------------------------------------------------------------

void OrvaneProcessorEditor::pushUndoStep()
{
    // The processor records the snapshot. The refresh then brings the new undo position into the
    // state that enables the buttons.
    model.getPort().pushUndoSnapshot();
    model.refresh();
    commandManager.commandStatusChanged();
    updateHistoryButtons();
}

void OrvaneProcessorEditor::setToolbarButtonEnabled(OPEToolbarButton& button, bool enabled)
{
    // An unchanged state returns early without a repaint.
    if (button.isEnabled() == enabled)
        return;
    button.setEnabled(enabled);
    // A button disabled under the pointer loses its hover and the help text it showed, which would
    // otherwise stay until the pointer moved.
    if (!enabled)
    {
        button.clearHovered();
        clearHelp();
    }
    button.repaint();
}

void OrvaneProcessorEditor::updateHistoryButtons()
{
    const OPEStateCopy& s = model.state();
    // Undo is enabled above position 0 and redo below the top of the history. Next stays enabled
    // up to bank index 198, so index 199 disables it.
    setToolbarButtonEnabled(undoButton, s.undoPosition > 0);
    setToolbarButtonEnabled(redoButton, s.undoPosition < s.undoTop);
    setToolbarButtonEnabled(previousButton, s.bankIndex >= 1);
    setToolbarButtonEnabled(nextButton, s.bankIndex < 199);
}

void OrvaneProcessorEditor::updateToolbarButtons()
{
    updateHistoryButtons();
    updateTuningButton();
    updateModeButton();
    updateTempoButton();
    updateMonitorButton();
    // The polyphony count is shown as a plain decimal number.
    polyphonyButton.label = juce::String::formatted("%d", static_cast<int>(model.state().polyphony));
    polyphonyButton.contentKind = OPEToolbarButton::textContent;
    polyphonyButton.repaint();
}

void OrvaneProcessorEditor::updateTempoButton()
{
    // The clock is what the last block found; while no audio runs there is
    // none, and the tempo is the internal one the state holds.
    const bool running = model.getPort().isAudioRunning();
    // Clock modes 1 and 3 show the tempo from the processor's tempo word, keeping its low 12 bits
    // (0 to 4095). Mode 2 shows EXT, and any other mode leaves the label empty.
    const uint8_t clock = model.getPort().getClockMode();
    if (!running)
        tempoButton.label = juce::String::formatted("%d BPM", static_cast<int>(model.state().internalClockTempo));
    else if (clock == 1 || clock == 3)
        tempoButton.label = juce::String::formatted("%d BPM", static_cast<int>(model.getPort().getTempoWord() & 0xFFF));
    else if (clock == 2)
        tempoButton.label = "EXT";
    else
        tempoButton.label = {};
    tempoButton.contentKind = OPEToolbarButton::textContent;
    tempoButton.repaint();
    // The button is dimmed while audio runs, the host gives a valid position and the internal
    // clock is not forced.
    const bool dimmed = running && model.getPort().isHostPositionValid() && model.state().forceInternalClock == 0;
    if (dimmed != tempoButton.dimmed)
    {
        tempoButton.dimmed = dimmed;
        tempoButton.repaint();
    }
}

void OrvaneProcessorEditor::updateModeButton()
{
    // A patch byte of 2 forces MONO and 1 forces POLY, both shown as toggled. Any other value lets
    // the MIDI override or the state decide.
    const uint8_t forced = model.getPatch()->image.bytes[7];
    const OPEStateCopy& s = model.state();
    bool toggled;
    if (forced == 2)
    {
        modeButton.label = "MONO";
        toggled = true;
    }
    else if (forced == 1)
    {
        modeButton.label = "POLY";
        toggled = true;
    }
    else
    {
        // An override of 0 or 1 sets the mode, and 2 or more means no override, so the state
        // decides. For example, override 1 with polyphonic 0 gives POLY, toggled.
        const uint8_t o = model.getPort().getMidiVoiceModeOverride();
        const bool poly = o < 2 ? o != 0 : s.polyphonic != 0;
        modeButton.label = poly ? "POLY" : "MONO";
        // Toggled only when an override disagrees with the state's mode. With no override the
        // button is never toggled here.
        toggled = o < 2 && (o != 0) != (s.polyphonic != 0);
    }
    modeButton.contentKind = OPEToolbarButton::textContent;
    modeButton.repaint();
    const uint8_t mpeOverride = model.getPort().getMidiMpeOverride();
    // The MPE override follows the same rule: 0 or 1 decides, 2 or more defers to the state's mpe
    // flag.
    const bool mpe = mpeOverride < 2 ? mpeOverride != 0 : s.mpe != 0;
    modeButton.caption = mpe ? "MPE" : "MODE";
    modeButton.repaint();
    if (toggled != modeButton.toggled)
    {
        modeButton.toggled = toggled;
        modeButton.repaint();
    }
}

void OrvaneProcessorEditor::updateTuningButton()
{
    // While registered as an MTS-ESP client, the button shows MTS-ESP, lit when a master is
    // present. The tuning timer checks for a master every 2000 ms.
    if (model.getPort().isMtsClientRegistered())
    {
        if (tuningButton.toggled != mtsMasterPresent)
        {
            tuningButton.toggled = mtsMasterPresent;
            tuningButton.repaint();
        }
        tuningButton.label = "MTS-ESP";
        tuningButton.contentKind = OPEToolbarButton::textContent;
        tuningButton.repaint();
        if (!tuningTimer.isTimerRunning())
            tuningTimer.startTimer(2000);
        return;
    }
    // Any earlier toggled state from the MTS-ESP branch is cleared when the client is off.
    if (tuningButton.toggled)
    {
        tuningButton.toggled = false;
        tuningButton.repaint();
    }
    const uint64_t slot = tuningSlotInEffect();
    // Without audio, the name comes from the slot's bytes in the state. With audio running, the
    // engine's own name for the tuning in effect is used.
    const juce::String name =
        !model.getPort().isAudioRunning() ? tuningSlotName(slot) : model.getPort().getTuningNameInEffect();
    // An empty name falls back to the slot number counted from 1, so slot 0 shows TUN1 and slot 7
    // TUN8. Higher slots show None.
    if (name.isNotEmpty())
        tuningButton.label = name;
    else if (slot <= 7)
        tuningButton.label = juce::String::formatted("TUN%d", static_cast<int>(slot) + 1);
    else
        tuningButton.label = "None";
    tuningButton.contentKind = OPEToolbarButton::textContent;
    tuningButton.repaint();
}

uint64_t OrvaneProcessorEditor::tuningSlotInEffect()
{
    // The engine takes the patch's tuning at its next block: until audio runs,
    // the slot in effect is the one the patch and the global tuning select.
    if (model.getPort().isAudioRunning())
        return model.getPort().getTuningInEffect();
    // The patch's tuning byte and the global slot index together give the slot.
    return orvaneTuningSlotOf(model.getPatch()->image.bytes[6], model.state().globalTuningIndex);
}

juce::String OrvaneProcessorEditor::tuningSlotName(uint64_t slot) const
{
    // Slots at or above ORVANE_USER_TUNINGS give an empty name, which the button turns into a
    // number or None.
    if (slot >= ORVANE_USER_TUNINGS)
        return {};
    const OrvaneUserTuning& tuning = model.state().userTunings[slot];
    return orvaneNameFromBytes(tuning.name, sizeof tuning.name);
}

void OrvaneProcessorEditor::tuningTimerCallback()
{
    // When the client is not registered the timer stops itself, and a master counts as absent.
    bool present = false;
    if (model.getPort().isMtsClientRegistered())
        present = model.getPort().hasMtsMaster();
    else
        tuningTimer.stopTimer();
    // The button is redrawn only when the master's presence changed since the last check.
    if (present != mtsMasterPresent)
    {
        mtsMasterPresent = present;
        updateTuningButton();
    }
}

void OrvaneProcessorEditor::updateMonitorButton()
{
    // A held point above 10 falls back to the toolbar's point. The label shows OFF for any point
    // outside 0 to 10, otherwise the tap's name in upper case.
    const int p = model.heldMonitorPoint() <= 10 ? model.heldMonitorPoint() : model.toolbarMonitorPoint();
    monitorButton.contentKind = OPEToolbarButton::textContent;
    monitorButton.label = p > 10 || p < 0 ? juce::String("OFF") : juce::String(OPEEditorModel::monitorTapNames[p]).toUpperCase();
    monitorButton.repaint();
    // Toggled for any point from 0 up to, but not including, monitorOff.
    const bool toggled = p >= 0 && p < monitorOff;
    if (toggled != monitorButton.toggled)
    {
        monitorButton.toggled = toggled;
        monitorButton.repaint();
    }
}

void OrvaneProcessorEditor::updateModeButtons()
{
    const bool advanced = model.state().inAdvancedView != 0;
    // The button's label names the view it switches to, and it is toggled while the simple view
    // shows.
    viewButton.label = advanced ? "EDITOR" : "MATRIX";
    viewButton.contentKind = OPEToolbarButton::textContent;
    viewButton.repaint();
    if (viewButton.toggled != !advanced)
    {
        viewButton.toggled = !advanced;
        viewButton.repaint();
    }
    simpleView.setVisible(!advanced);
    advancedView.setVisible(advanced);
    // The view that becomes visible clears its old feedback and redraws every module. The other
    // view keeps its state while hidden.
    const metapatch_change_map_t all = wholeMap();
    OPEEditorView& shown = advanced ? static_cast<OPEEditorView&>(advancedView) : simpleView;
    shown.clearFeedback();
    shown.patchChanged(all);
    // The layout is run at once, not through the resize timer, so the view switch shows without
    // delay.
    layoutComponents();
    commandManager.commandStatusChanged();
}

void OrvaneProcessorEditor::showStoredView()
{
    const bool advanced = model.state().inAdvancedView != 0;
    // The views are switched only when their visibility disagrees with the state, so most
    // notifications skip the full redraw in updateModeButtons.
    if (advancedView.isVisible() != advanced || simpleView.isVisible() == advanced)
        updateModeButtons();
}

// --- live feedback -----------------------------------------------------------------------------------------

OPEValueMeterComponent* OrvaneProcessorEditor::getMeter(int index) noexcept
{
    // getMeter orders the meters by position 0 to 5, pitch-bend first. Any other index gives null.
    OPEValueMeterComponent* meters[] = { &pitchBendMeter, &expressionMeter, &controlAMeter,
                                         &controlBMeter,  &controlCMeter,   &controlDMeter };
    return index >= 0 && index < 6 ? meters[index] : nullptr;
}

void OrvaneProcessorEditor::forEachMeter(const std::function<void(OPEValueMeterComponent&, int)>& fn)
{
    // Each meter is paired with the index of the monitor value it shows: pitch-bend reads source 7
    // and the others sources 1 to 5, so these numbers differ from getMeter's positions.
    fn(pitchBendMeter, 7);
    fn(expressionMeter, 1);
    fn(controlAMeter, 2);
    fn(controlBMeter, 3);
    fn(controlCMeter, 4);
    fn(controlDMeter, 5);
}

void OrvaneProcessorEditor::applyFeedbackSpeed()
{
    juce::PropertiesFile* settings = getUserSettings();
    // Stored speed 0 runs the feedback every 30 ms and 1 every 100 ms. From 2 upward there is no
    // timer and the displays are cleared. With the timer stopped and a stored value of 2 or more,
    // the call returns without changes.
    const int a = settings != nullptr ? settings->getIntValue("FeedbackSpeed", 0) : 0;
    if (feedbackTimer.isTimerRunning())
        feedbackTimer.stopTimer();
    else if (a >= 2)
        return;
    const int b = settings != nullptr ? settings->getIntValue("FeedbackSpeed", 0) : 0;
    if (b < 2)
        feedbackTimer.startTimer(b == 0 ? 30 : 100);
    else
        updateFeedbackDisplays();
}

void OrvaneProcessorEditor::feedbackTimerCallback()
{
    const ScopedFlushDenormals flush;
    model.readMonitor();
    // One read of the monitor block per tick feeds every meter, scope and view below, so they all
    // show the same moment.
    const synth_dsp_monitor_block_t& monitor = model.monitor();

    // A meter repaints only when its bar covers other pixels than it drew.
    forEachMeter([&](OPEValueMeterComponent& meter, int source) {
        const juce::Rectangle<int> drawn = meter.barArea();
        // Values are clamped to -1 to 1 before the bar is measured, so an out-of-range source
        // cannot draw beyond the meter.
        meter.value = opeClampFloat(monitor.value_sources[source], -1.0f, 1.0f);
        if (meter.barArea() != drawn)
            meter.repaint();
    });

    upperScope.pushValue(monitor);
    lowerScope.pushValue(monitor);
    signalView.updateLevels(monitor);

    // Only the visible view gets live values.
    if (model.state().inAdvancedView != 0)
        advancedView.updateFeedback(monitor);
    else
        simpleView.updateFeedback(monitor);
}

void OrvaneProcessorEditor::updateFeedbackDisplays()
{
    forEachMeter([](OPEValueMeterComponent& meter, int) {
        // Only meters that are not already at zero repaint.
        if (meter.value != 0.0f)
        {
            meter.value = 0.0f;
            meter.repaint();
        }
    });
    for (OPEScopeComponent* scope : { &upperScope, &lowerScope })
    {
        scope->clearTrace();
        scope->repaint();
    }
    // The signal view falls back to the levels worked out from the patch image.
    signalView.clearLevels(model.getPatch()->image);
    if (model.state().inAdvancedView != 0)
        advancedView.clearFeedback();
    else
        simpleView.clearFeedback();
}

// --- menus and dialogs -------------------------------------------------------------------------------------

void OrvaneProcessorEditor::showToolbarPopupMenu(juce::PopupMenu menu, OPEToolbarButton& button)
{
    showToolbarPopupMenu(std::move(menu), button, nullptr);
}

void OrvaneProcessorEditor::showToolbarPopupMenu(juce::PopupMenu menu, OPEToolbarButton& button,
                                                 std::function<void(int)> onResult)
{
    menu.setLookAndFeel(lookAndFeel.get());
    // The deletion check keeps JUCE from showing a menu for an editor that has gone by the time it
    // opens.
    const auto options = juce::PopupMenu::Options().withTargetComponent(&button).withDeletionCheck(*this);
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    juce::Component::SafePointer<OPEToolbarButton> target(&button);
    opeShowMenuAsync(std::move(menu), options, [self, target, onResult = std::move(onResult)](int result) {
        // The result is dropped when the editor is gone or closing. The button may be gone on its
        // own, so it is checked separately.
        if (self == nullptr || self->closing)
            return;
        if (target != nullptr)
            target->clearHovered();
        // The menu's help text and the button's hover are cleared before the result acts, which
        // leaves the status bar clean after a choice or a dismissal.
        self->clearHelp();
        if (onResult)
            onResult(result);
    });
}

void OrvaneProcessorEditor::showModalAboveOverlay(OPEAlertWindow* window,
                                                  std::function<void(OPEAlertWindow&, int)> onResult)
{
    // A null window is ignored. During closing the window is deleted at once, so no dialog opens
    // over a window that is going away.
    if (window == nullptr)
        return;
    if (closing)
    {
        delete window;
        return;
    }
    // The editor stays disabled until PendingModalCall re-enables it when the dialog closes. The
    // overlay snapshot dims the window meanwhile.
    setEnabled(false);
    modalOverlay.refreshSnapshot({}, {});
    // Always on top only in a plug-in, where the host's window could otherwise cover the dialog.
    window->setAlwaysOnTop(!isStandalone());
    // SafePointers of dialogs already deleted are pruned before the new one is added, so the list
    // holds only dialogs still worth dismissing.
    openDialogs.erase(std::remove(openDialogs.begin(), openDialogs.end(), nullptr), openDialogs.end());
    openDialogs.emplace_back(window);
    // The last argument leaves deletion of the window to the PendingModalCall, which owns it.
    window->enterModalState(true, new PendingModalCall(*this, window, std::move(onResult)), false);
}

void OrvaneProcessorEditor::showModalAboveOverlay(const juce::String& title, const juce::String& message)
{
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    // Built on a later message, so a call from inside another dialog's result handler opens this
    // dialog after that handler has returned.
    juce::MessageManager::callAsync([self, title, message] {
        if (self == nullptr || self->closing)
            return;
        auto* window = new OPEAlertWindow(title, message, juce::MessageBoxIconType::NoIcon, self.getComponent());
        window->setLookAndFeel(&self->getLookAndFeel());
        window->setOpaque(false);
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        // A message box has no result handler. Closing it only re-enables the editor and clears
        // the overlay.
        self->showModalAboveOverlay(window, nullptr);
    });
}

void OrvaneProcessorEditor::showModalAboveOverlay(const OPEFileChooserRequest& request,
                                                  std::function<void(const juce::Array<juce::File>&)> onDone,
                                                  juce::FilePreviewComponent* preview)
{
    if (closing)
        return;
    setEnabled(false);
    modalOverlay.refreshSnapshot({}, {});
    // Each chooser gets a fresh id. Its callback removes the entry by that id, since the list can
    // change while it is open.
    const int id = ++lastChooserId;
    // The entry goes in before the launch, so a callback that runs during the launch still finds
    // it to remove.
    openChoosers.push_back({ id, nullptr });
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    std::unique_ptr<juce::FileChooser> chooser = platform->launchFileChooser(
        request, *this, preview, [self, id, onDone = std::move(onDone)](const juce::Array<juce::File>& files) {
            if (self == nullptr || self->closing)
                return;
            // The editor is re-enabled and the overlay cleared before onDone runs, so a dialog
            // that onDone opens can disable the editor again.
            self->setEnabled(true);
            self->modalOverlay.clear();
            self->releaseChooser(id);
            if (onDone)
                onDone(files);
        });
    // The chooser is stored in its entry after the launch. When the callback already ran, no entry
    // matches and the chooser is deleted at the end of this call.
    for (OpenChooser& open : openChoosers)
        if (open.id == id)
            open.chooser = std::move(chooser);
}

void OrvaneProcessorEditor::releaseChooser(int id)
{
    for (auto it = openChoosers.begin(); it != openChoosers.end(); ++it)
        if (it->id == id)
        {
            // The chooser may still be inside its own call: it is let go once that returns.
            std::shared_ptr<juce::FileChooser> finished(it->chooser.release());
            openChoosers.erase(it);
            if (finished != nullptr)
                juce::MessageManager::callAsync([finished] {});
            return;
        }
}

bool OrvaneProcessorEditor::openSettings()
{
    // Only the standalone program has the settings dialog. A plug-in returns false without dimming
    // anything.
    if (!isStandalone())
        return false;
    modalOverlay.refreshSnapshot({}, {});
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    // The callback clears the overlay when the settings dialog closes, unless the editor is gone
    // or closing by then.
    const bool opened = platform->showStandaloneSettings([self] {
        if (self != nullptr && !self->closing)
            self->modalOverlay.clear();
    });
    // Without the standalone window there is no dialog to wait for.
    if (!opened)
        modalOverlay.clear();
    return opened;
}

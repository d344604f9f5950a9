// The toolbar's menus (voice mode, polyphony, tempo with its dialog, monitor,
// MIDI mappings, tuning), the MIDI mapping items shared with the value meters,
// and the value meters' value-source menu.
//
// Menus are built anew at each opening and act through item actions or a
// result handler that hold the window by a SafePointer. An action names the
// field it writes and the value; it takes its undo step and writes inside the
// state guard when it runs, never through a pointer kept from the menu's build.
#include "editor/OrvaneProcessorEditor.h"

#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamMenus.h"

#include <algorithm>

namespace
{
// Indexed by the codes 0 to 5 that mpePressure and mpeSlide hold; mpeTargetName and the MPE target
// submenus read it, so its order is the order of those codes.
const char* const mpeTargetNames[6] = { "None", "Expression", "Control A", "Control B", "Control C", "Control D" };

// The names of the value sources with MIDI mapping items (value-source catalogue names).
juce::String mappingSourceName(uint8_t source)
{
    // Only these six source codes get a name; any other source gets an empty string, which
    // addMidiMappingItems takes as "this source has no MIDI mapping items". The names for codes 1
    // to 5 line up with target codes 1 to 5 in mpeTargetNames, which lets the MPE marks below
    // compare a target code with a source code directly.
    switch (source)
    {
    case 7:
        return "Pitch-bend";
    case 1:
        return "Expression/VelEnv";
    case 2:
        return "Control A";
    case 3:
        return "Control B";
    case 4:
        return "Control C";
    case 5:
        return "Control D";
    default:
        return {};
    }
}

// A code outside 0 to 5 gives an empty string, so the toolbar item then reads "MPE Pressure ()".
juce::String mpeTargetName(int32_t code)
{
    return code >= 0 && code <= 5 ? juce::String(mpeTargetNames[code]) : juce::String();
}

// The tempo the dialog stores for a typed value t >= 1.
int storedTempo(int typed)
{
    // Callers turn away values below 1 first. For example, 3 is stored as 5, 120 as 120, and 999
    // (the largest three-digit entry) as 500.
    return std::clamp(typed, 5, 500);
}
} // namespace

// --- voice mode and polyphony ------------------------------------------------------------------------

void OrvaneProcessorEditor::onModeButtonClicked()
{
    // The checkmarks show the state as it was when the menu was built; each action reads the live
    // state again when it runs.
    const OPEStateCopy& s = model.state();
    juce::PopupMenu menu;
    // The mode goes through the port rather than changeStateWithUndo, and then the same three
    // steps historyChanged runs keep the model, the command states and the undo buttons in step
    // with it.
    menu.addItem("Monophonic", true, s.polyphonic == 0, menuAction([](OrvaneProcessorEditor& e) {
                     e.model.getPort().setPolyphonicMode(false);
                     e.model.refresh();
                     e.commandManager.commandStatusChanged();
                     e.updateHistoryButtons();
                 }));
    menu.addItem("Polyphonic", true, s.polyphonic != 0, menuAction([](OrvaneProcessorEditor& e) {
                     e.model.getPort().setPolyphonicMode(true);
                     e.model.refresh();
                     e.commandManager.commandStatusChanged();
                     e.updateHistoryButtons();
                 }));
    menu.addSeparator();
    menu.addItem("MPE", true, s.mpe != 0, menuAction([](OrvaneProcessorEditor& e) {
                     // A toggle: any non-zero value becomes 0 and 0 becomes 1, all in one undo
                     // step.
                     e.changeStateWithUndo([](OrvaneStateBlock& state) { state.mpe = state.mpe != 0 ? 0 : 1; });
                     // The engine follows the setting again, whatever MIDI had chosen.
                     e.model.getPort().clearMidiMpeOverride();
                     // This is announced after the state has changed and the MIDI override has
                     // been cleared, so whoever hears it sees the final setting.
                     e.model.getPort().announce(OPEProcessorPort::News::voiceMode);
                 }));
    showToolbarPopupMenu(std::move(menu), modeButton);
}

void OrvaneProcessorEditor::addPolyphonyItem(juce::PopupMenu& menu, int voices)
{
    // The label is built as "%d voice" plus "s", for example "8 voices". The voice count is
    // captured by value and stored narrowed to a byte.
    menu.addItem(juce::String::formatted("%d voice", voices) + "s", true, voices == model.state().polyphony,
                 menuAction([voices](OrvaneProcessorEditor& e) {
                     e.changeStateWithUndo(
                         [voices](OrvaneStateBlock& state) { state.polyphony = static_cast<uint8_t>(voices); });
                     e.model.getPort().announce(OPEProcessorPort::News::voiceMode);
                 }));
}

void OrvaneProcessorEditor::onPolyphonyButtonClicked()
{
    juce::PopupMenu menu;
    // Only these four counts are offered; a polyphony value outside them shows no tick.
    for (int voices : { 4, 8, 12, 16 })
        addPolyphonyItem(menu, voices);
    showToolbarPopupMenu(std::move(menu), polyphonyButton);
}

// --- tempo ------------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::onTempoButtonClicked()
{
    const OPEStateCopy& s = model.state();
    juce::PopupMenu menu;
    // The label shows the tempo as it was when the menu opened. The item changes nothing itself;
    // it only opens the dialog.
    menu.addItem(juce::String::formatted("Set Internal Tempo (%d BPM)...", static_cast<int>(s.internalClockTempo)),
                 true, false, menuAction([](OrvaneProcessorEditor& e) { e.showTempoDialog(); }));
    menu.addItem("Always Use Internal Tempo", true, s.forceInternalClock != 0,
                 menuAction([](OrvaneProcessorEditor& e) {
                     e.changeStateWithUndo([](OrvaneStateBlock& state) {
                         // A toggle like the MPE item: any non-zero value becomes 0 and 0 becomes
                         // 1.
                         state.forceInternalClock = state.forceInternalClock != 0 ? 0 : 1;
                     });
                     // After the state changes, the clock news goes out and the toolbar and
                     // command states are redrawn, in the same order as the tempo dialog uses.
                     e.model.getPort().announce(OPEProcessorPort::News::clock);
                     e.updateToolbarButtons();
                     e.commandManager.commandStatusChanged();
                 }));
    showToolbarPopupMenu(std::move(menu), tempoButton);
}

void OrvaneProcessorEditor::showTempoDialog()
{
    auto* window = new OPEAlertWindow("Internal Tempo", {}, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&getLookAndFeel());
    window->setOpaque(false);
    // The field starts with the tempo as it is when the dialog opens.
    window->addTextEditor("bpm", juce::String(model.state().internalClockTempo), "Tempo (BPM)", false);
    if (juce::TextEditor* field = window->getTextEditor("bpm"))
        field->setInputRestrictions(3, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    juce::Component::SafePointer<OPEAlertWindow> dialog(window);
    // Focus is taken only after the dialog shows. The SafePointer drops the call if the dialog is
    // already gone by then.
    juce::MessageManager::callAsync([dialog] {
        if (dialog != nullptr)
            if (juce::TextEditor* field = dialog->getTextEditor("bpm"))
                field->grabKeyboardFocus();
    });

    showModalAboveOverlay(window, [this](OPEAlertWindow& w, int result) {
        // Result 0 is Cancel or Escape; any other result goes on to read the field.
        if (result == 0)
            return;
        const juce::TextEditor* field = w.getTextEditor("bpm");
        // An empty field parses as 0, and so does a missing editor; both lead to the Invalid Tempo
        // alert instead of a stored value.
        const int typed = field != nullptr ? field->getText().getIntValue() : 0;
        if (typed < 1)
        {
            showModalAboveOverlay("Invalid Tempo", "The tempo must be a positive number.");
            return;
        }
        // After clamping, the value is at most 500, so it fits the 16-bit field.
        const uint16_t tempo = static_cast<uint16_t>(storedTempo(typed));
        changeStateWithUndo([tempo](OrvaneStateBlock& state) { state.internalClockTempo = tempo; });
        model.getPort().announce(OPEProcessorPort::News::clock);
        updateToolbarButtons();
        commandManager.commandStatusChanged();
    });
}

// --- monitor ------------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::onMonitorButtonClicked()
{
    // A click toggles the monitor. With a tap from 0 to 10 chosen, it is switched off at once;
    // otherwise the menu offers the eleven taps.
    if (model.toolbarMonitorPoint() <= 10)
    {
        // A tap chosen in the toolbar: the click switches it off without a menu.
        signalView.setMonitoredModule(model.setToolbarMonitorPoint(OPEEditorModel::monitorOff));
        updateMonitorButton();
        return;
    }
    juce::PopupMenu menu;
    // Item IDs are tap plus 1 because ID 0 means the menu was dismissed; the handler below
    // subtracts the 1 again.
    for (int tap = 0; tap <= 10; ++tap)
        menu.addItem(tap + 1, OPEEditorModel::monitorTapNames[tap], true, tap == model.toolbarMonitorPoint());
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    showToolbarPopupMenu(std::move(menu), monitorButton, [self](int result) {
        // A result outside 1 to 11 is a dismissal. A closed window drops the choice.
        if (self == nullptr || result < 1 || result > 11)
            return;
        self->signalView.setMonitoredModule(self->model.setToolbarMonitorPoint(result - 1));
        self->updateMonitorButton();
    });
}

// --- MIDI mappings ---------------------------------------------------------------------------------------

int OrvaneProcessorEditor::readMappingField(const OrvaneMidiMapping& m, MappingField field) noexcept
{
    // The cases cover every MappingField; the return after the switch is reached only for a value
    // outside the enum.
    switch (field)
    {
    case MappingField::expression0: return m.exprCC0;
    case MappingField::expression1: return m.exprCC1;
    case MappingField::expression2: return m.exprCC2;
    case MappingField::controlA0: return m.ctrl0CC0;
    case MappingField::controlA1: return m.ctrl0CC1;
    case MappingField::controlB0: return m.ctrl1CC0;
    case MappingField::controlB1: return m.ctrl1CC1;
    case MappingField::controlC0: return m.ctrl2CC0;
    case MappingField::controlC1: return m.ctrl2CC1;
    case MappingField::controlD0: return m.ctrl3CC0;
    case MappingField::controlD1: return m.ctrl3CC1;
    case MappingField::bendRange: return m.bendRange;
    case MappingField::mpeBendRange: return m.mpeBendRange;
    case MappingField::mpePressure: return m.mpePressure;
    case MappingField::mpeSlide: return m.mpeSlide;
    }
    return 0;
}

void OrvaneProcessorEditor::writeMappingField(MappingField field, int value)
{
    // The whole write happens inside one changeStateWithUndo call, so each menu choice is exactly
    // one undo step.
    changeStateWithUndo([field, value](OrvaneStateBlock& state) {
        OrvaneMidiMapping& m = state.midiMapping;
        // The value is clamped to a byte, so 300 becomes 255 and -1 becomes 0. Pressure and slide
        // are clamped to 0 to 5 instead, the range of the MPE target codes.
        const uint8_t byte = static_cast<uint8_t>(std::clamp(value, 0, 255));
        switch (field)
        {
        case MappingField::expression0: m.exprCC0 = byte; break;
        case MappingField::expression1: m.exprCC1 = byte; break;
        case MappingField::expression2: m.exprCC2 = byte; break;
        case MappingField::controlA0: m.ctrl0CC0 = byte; break;
        case MappingField::controlA1: m.ctrl0CC1 = byte; break;
        case MappingField::controlB0: m.ctrl1CC0 = byte; break;
        case MappingField::controlB1: m.ctrl1CC1 = byte; break;
        case MappingField::controlC0: m.ctrl2CC0 = byte; break;
        case MappingField::controlC1: m.ctrl2CC1 = byte; break;
        case MappingField::controlD0: m.ctrl3CC0 = byte; break;
        case MappingField::controlD1: m.ctrl3CC1 = byte; break;
        case MappingField::bendRange: m.bendRange = byte; break;
        case MappingField::mpeBendRange: m.mpeBendRange = byte; break;
        case MappingField::mpePressure: m.mpePressure = std::clamp(value, 0, 5); break;
        case MappingField::mpeSlide: m.mpeSlide = std::clamp(value, 0, 5); break;
        }
    });
}

juce::String OrvaneProcessorEditor::ccName(int code)
{
    // Any code at or above the "none" code reads as "None", the pressure code reads as
    // "Aftertouch", and all other codes read as "CC n".
    if (code >= ORVANE_MIDI_CC_NONE)
        return "None";
    if (code == ORVANE_MIDI_CC_PRESSURE)
        return "Aftertouch";
    return juce::String::formatted("CC %d", code);
}

juce::PopupMenu OrvaneProcessorEditor::mappingSubmenuForCC(MappingField field)
{
    const int current = readMappingField(model.state().midiMapping, field);
    juce::PopupMenu menu;
    const auto add = [&](int code) {
        // The None item is also ticked when the current value is above the "none" code, so an
        // out-of-range value still shows a tick.
        menu.addItem(ccName(code), true, code == current || (code == ORVANE_MIDI_CC_NONE && current >= code),
                     menuAction([field, code](OrvaneProcessorEditor& e) { e.writeMappingField(field, code); }));
    };
    add(ORVANE_MIDI_CC_NONE);
    add(ORVANE_MIDI_CC_PRESSURE);
    // After the two special entries come controllers 0 to 119.
    for (int cc = 0; cc < 120; ++cc)
        add(cc);
    return menu;
}

juce::PopupMenu OrvaneProcessorEditor::mappingSubmenuForBendRange(MappingField field)
{
    const int current = readMappingField(model.state().midiMapping, field);
    juce::PopupMenu menu;
    // There are 97 items, from 0 to 96 semitones, each writing its own value.
    for (int semitones = 0; semitones <= 96; ++semitones)
        menu.addItem(juce::String::formatted("%d st", semitones), true, semitones == current,
                     menuAction([field, semitones](OrvaneProcessorEditor& e) {
                         e.writeMappingField(field, semitones);
                     }));
    return menu;
}

bool OrvaneProcessorEditor::addMidiMappingItems(juce::PopupMenu& menu, uint8_t source, bool withHeader,
                                                const juce::String& headerTemplate)
{
    const juce::String name = mappingSourceName(source);
    // A source with no name adds nothing at all, header included, and the caller learns this from
    // the false result.
    if (name.isEmpty())
        return false;
    if (withHeader)
        menu.addSectionHeader(headerTemplate.isEmpty() ? name : headerTemplate.replace("%N", name));

    const OrvaneMidiMapping& m = model.state().midiMapping;
    // Pitch-bend has no controller slots; it gets its two range submenus instead.
    if (source == 7)
    {
        menu.addSubMenu(juce::String::formatted("Global range (%dst)", static_cast<int>(m.bendRange)),
                        mappingSubmenuForBendRange(MappingField::bendRange));
        menu.addSubMenu(juce::String::formatted("MPE range (%dst)", static_cast<int>(m.mpeBendRange)),
                        mappingSubmenuForBendRange(MappingField::mpeBendRange));
        return true;
    }

    // The table is indexed by source 1 to 5, and row 0 is never read. The third entry of each
    // control row is value-initialised, and with a count of 2 it is never reached.
    static constexpr MappingField fields[6][3] = {
        {},
        { MappingField::expression0, MappingField::expression1, MappingField::expression2 },
        { MappingField::controlA0, MappingField::controlA1 },
        { MappingField::controlB0, MappingField::controlB1 },
        { MappingField::controlC0, MappingField::controlC1 },
        { MappingField::controlD0, MappingField::controlD1 },
    };
    // Expression has three controller slots and each control has two.
    const int count = source == 1 ? 3 : 2;
    for (int k = 0; k < count; ++k)
    {
        const MappingField field = fields[source][k];
        // Each slot is labelled with its number and its current controller, for example "1. CC
        // 11", and opens the controller list for that field.
        menu.addSubMenu(juce::String::formatted("%d. ", k + 1) + ccName(readMappingField(m, field)),
                        mappingSubmenuForCC(field));
    }
    // Where MPE pressure and slide go; they are changed in the toolbar's menu.
    if (m.mpePressure == source)
        menu.addItem("MPE Pressure", false, true, nullptr);
    // These marks are disabled, ticked and have no action; they only show which source MPE
    // pressure or slide feeds.
    if (m.mpeSlide == source)
        menu.addItem("MPE Slide", false, true, nullptr);
    return true;
}

void OrvaneProcessorEditor::onMappingsButtonClicked()
{
    const OrvaneMidiMapping& m = model.state().midiMapping;
    juce::PopupMenu menu;
    const auto mpeTargetMenu = [this](MappingField field, int32_t current) {
        juce::PopupMenu sub;
        // Each of the six targets writes its code into the field; the current code is ticked.
        for (int code = 0; code <= 5; ++code)
            sub.addItem(mpeTargetNames[code], true, code == current,
                        menuAction([field, code](OrvaneProcessorEditor& e) { e.writeMappingField(field, code); }));
        return sub;
    };
    menu.addSubMenu("MPE Pressure (" + mpeTargetName(m.mpePressure) + ")",
                    mpeTargetMenu(MappingField::mpePressure, m.mpePressure));
    menu.addSubMenu("MPE Slide (" + mpeTargetName(m.mpeSlide) + ")", mpeTargetMenu(MappingField::mpeSlide, m.mpeSlide));
    // Pitch-bend comes first, then expression and the four controls, each under its own header.
    for (uint8_t source : { 7, 1, 2, 3, 4, 5 })
        addMidiMappingItems(menu, source, true, {});
    showToolbarPopupMenu(std::move(menu), midiMappingsButton);
}

// --- the value meters' menu ----------------------------------------------------------------------------

void OrvaneProcessorEditor::onRightClickFromObjectRepresentingValueSource(uint8_t source)
{
    const metapatch_record_t* patch = model.getPatch();
    // The free slot is found when the menu is built and carried into the handler, where it is
    // checked again.
    const int firstFree = opeFirstFreeMapping(patch);

    juce::PopupMenu menu;
    // "Add mapping to..." is offered only while at least one mapping slot is free.
    if (firstFree < static_cast<int>(METAPATCH_MAPPING_SLOTS))
        menu.addSubMenu("Add mapping to...", OPEParamMenus::buildParameterMenu(255, 255, patch->image));
    const juce::PopupMenu goTo = OPEParamMenus::buildMappingMenu(source, patch->image);
    bool anyMapping = false;
    // The "Go to..." submenu is added only if it holds at least one item that is not a separator.
    for (juce::PopupMenu::MenuItemIterator it(goTo); it.next();)
        anyMapping = anyMapping || !it.getItem().isSeparator;
    if (anyMapping)
        menu.addSubMenu("Go to...", goTo);
    // For a source without a name, this adds nothing, so the menu may hold only the mapping
    // submenus, or be empty.
    addMidiMappingItems(menu, source, true, "MIDI Mapping for %N");

    menu.setLookAndFeel(lookAndFeel.get());
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    // Shown at the mouse: no target component, so the window's deletion is watched.
    opeShowMenuAsync(std::move(menu), juce::PopupMenu::Options().withDeletionCheck(*this),
                     [self, firstFree, source](int result) {
                         // A result of 0 or below means the menu was dismissed.
                         if (self == nullptr || self->closing || result <= 0)
                             return;
                         OrvaneProcessorEditor& e = *self;
                         if ((result & OPEParamMenus::destinationFlag) != 0)
                         {
                             // The low byte is the destination, and the byte above it goes to
                             // opeWriteNewMapping as its other byte; a destination above 128 is
                             // ignored.
                             const int destination = result & 255;
                             // The patch may have changed while the menu was open: a slot
                             // taken meanwhile is not overwritten.
                             if (destination > 128 || !opeMappingIsFree(e.getPatch(), firstFree))
                                 return;
                             // The write goes into the slot found when the menu was built, and
                             // only after the check above has found it still free.
                             opeWriteNewMapping(e, firstFree, source, static_cast<uint8_t>((result >> 8) & 255),
                                                static_cast<uint8_t>(destination));
                             return;
                         }
                         // Selection needs the source flag set and bits 5 to 7 clear. The low five
                         // bits then pick a mapping from 0 to 31; for example, low bits of 5
                         // select mapping 5.
                         if ((result & OPEParamMenus::mappingFromSourceFlag) != 0 && (result & 0xE0) == 0)
                             e.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS,
                                                                    static_cast<uint8_t>(result & 31)));
                     });
}

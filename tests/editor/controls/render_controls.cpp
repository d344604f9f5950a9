// Renders every control of the editor's widget set in each of the five
// appearance settings and a few accent colours into PNG files, plus the same
// sheets at 150% scale and a real popup menu on the display, so the drawing can
// be looked at. Usage: editor_controls_render <output folder>
#include "editor_test_rig.h"

#include "editor/controls/OPEParamDestinationSelector.h"
#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPEParamMenus.h"
#include "editor/controls/OPEParamSelector.h"
#include "editor/controls/OPEParamSpinner.h"
#include "editor/controls/OPEParamSwitchbox.h"
#include "editor/controls/OPESmallWidgets.h"
#include "editor/controls/OPEToolbarButton.h"
#include "support/x11_atoms.h"

#include <cstdlib>
#include <iostream>

namespace
{
constexpr uint8_t general = METAPATCH_SECTION_GENERAL;
constexpr uint8_t mappings = METAPATCH_SECTION_MAPPINGS;

const metapatch_param_t& paramOf(FakeEditor& editor, metapatch_param_coords_t c)
{
    return *metapatch_find_slot_param(&editor.patch.image, c);
}

// Holds a control and lets the sheet put it in a given state.
class Sheet : public juce::Component
{
public:
    explicit Sheet(FakeEditor& e) : editor(e)
    {
        // Opaque because paint fills the whole area with the look-and-feel's background colour, so
        // JUCE need not paint anything behind the sheet.
        setOpaque(true);
        // These patch writes run in every Sheet constructed, so each appearance and accent
        // combination starts from the same patch state on the shared FakeEditor.
        editor.set(mappings, 5, 0, METAPATCH_VALUE_SOURCE_MACRO1 + 1); // macro 2 drives a mapping
        editor.set(mappings, 5, 1, 8);
        // Puts 3 into the patch at {general, 0, 1}, the same value the colour-list selector in row
        // 2 displays, so the patch and the control agree.
        editor.set(general, 0, 1, 3);

        // Row 1: knobs.
        knob({general, 0, 0}, 127);                     // unipolar, full
        // The three bipolar knobs share one parameter and differ only in displayed value, so a
        // value of 64 draws no arc and 100 and 20 draw arcs to either side.
        knob({general, 0, 2}, 64);                      // bipolar at the centre
        knob({general, 0, 2}, 100);                     // bipolar above
        knob({general, 0, 2}, 20);                      // bipolar below
        auto& live = knob({general, 0, 0}, 40);         // with live modulation
        // One block is reused for every control fed below, so entries written for an earlier
        // control are still present when a later one reads it.
        synth_dsp_monitor_block_t monitor{};
        // All offsets start at -1 and only entry 0 is filled, pairing offset 0 with value 90
        // against the knob's displayed 40.
        for (auto& o : monitor.modulated_offsets)
            o = -1;
        monitor.modulated_offsets[0] = 0;
        monitor.modulated_values[0] = 90;
        live.updateFeedback(monitor);
        auto& morph = knob({general, METAPATCH_GENERAL_MACROS, 11}, 80);
        morph.morphStyle = true;
        auto& dimmed = knob({general, METAPATCH_GENERAL_MACROS, 0}, 50); // macro without mappings
        dimmed.macroDisplay = true;
        auto& shown = knob({general, METAPATCH_GENERAL_MACROS, 1}, 50);  // macro with a mapping
        shown.macroDisplay = true;
        // The block still carries the modulated entry set above; only value source 29 is added
        // before the shown macro knob reads it.
        monitor.value_sources[29] = 0.8f;
        shown.updateFeedback(monitor);
        auto& big = knob({general, 0, 0}, 96);
        // Resized after place ran with 44 by 44, so it keeps that position while the row spacing
        // and height stay as computed for 44.
        big.setSize(64, 64);

        // Row 2: spinners, selectors, switch boxes, checkboxes.
        add(std::make_unique<OPEParamSpinner>(editor, coords({general, METAPATCH_GENERAL_ARP, 4}),
                                              paramOf(editor, {general, METAPATCH_GENERAL_ARP, 4})), 70, 24, 3);
        // The three spinners differ in displayed value (3, 7, 5) and pointer state: plain, hovered
        // by an enter event, and hovered then pressed without a release.
        auto& hot = add(std::make_unique<OPEParamSpinner>(editor, coords({general, METAPATCH_GENERAL_ARP, 4}),
                                                          paramOf(editor, {general, METAPATCH_GENERAL_ARP, 4})), 70, 24, 7);
        Mouse::enter(hot, {10.0f, 10.0f});
        auto& pressedSpinner = add(std::make_unique<OPEParamSpinner>(editor, coords({general, METAPATCH_GENERAL_ARP, 4}),
                                                          paramOf(editor, {general, METAPATCH_GENERAL_ARP, 4})), 70, 24, 5);
        Mouse::enter(pressedSpinner, {10.0f, 10.0f});
        Mouse::press(pressedSpinner, {10.0f, 10.0f});
        selector({general, 0, 1}, 3);                                        // colour list
        selector({mappings, 0, 0}, 1);                                       // value source on a mapping
        auto& lamp = selector({mappings, 1, 0}, 2);                          // lit lamp
        // Value source 2 is set before the lamp selector reads the block, so its lamp draws lit.
        monitor.value_sources[2] = 0.7f;
        lamp.updateFeedback(monitor);
        // Writes the same value the two tab selectors display into oscillator slot 0, so the patch
        // and the tabs agree.
        editor.set(METAPATCH_SECTION_OSC, 0, 0, 34);
        auto& tab = selector({METAPATCH_SECTION_OSC, 0, 0}, 34);             // module-kind tab
        tab.setSize(110, 24);
        auto& selectedTab = selector({METAPATCH_SECTION_OSC, 0, 0}, 34);
        selectedTab.setSize(110, 24);
        // The second tab is the same as the first except that it is marked selected, so the two
        // can be compared side by side.
        selectedTab.setSelected(true);
        auto& dest = add(std::make_unique<OPEParamDestinationSelector>(editor, coords({mappings, 2, 1}),
                                                                       paramOf(editor, {mappings, 2, 1})), 150, 24, 0);
        // The destination selector shows two values, taken from the patch bytes at params 1 and 2
        // of mapping slot 2 and passed with those parameter indices.
        dest.setDisplayedValue(editor.byte(mappings, 2, 1), 1);
        dest.setDisplayedValue(editor.byte(mappings, 2, 2), 2);
        add(std::make_unique<OPEParamSwitchbox>(editor, coords({general, 0, 5}), paramOf(editor, {general, 0, 5})), 60,
            24, 1);
        auto& tall = add(std::make_unique<OPEParamSwitchbox>(editor, coords({general, 0, 5}), paramOf(editor, {general, 0, 5})),
                         60, 40, 0);
        tall.setSize(60, 40);
        // findParamOfType reports the first effect kind with a boolean parameter and that
        // parameter's index; its result is not checked, so when none exists both stay 0.
        uint8_t kind = 0, param = 0;
        findParamOfType(METAPATCH_SECTION_FX, metapatch_type_boolean, kind, param);
        // Puts that kind into effect slot 0, so the checkbox parameter looked up at {fx, 0, param}
        // belongs to a kind that has it.
        editor.set(METAPATCH_SECTION_FX, 0, 0, kind);
        // Two checkboxes on the same parameter, displayed off (0) and on (1).
        add(std::make_unique<OPEParamCheckbox>(editor, coords({METAPATCH_SECTION_FX, 0, param}),
                                               paramOf(editor, {METAPATCH_SECTION_FX, 0, param})), 40, 40, 0);
        add(std::make_unique<OPEParamCheckbox>(editor, coords({METAPATCH_SECTION_FX, 0, param}),
                                               paramOf(editor, {METAPATCH_SECTION_FX, 0, param})), 40, 40, 1);

        // Row 3: toolbar and small widgets.
        auto& text = toolbarButton(70, 36);
        text.contentKind = OPEToolbarButton::textContent;
        text.label = "120.0";
        text.caption = "TEMPO";
        auto& glyph = toolbarButton(36, 36);
        glyph.contentKind = OPEToolbarButton::iconGlyph;
        auto& plug = toolbarButton(36, 36);
        plug.contentKind = OPEToolbarButton::audioIconGlyph;
        auto& toggled = toolbarButton(36, 36);
        toggled.contentKind = OPEToolbarButton::audioIconGlyph;
        toggled.toggled = true;
        auto& light = toolbarButton(70, 36);
        light.lightStyle = true;
        light.contentKind = OPEToolbarButton::textContent;
        light.label = "Light";
        auto& dimmedButton = toolbarButton(36, 36);
        dimmedButton.contentKind = OPEToolbarButton::iconGlyph;
        dimmedButton.dimmed = true;
        // The toolbar knob is not a parameter control, so it takes its value through setValue and
        // is placed and kept by hand, like the widgets that follow.
        auto volume = std::make_unique<OPEToolbarKnob>(&editor);
        volume->setValue(160);
        place(*volume, 36, 36);
        owned.push_back(std::move(volume));

        auto header = std::make_unique<OPETextButton>(editor);
        header->text = "OSCILLATORS";
        place(*header, 100, 18);
        owned.push_back(std::move(header));
        auto label = std::make_unique<OPELabelComponent>(editor);
        label->text = "Caption";
        place(*label, 70, 20);
        owned.push_back(std::move(label));
        auto pill = std::make_unique<OPELabelComponent>(editor);
        pill->text = "Pill";
        pill->pill = true;
        pill->justification = juce::Justification::centred;
        place(*pill, 70, 24);
        owned.push_back(std::move(pill));
        // Three meters: one unipolar and two bipolar, one bipolar with a negative value, each
        // drawn with a short caption.
        for (auto [bipolar, value, caption] : {std::tuple{false, 0.6f, "A"}, {true, -0.5f, "B"}, {true, 0.75f, "PB"}})
        {
            auto meter = std::make_unique<OPEValueMeterComponent>(editor);
            meter->bipolar = bipolar;
            meter->value = value;
            meter->text = caption;
            place(*meter, 24, 30);
            owned.push_back(std::move(meter));
        }
        // Two load readings, one under 100 and one over, each with its number as the text.
        for (uint16_t load : {47, 130})
        {
            auto cpu = std::make_unique<OPECPULoadComponent>(editor);
            cpu->load = load;
            cpu->text = juce::String(load) + "%";
            place(*cpu, 60, 20);
            owned.push_back(std::move(cpu));
        }

        // Row 4: menu items drawn by the look-and-feel and the item component.
        newRow();
        for (auto [title, value, description, colour] :
             {std::tuple{"Sine wave", "SINE", "", 9}, {"Control A", "A", "ModWheel by default", 9}, {"Blue", "Blue", "", 6}})
        {
            auto item = std::make_unique<OPEPopupMenuItem>(title, value, description, colour);
            int w = 0, h = 0;
            // The item reports its own ideal size, and the item is placed at exactly that size.
            item->getIdealSize(w, h);
            place(*item, w, h);
            owned.push_back(std::move(item));
        }
        // Draws stock popup rows through drawPopupMenuItem, since a real menu is shown only by
        // renderShownMenu.
        auto stock = std::make_unique<StockMenuItems>();
        place(*stock, 260, 70);
        owned.push_back(std::move(stock));
        auto combo = std::make_unique<juce::ComboBox>();
        combo->addItem("Combo box", 1);
        combo->setSelectedId(1);
        place(*combo, 120, 24);
        owned.push_back(std::move(combo));
        auto button = std::make_unique<juce::TextButton>("Text button");
        place(*button, 100, 26);
        owned.push_back(std::move(button));

        // Row 5: the controls that draw a hover state, with the pointer over them.
        newRow();
        // Row 5 repeats earlier controls, each sent an enter event so it draws its hover state.
        Mouse::enter(add(std::make_unique<OPEParamSwitchbox>(editor, coords({general, 0, 5}),
                                                             paramOf(editor, {general, 0, 5})), 60, 24, 1));
        Mouse::enter(add(std::make_unique<OPEParamCheckbox>(editor, coords({METAPATCH_SECTION_FX, 0, param}),
                                                            paramOf(editor, {METAPATCH_SECTION_FX, 0, param})), 40, 40, 1));
        auto& hoveredDest = add(std::make_unique<OPEParamDestinationSelector>(editor, coords({mappings, 2, 1}),
                                                                              paramOf(editor, {mappings, 2, 1})), 150, 24, 0);
        hoveredDest.setDisplayedValue(editor.byte(mappings, 2, 1), 1);
        hoveredDest.setDisplayedValue(editor.byte(mappings, 2, 2), 2);
        Mouse::enter(hoveredDest, {20.0f, 12.0f});
        Mouse::enter(selector({general, 0, 1}, 3), {20.0f, 12.0f});
        auto& hoveredButton = toolbarButton(70, 36);
        hoveredButton.contentKind = OPEToolbarButton::textContent;
        hoveredButton.label = "Hover";
        Mouse::enter(hoveredButton);
        auto hoveredHeader = std::make_unique<OPETextButton>(editor);
        hoveredHeader->text = "EFFECTS";
        place(*hoveredHeader, 100, 18);
        Mouse::enter(*hoveredHeader);
        owned.push_back(std::move(hoveredHeader));

        // The width allows for place's wrap limit of 950 plus a margin; the height covers the last
        // row from its top y plus 10.
        setSize(960, y + rowHeight + 10);
    }

private:
    // Stock menu rows drawn by the look-and-feel: an item, a ticked highlighted one, a separator.
    struct StockMenuItems : juce::Component
    {
        // Four rows stacked at fixed y offsets 0, 22, 44 and 54: one with a submenu arrow, one
        // highlighted and ticked with a shortcut, a 10-pixel separator, and one inactive.
        void paint(juce::Graphics& g) override
        {
            auto& lf = getLookAndFeel();
            g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
            lf.drawPopupMenuItem(g, {0, 0, getWidth(), 22}, false, true, false, false, true, "Submenu", {}, nullptr,
                                 nullptr);
            lf.drawPopupMenuItem(g, {0, 22, getWidth(), 22}, false, true, true, true, false, "Ticked", "Ctrl+T",
                                 nullptr, nullptr);
            lf.drawPopupMenuItem(g, {0, 44, getWidth(), 10}, true, true, false, false, false, {}, {}, nullptr,
                                 nullptr);
            lf.drawPopupMenuItem(g, {0, 54, getWidth(), 16}, false, false, false, false, false, "Disabled", {},
                                 nullptr, nullptr);
        }
    };

    // Identity function: std::make_unique cannot forward a braced list such as {general, 0, 5}, so
    // this converts it to coords before the call.
    static metapatch_param_coords_t coords(metapatch_param_coords_t c) { return c; }

    // Moves down by the tallest control of the finished row plus a 14-pixel gap and resets x and
    // rowHeight.
    void newRow()
    {
        x = 10;
        y += rowHeight + 14;
        rowHeight = 0;
    }

    // Lays controls out left to right with 12 pixels between them, wrapping to a new row when the
    // right edge would pass 950; e.g. at x = 900 a 60-wide control wraps.
    void place(juce::Component& c, int w, int h)
    {
        if (x + w > 950)
            newRow();
        c.setBounds(x, y, w, h);
        addAndMakeVisible(c);
        x += w + 12;
        rowHeight = std::max(rowHeight, h);
    }

    // The displayed value is set on the control, not written to the patch, for the control's own
    // parameter index; the owned vector keeps the control alive, and the returned reference stays
    // valid because growing the vector moves only the pointer.
    template <class Control>
    Control& add(std::unique_ptr<Control> control, int w, int h, uint8_t value)
    {
        Control& c = *control;
        c.setSize(w, h);
        c.setDisplayedValue(value, c.getCoords().param);
        place(c, w, h);
        owned.push_back(std::move(control));
        return c;
    }

    // Knobs are 44 by 44 and selectors 90 by 24 unless resized afterwards.
    OPEParamKnob& knob(metapatch_param_coords_t c, uint8_t value)
    {
        return add(std::make_unique<OPEParamKnob>(editor, c, paramOf(editor, c)), 44, 44, value);
    }

    OPEParamSelector& selector(metapatch_param_coords_t c, uint8_t value)
    {
        return add(std::make_unique<OPEParamSelector>(editor, c, paramOf(editor, c)), 90, 24, value);
    }

    // Toolbar buttons have no coords or displayed value, so they skip add and are placed and kept
    // directly.
    OPEToolbarButton& toolbarButton(int w, int h)
    {
        auto b = std::make_unique<OPEToolbarButton>(editor);
        OPEToolbarButton& ref = *b;
        place(ref, w, h);
        owned.push_back(std::move(b));
        return ref;
    }

    void paint(juce::Graphics& g) override { g.fillAll(findColour(OPELookAndFeel::backgroundColourId)); }

    FakeEditor& editor;
    // Holds every child, as addAndMakeVisible does not take ownership; the children live exactly
    // as long as the sheet.
    std::vector<std::unique_ptr<juce::Component>> owned;
    // Layout cursor shared by place and newRow: the next control's top-left, and the tallest
    // height in the current row.
    int x = 10, y = 10, rowHeight = 0;
};

// The old file is deleted first because a JUCE FileOutputStream on an existing file appends rather
// than replacing it.
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Shows a real value menu on the display and snapshots its window.
bool renderShownMenu(juce::Component& anchor, FakeEditor& editor, const juce::File& file)
{
    juce::PopupMenu menu = OPEParamMenus::buildValueMenu(metapatch_type_value_source, 2, &editor.patch.image, "None");
    menu.addSeparator();
    menu.addItem(1, "Reset", true, true);
    menu.setLookAndFeel(&anchor.getLookAndFeel());
    // The menu opens asynchronously at a fixed screen spot with 16-pixel rows; no callback is
    // given, since only the window's appearance is wanted.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({100, 100, 10, 10}).withStandardItemHeight(16));
    // Runs the message loop for 5 ms so the menu window is created and painted before it is
    // snapshotted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    bool written = false;
    auto& desktop = juce::Desktop::getInstance();
    std::cout << "windows on the display: " << desktop.getNumComponents() << "\n";
    // Every desktop window except the anchor is written to the same file, so the last one written
    // wins; writePng is on the left of || so it runs even after an earlier success.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (juce::Component* window = desktop.getComponent(i); window != nullptr && window != &anchor)
            written = writePng(window->createComponentSnapshot(window->getLocalBounds()), file) || written;
    // Menus are dismissed and the loop runs 50 ms so their windows close before the anchor leaves
    // the desktop.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return written;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: editor_controls_render <output folder>\n";
        // Exit code 2 marks a usage error, apart from 1 for failed or missing images.
        return 2;
    }
    if (std::getenv("DISPLAY") != nullptr)
        internWindowManagerAtoms(); // before JUCE looks them up
    // The JUCE GUI subsystem stays up for all of main; the inner block makes the look-and-feel,
    // editor and sheets go away before it shuts down.
    juce::ScopedJuceInitialiser_GUI gui;
    // The folder argument is resolved against the working directory; an absolute path is used as
    // given.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    int written = 0, failed = 0;
    {
        auto lookAndFeel = OPELookAndFeel::create(0);
        // Made JUCE's default as well as set on each sheet, so components that fall back to the
        // default still draw with it.
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
        FakeEditor editor;
        // The "Appearance" setting: 0 automatic and 1 light are the light look.
        for (int setting = 0; setting <= 4; ++setting)
            for (uint32_t accent : {0u, 1u, 3u, 6u})
            {
                // Maps setting to look: 0 and 1 both give look 0, then 2 gives 1, 3 gives 2 and 4
                // gives 3.
                const uint32_t look = setting >= 1 ? static_cast<uint32_t>(setting - 1) : 0u;
                lookAndFeel->setAppearance(opeMakeAppearance(look, accent));
                Sheet sheet(editor);
                sheet.setLookAndFeel(lookAndFeel.get());
                const juce::String name = "controls-appearance" + juce::String(setting) + "-accent" + juce::String(accent);
                (writePng(sheet.createComponentSnapshot(sheet.getLocalBounds()), folder.getChildFile(name + ".png"))
                     ? written
                     : failed)++;
                // Only one accent per setting is also written at 1.5 times scale, giving 5 extra
                // sheets beside the 20 at 100%.
                if (accent == 6)
                    (writePng(sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.5f),
                              folder.getChildFile(name + "@150.png"))
                         ? written
                         : failed)++;
                sheet.setLookAndFeel(nullptr);
            }

        // The real menu needs an X display with at least a primary screen; without one this step
        // is skipped and not counted as failed.
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty() &&
            juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            lookAndFeel->setAppearance(opeMakeAppearance(1, 6));
            juce::Component anchor;
            anchor.setSize(200, 200);
            // The anchor puts a window of this program on the desktop so the menu has a parent;
            // the snapshot loop skips it.
            anchor.addToDesktop(0);
            anchor.setVisible(true);
            (renderShownMenu(anchor, editor, folder.getChildFile("menu-dark-blue.png")) ? written : failed)++;
            anchor.removeFromDesktop();
        }
        // The default is cleared before the block ends and destroys the look-and-feel it points
        // to.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    std::cout << written << " images written to " << folder.getFullPathName() << ", " << failed << " failed\n";
    // Success needs no failed writes and at least one written image.
    return failed == 0 && written > 0 ? 0 : 1;
}

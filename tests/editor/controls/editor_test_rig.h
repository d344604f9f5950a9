// Test rig of the editor's controls: the shared fake editor (fake_editor.h),
// synthetic mouse events, recorded menus, and pixel probes.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "fake_editor.h"
#include "editor/controls/OPELookAndFeel.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Short names of the patch's sections and of the change map's whole-patch mark.
inline constexpr uint8_t general = METAPATCH_SECTION_GENERAL;
inline constexpr uint8_t osc = METAPATCH_SECTION_OSC;
inline constexpr uint8_t fx = METAPATCH_SECTION_FX;
inline constexpr uint8_t mod = METAPATCH_SECTION_MOD;
inline constexpr uint8_t mappings = METAPATCH_SECTION_MAPPINGS;
inline constexpr uint8_t whole = METAPATCH_CHANGE_WHOLE;

// Mouse events at positions in a component's coordinates.
struct Mouse
{
    static juce::ModifierKeys left() { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); }
    static juce::ModifierKeys right() { return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier); }
    static juce::ModifierKeys leftShift()
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    }
    static juce::MouseEvent at(juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                               juce::Point<float> down, int clicks = 1);

    // A press, drag steps (absolute positions) and a release on a component.
    static void press(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = left(), int clicks = 1);
    static void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left());
    static void release(juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                        juce::ModifierKeys mods = left(), int clicks = 1);
    static void enter(juce::Component& c, juce::Point<float> p = {2.0f, 2.0f});
    static void exit(juce::Component& c, juce::Point<float> p = {-5.0f, -5.0f});
};

// A menu shown by a control, held instead of being put on screen.
struct RecordedMenu
{
    juce::PopupMenu menu;
    std::function<void(int)> done;
};

// Item texts of a menu's top level ("---" for a separator).
std::vector<std::string> itemTexts(const juce::PopupMenu& menu);
// The submenu of the top-level item with that text (null when none).
const juce::PopupMenu* subMenu(const juce::PopupMenu& menu, const std::string& text);
// The top-level item with that text.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const std::string& text);

// Every test: JUCE's message thread, our look-and-feel as JUCE's default,
// the canonical empty patch, and menus recorded instead of shown.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The parameter record at coordinates of the current patch.
    const metapatch_param_t& paramAt(uint8_t section, uint8_t slot, uint8_t param);
    // The last menu shown (fails the test when none was).
    RecordedMenu& lastMenu();
    // Renders a component on its own into an image of its size.
    juce::Image render(juce::Component& c, float scale = 1.0f);

    FakeEditor editor;
    std::unique_ptr<OPELookAndFeel> lookAndFeel;
    std::vector<RecordedMenu> menus;
};

// Records the areas a component asks to repaint, standing in for its image
// cache (JUCE hands the cache every repaint of a visible component). Install it
// with setCachedComponentImage; the component owns it then. The component's
// repaints wait for its repaint timer: `fireTimer` runs it as its interval
// would, when it is running.
struct RepaintRecorder : juce::CachedComponentImage
{
    RepaintRecorder(juce::Component& c, juce::Timer& t) : component(c), repaintTimer(t) {}
    void fireTimer()
    {
        if (repaintTimer.isTimerRunning())
            repaintTimer.timerCallback();
    }
    void paint(juce::Graphics& g) override { component.paintEntireComponent(g, false); }
    bool invalidateAll() override
    {
        area.add(component.getLocalBounds());
        whole = true;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& r) override
    {
        area.add(r);
        return true;
    }
    void releaseResources() override {}

    juce::Component& component;
    juce::Timer& repaintTimer;
    juce::RectangleList<int> area;
    bool whole = false;
};

// How many pixels differ between two images of the same size (by more than
// `tolerance` levels in a channel).
int changedPixels(const juce::Image& a, const juce::Image& b, int tolerance = 0);
// An image of a component rendered at `scale` (EditorTest::render) with only
// `area` (component coordinates) painted again, as a repaint of that area does.
juce::Image repaintedOver(const juce::Image& before, juce::Component& c, const juce::RectangleList<int>& area,
                          float scale);

// The first parameter of a kind of a section whose type is `type` (kind index and parameter index).
bool findParamOfType(uint8_t section, const metapatch_type_t& type, uint8_t& kindIndex, uint8_t& paramIndex);

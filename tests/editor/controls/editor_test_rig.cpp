/*
 * Support for the editor control tests: `Mouse` builds JUCE mouse events and calls a component's
 * handlers on them directly, the menu helpers walk a `PopupMenu`'s top-level items, and
 * `EditorTest` sets a default look and feel and a menu presenter that records each menu instead of
 * showing it. The image helpers compare snapshots pixel by pixel and repaint a clipped area over
 * an earlier image. `SetUp` must run before any menu is shown, and `TearDown` removes the
 * presenter before it drops the recorded menus and the look and feel.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEControlSupport.h"

#include <cstdlib>

// --- mouse ----------------------------------------------------------------------------------------

juce::MouseEvent Mouse::at(juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                           juce::Point<float> down, int clicks)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // The event time and the mouse-down time are both now, and `c` is both the event component and
    // the originator; `down` becomes the mouse-down position that drag distances are measured
    // from.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                            clicks, false);
}

void Mouse::press(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks)
{
    c.mouseDown(at(c, p, mods, p, clicks));
}

void Mouse::drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    // The mouse-down position is `from`, so the component sees a drag of `to - from`.
    c.mouseDrag(at(c, to, mods, from));
}

void Mouse::release(juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods,
                    int clicks)
{
    c.mouseUp(at(c, to, mods, from, clicks));
}

void Mouse::enter(juce::Component& c, juce::Point<float> p)
{
    c.mouseEnter(at(c, p, {}, p));
}

void Mouse::exit(juce::Component& c, juce::Point<float> p)
{
    c.mouseExit(at(c, p, {}, p));
}

// --- menus ----------------------------------------------------------------------------------------

std::vector<std::string> itemTexts(const juce::PopupMenu& menu)
{
    std::vector<std::string> texts;
    // Separators become "---" so a test can check where they fall as well as the item texts.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().isSeparator ? std::string("---") : it.getItem().text.toStdString());
    return texts;
}

const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const std::string& text)
{
    // Takes the first exact text match among the top-level items only; submenus are not searched.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == text)
            return &it.getItem();
    return nullptr;
}

const juce::PopupMenu* subMenu(const juce::PopupMenu& menu, const std::string& text)
{
    const juce::PopupMenu::Item* item = findItem(menu, text);
    // Null both when no item has the text and when the item has no submenu.
    return item != nullptr ? item->subMenu.get() : nullptr;
}

// --- fixture --------------------------------------------------------------------------------------

void EditorTest::SetUp()
{
    lookAndFeel = OPELookAndFeel::create(opeMakeAppearance(0, 0));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    // The menu and its callback are stored, not shown, so a test can pick a result by calling the
    // stored callback itself.
    opeSetMenuPresenter([this](juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void(int)> done) {
        menus.push_back({menu, std::move(done)});
    });
}

void EditorTest::TearDown()
{
    // Cleared first, so the presenter that captures `this` cannot be called once the fixture is
    // gone.
    opeSetMenuPresenter(nullptr);
    menus.clear();
    lookAndFeel.reset();
}

const metapatch_param_t& EditorTest::paramAt(uint8_t section, uint8_t slot, uint8_t param)
{
    const metapatch_param_t* p = metapatch_find_slot_param(&editor.patch.image, {section, slot, param});
    // Throws so a test never receives a reference through a null pointer.
    if (p == nullptr)
        throw std::runtime_error("no such parameter in the test patch");
    return *p;
}

RecordedMenu& EditorTest::lastMenu()
{
    if (menus.empty())
        throw std::runtime_error("no menu was shown");
    return menus.back();
}

juce::Image EditorTest::render(juce::Component& c, float scale)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

int changedPixels(const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Counts a pixel once if any channel differs by more than `tolerance`: with tolerance 2, red
    // 100 against 103 counts, 100 against 102 does not. Only `a`'s width and height are walked.
    const auto apart = [tolerance](juce::uint8 x, juce::uint8 y) { return std::abs(int(x) - int(y)) > tolerance; };
    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (apart(p.getRed(), q.getRed()) || apart(p.getGreen(), q.getGreen()) || apart(p.getBlue(), q.getBlue()) ||
                apart(p.getAlpha(), q.getAlpha()))
                ++changed;
        }
    return changed;
}

juce::Image repaintedOver(const juce::Image& before, juce::Component& c, const juce::RectangleList<int>& area,
                          float scale)
{
    juce::Image image = before.createCopy();
    // An empty area gives an unchanged copy without painting anything.
    if (area.isEmpty())
        return image;
    juce::Graphics g(image);
    // The scale is added before the clip, so `area` is given in component coordinates, not image
    // pixels.
    g.addTransform(juce::AffineTransform::scale(scale));
    g.reduceClipRegion(area);
    c.paintEntireComponent(g, true);
    return image;
}

bool findParamOfType(uint8_t section, const metapatch_type_t& type, uint8_t& kindIndex, uint8_t& paramIndex)
{
    const metapatch_family_t& family = metapatch_families[section];
    // Kinds and then parameters are searched in order and the first match wins; types are compared
    // by address. `kindIndex` is the position in `family.kinds`, and both outputs are left
    // untouched when nothing matches.
    for (uint8_t k = 0; k < family.kind_count; ++k)
        for (uint8_t p = 0; p < family.kinds[k].param_count; ++p)
            if (family.kinds[k].params[p].type == &type)
            {
                kindIndex = k;
                paramIndex = p;
                return true;
            }
    return false;
}

#include "editor_test_rig.h"

#include "editor/controls/OPEControlSupport.h"

FakeEditor::FakeEditor()
{
    metapatch_init_empty(&patch);
    metapatch_change_map_clear(&pending);
}

void FakeEditor::showHelp(const juce::String& title, const juce::String& text)
{
    helpTitle = title;
    helpText = text;
    calls.push_back(("help " + title + "|" + text).toStdString());
}

void FakeEditor::clearHelp()
{
    helpTitle = {};
    helpText = {};
    calls.push_back("clearHelp");
}

void FakeEditor::setSelection(metapatch_module_coords_t module)
{
    selection = module;
    calls.push_back("select " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
}

void FakeEditor::applyEdit(uint8_t kind, uint64_t argument)
{
    if (!gesture)
        undoSnapshots.push_back(patch);
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    const metapatch_edit_t edit{kind, argument};
    metapatch_apply_edit(&patch.image, &edit, &map);
    metapatch_change_map_merge(&pending, &map);
    calls.push_back("edit " + std::to_string(kind) + " " + std::to_string(argument & 0xFF) + "." +
                    std::to_string((argument >> 8) & 0xFF) + "." + std::to_string((argument >> 16) & 0xFF) + "=" +
                    std::to_string((argument >> 24) & 0xFF));
}

void FakeEditor::setGestureInProgress(bool inProgress)
{
    gesture = inProgress;
    calls.push_back(inProgress ? "gesture 1" : "gesture 0");
}

void FakeEditor::copyModule(metapatch_module_coords_t module)
{
    calls.push_back("copy " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
}

bool FakeEditor::pasteModule(metapatch_module_coords_t module)
{
    calls.push_back("paste " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
    return canPaste;
}

bool FakeEditor::canCopyModule(metapatch_module_coords_t module)
{
    return metapatch_coords_section(module) != METAPATCH_SECTION_GENERAL;
}

void FakeEditor::setMonitoredModule(int point)
{
    monitoredPoint = point;
    calls.push_back("monitor " + std::to_string(point));
}

void FakeEditor::beginParameterGesture(metapatch_param_coords_t) { calls.push_back("begin"); }
void FakeEditor::parameterValueChanged(metapatch_param_coords_t, uint8_t value)
{
    calls.push_back("value " + std::to_string(value));
}
void FakeEditor::endParameterGesture(metapatch_param_coords_t) { calls.push_back("end"); }

bool FakeEditor::addMidiMappingItems(juce::PopupMenu& menu, uint8_t valueSource, bool withHeader,
                                     const juce::String& headerTemplate)
{
    calls.push_back("midi " + std::to_string(valueSource) + (withHeader ? " header " : " ") +
                    headerTemplate.toStdString());
    if (valueSource < 1 || (valueSource > 5 && valueSource != 7))
        return false;
    menu.addItem(100, "MIDI item");
    return true;
}

void FakeEditor::set(uint8_t section, uint8_t slot, uint8_t param, uint8_t value)
{
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    const metapatch_edit_t edit{METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, slot, param, value)};
    metapatch_apply_edit(&patch.image, &edit, &map);
}

uint8_t FakeEditor::byte(uint8_t section, uint8_t slot, uint8_t param) const
{
    return metapatch_find_slot_bytes(&patch.image, section, slot)[param];
}

int FakeEditor::count(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& c : calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

// --- mouse ----------------------------------------------------------------------------------------

juce::MouseEvent Mouse::at(juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                           juce::Point<float> down, int clicks)
{
    const juce::Time now = juce::Time::getCurrentTime();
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
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().isSeparator ? std::string("---") : it.getItem().text.toStdString());
    return texts;
}

const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const std::string& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text.toStdString() == text)
            return &it.getItem();
    return nullptr;
}

const juce::PopupMenu* subMenu(const juce::PopupMenu& menu, const std::string& text)
{
    const juce::PopupMenu::Item* item = findItem(menu, text);
    return item != nullptr ? item->subMenu.get() : nullptr;
}

// --- fixture --------------------------------------------------------------------------------------

void EditorTest::SetUp()
{
    lookAndFeel = OPELookAndFeel::create(opeMakeAppearance(0, 0));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    opeSetMenuPresenter([this](juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void(int)> done) {
        menus.push_back({menu, std::move(done)});
    });
}

void EditorTest::TearDown()
{
    opeSetMenuPresenter(nullptr);
    menus.clear();
    lookAndFeel.reset();
}

const metapatch_param_t& EditorTest::paramAt(uint8_t section, uint8_t slot, uint8_t param)
{
    const metapatch_param_t* p = metapatch_find_slot_param(&editor.patch.image, {section, slot, param});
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

bool findParamOfType(uint8_t section, const metapatch_type_t& type, uint8_t& kindIndex, uint8_t& paramIndex)
{
    const metapatch_family_t& family = metapatch_families[section];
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

/*
 * Helpers shared by the editor's controls. They convert catalogue text, find slots, parameters and
 * image offsets through the metapatch catalogue, and clamp floats before converting them. They
 * also route context menus through a presenter that can be replaced, give the knobs their drag
 * speed law, and find, test and write mapping slots through the editor's edit calls.
 */
#include "editor/controls/OPEControlSupport.h"

#include "engine/patch/metapatch_edit.h"

#include <cmath>
#include <vector>

juce::String opeFromLatin1(const char* text)
{
    if (text == nullptr)
        return {};
    std::vector<juce::juce_wchar> chars;
    // Going through unsigned char maps bytes 0x80..0xFF to code points U+0080..U+00FF rather than
    // to negative values; the trailing 0 ends the UTF-32 string.
    for (const char* p = text; *p != 0; ++p)
        chars.push_back(static_cast<juce::juce_wchar>(static_cast<unsigned char>(*p)));
    chars.push_back(0);
    return juce::String(juce::CharPointer_UTF32(chars.data()));
}

OPESlotView opeFindSlot(const metapatch_record_t* patch, uint8_t section, uint8_t slot)
{
    if (patch == nullptr)
        return {};
    // Each step can fail: a slot the image lacks, or bytes whose kind the catalogue does not know,
    // both give an empty view.
    const uint8_t* bytes = metapatch_find_slot_bytes(&patch->image, section, slot);
    if (bytes == nullptr)
        return {};
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
    if (kind == nullptr)
        return {};
    return {kind, bytes};
}

const metapatch_param_t* opeFindParam(const metapatch_record_t* patch, metapatch_param_coords_t coords)
{
    const OPESlotView view = opeFindSlot(patch, coords.section, coords.slot);
    return view.kind != nullptr ? metapatch_find_param(view.kind, coords.param) : nullptr;
}

int opeImageOffset(metapatch_param_coords_t coords)
{
    const metapatch_family_t* family = metapatch_find_family(coords.section);
    // An unknown section, or a slot or parameter past its family's size, gives -1 before any
    // offset is computed.
    if (family == nullptr || coords.slot >= family->slot_count || coords.param >= family->bytes_per_slot)
        return -1;
    // With 10 bytes per slot, slot 2 and parameter 3 lie 2 * 10 + 3 = 23 bytes past the section's
    // start.
    return metapatch_section_offsets[coords.section] + coords.slot * family->bytes_per_slot + coords.param;
}

int opeClampToInt(float value, int low, int high, int fallback) noexcept
{
    if (std::isnan(value))
        return fallback;
    // Range checks happen in float before the cast, so a value the int cannot hold is never
    // converted; 3.7 in [0, 10] truncates to 3, and -2.5 gives 0.
    if (value <= static_cast<float>(low))
        return low;
    if (value >= static_cast<float>(high))
        return high;
    return static_cast<int>(value);
}

juce::Font opeBoldFont(float height, float kerning)
{
    juce::Font f(height, juce::Font::bold);
    f.setExtraKerningFactor(kerning);
    return f;
}

void OPEPendingRepaint::repaintOn(juce::Component& c)
{
    // A whole repaint covers every marked area, so the areas are skipped; both marks are cleared
    // either way.
    if (whole)
        c.repaint();
    else
        for (const juce::Rectangle<int>& r : areas)
            c.repaint(r);
    areas.clear();
    whole = false;
}

float opeClampFloat(float value, float low, float high, float fallback) noexcept
{
    if (std::isnan(value))
        return fallback;
    return value < low ? low : (value > high ? high : value);
}

namespace
{
OPEMenuPresenter& presenter()
{
    // A function-local static, created on first use and replaced by opeSetMenuPresenter.
    static OPEMenuPresenter instance;
    return instance;
}
} // namespace

void opeShowMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> done)
{
    if (presenter())
    {
        presenter()(menu, options, std::move(done));
        return;
    }
    menu.showMenuAsync(options, std::move(done));
}

void opeSetMenuPresenter(OPEMenuPresenter newPresenter)
{
    presenter() = std::move(newPresenter);
}

float opeDragSpeedFactor(float stepSize) noexcept
{
    const float a = std::fabs(stepSize);
    // Steps of size 2 or less, and NaN (the comparison fails), give 1. The factor then rises
    // linearly, 8 giving about 2.6, and reaches 5 at 17 and above; both ends meet their neighbours
    // without a jump.
    if (!(a > 2.0f))
        return 1.0f;
    if (a < 17.0f)
        return 0.26666668f * a + 0.46666664f;
    return 5.0f;
}

int opeFirstFreeMapping(const metapatch_record_t* patch)
{
    for (int m = 0; m < static_cast<int>(METAPATCH_MAPPING_SLOTS); ++m)
        if (opeMappingIsFree(patch, m))
            return m;
    return METAPATCH_MAPPING_SLOTS;
}

bool opeMappingIsFree(const metapatch_record_t* patch, int mapping)
{
    // Bad indices count as taken, so opeFirstFreeMapping and menu callbacks never write outside
    // the mapping section.
    if (patch == nullptr || mapping < 0 || mapping >= static_cast<int>(METAPATCH_MAPPING_SLOTS))
        return false;
    return metapatch_find_slot_bytes(&patch->image, METAPATCH_SECTION_MAPPINGS,
                                     static_cast<uint8_t>(mapping))[METAPATCH_MAPPING_SOURCE] == 0;
}

void opeWriteNewMapping(OPEEditor& editor, int mapping, uint8_t source, uint8_t module, uint8_t destination)
{
    const uint8_t bytes[METAPATCH_MAPPING_BYTES] = {source, module, destination, 127, 0, 127, 64, 0, 127, 0, 64};
    const auto argument = [mapping, &bytes](int b) {
        return metapatch_edit_set_argument(METAPATCH_SECTION_MAPPINGS, static_cast<uint8_t>(mapping),
                                           static_cast<uint8_t>(b), bytes[b]);
    };
    // The source byte is written on its own first; the remaining bytes follow with the gesture
    // flag set, which the header names as making the write one undo step.
    editor.applyEdit(METAPATCH_EDIT_SET, argument(0));
    editor.setGestureInProgress(true);
    for (int b = 1; b < static_cast<int>(METAPATCH_MAPPING_BYTES); ++b)
        editor.applyEdit(METAPATCH_EDIT_SET, argument(b));
    editor.setGestureInProgress(false);
}

void opeForwardToParent(juce::Component& component, const juce::MouseEvent& e,
                        void (juce::Component::*handler)(const juce::MouseEvent&))
{
    // The handler pointer lets one helper forward presses, drags or releases; the event is
    // converted into the parent's coordinates first.
    if (juce::Component* parent = component.getParentComponent())
        (parent->*handler)(e.getEventRelativeTo(parent));
}

// Small helpers the editor's controls share: catalogue text, slot lookups,
// checked float-to-integer conversions and the way context menus are shown.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/patch_types.h"

#include <cstdint>
#include <functional>

// Catalogue text is 8-bit Latin-1: every byte is the character of that code.
juce::String opeFromLatin1(const char* text);

// The bold face at a height with extra kerning (negative tightens).
juce::Font opeBoldFont(float height, float kerning);

// How often a control that animates towards a new value repaints, in milliseconds.
constexpr int opeRepaintIntervalMs = 30;

// What a control has to repaint when its repaint timer next fires: the areas
// marked since the last repaint, or the whole control once its colours change.
// The owner starts its timer when it marks something and hands the marks to
// `repaintOn` from the callback.
class OPEPendingRepaint
{
public:
    void mark(const juce::Rectangle<int>& area) { areas.add(area); }
    void markAll() noexcept { whole = true; }
    // Asks `c` to repaint what is marked and forgets it.
    void repaintOn(juce::Component& c);

private:
    juce::RectangleList<int> areas;
    bool whole = false;
};

// The kind record of a slot of the patch and the slot's bytes; null when the
// slot's kind is outside the catalogue (or the patch is missing).
struct OPESlotView
{
    const metapatch_module_t* kind = nullptr;
    const uint8_t* bytes = nullptr;
};
OPESlotView opeFindSlot(const metapatch_record_t* patch, uint8_t section, uint8_t slot);

// The parameter record at coordinates of the patch, when the slot's kind has it.
const metapatch_param_t* opeFindParam(const metapatch_record_t* patch, metapatch_param_coords_t coords);

// Offset of a parameter's byte in the 960-byte image; -1 outside the patch.
int opeImageOffset(metapatch_param_coords_t coords);

// Float to integer with the range checked first: NaN gives `fallback`, other
// values are clamped into [low, high] before the conversion truncates them.
int opeClampToInt(float value, int low, int high, int fallback = 0) noexcept;
// The same for a float result that must stay a float: NaN gives `fallback`.
float opeClampFloat(float value, float low, float high, float fallback = 0.0f) noexcept;

// Shows a context or drop-down menu asynchronously. The callback receives the
// chosen item's id (0 when dismissed). Callers capture their component through
// a juce::Component::SafePointer, so a control deleted while its menu is open
// (a patch change can rebuild the box) is never touched.
using OPEMenuPresenter =
    std::function<void(juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void(int)> done)>;
void opeShowMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> done);
// Replaces the way menus are shown (tests record them instead); an empty
// presenter restores juce::PopupMenu::showMenuAsync.
void opeSetMenuPresenter(OPEMenuPresenter presenter);

// The vertical drag speed law of the knobs: factor by the size of one step.
float opeDragSpeedFactor(float stepSize) noexcept;

// The first mapping slot whose source is 0; METAPATCH_MAPPING_SLOTS when all are in use.
int opeFirstFreeMapping(const metapatch_record_t* patch);
// Whether mapping slot m exists and its source is still 0 (a menu that offered it
// may have been open while the patch changed).
bool opeMappingIsFree(const metapatch_record_t* patch, int mapping);
// Writes a new mapping into slot m as one undo step: from `source` to entry
// `destination` of module `module`'s destination list, amount 127, input 0..127,
// curve 64, no smoothing, scale 127, no sidechain (sidechain amount 64).
void opeWriteNewMapping(OPEEditor& editor, int mapping, uint8_t source, uint8_t module, uint8_t destination);

// Hands a mouse event on to the component's parent (in the parent's coordinates),
// for parts that let presses and drags act on what holds them.
void opeForwardToParent(juce::Component& component, const juce::MouseEvent& e,
                        void (juce::Component::*handler)(const juce::MouseEvent&));

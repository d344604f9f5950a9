/*
 * Implements the rotary knob of a 0..127 parameter byte. A vertical drag changes the value and
 * writes it through the editor, inside a host parameter gesture and an undo grouping. Hovering
 * opens a value bubble after 350 ms, and a right press offers reset and mapping shortcuts. Live
 * modulation from the monitor block shows as a faint second pointer. Macro knobs also show whether
 * any mapping uses their source. Paint caches the ticks, body, track and, when resting at 100%,
 * the value arc in an image keyed by every input, and feedback repaints are batched through a
 * timer.
 */
#include "editor/controls/OPEParamKnob.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamMenus.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Value 0 sits at 0.7π, lower left, and value 127 at 0.7π+1.6π=2.3π, lower right. The centre value
// 0.5 sits at 1.5π, straight up, since screen y grows downwards.
constexpr float travelStart = 0.7f * pi; // screen angle of value 0 (clockwise from the right)
constexpr float travel = 1.6f * pi;

// Values a hair above the centre of a bipolar scale are drawn at the top.
float snapBipolar(float v, bool bipolar)
{
    // Value 64 gives 64/127=0.504, which is drawn at 0.5. Value 65 gives 0.512 and is left as it
    // is.
    return bipolar && v > 0.5f && v < 0.50787401f ? 0.5f : v;
}

juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// An arc of the knob's circle between two screen angles.
juce::Path arc(juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    // JUCE measures angles clockwise from twelve o'clock.
    p.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from + 0.5f * pi, to + 0.5f * pi, true);
    return p;
}
} // namespace

// Where the parts of a knob of that size go.
struct OPEParamKnob::Geometry
{
    juce::Point<float> centre;
    float size;      // s: the smaller inner side
    float radius;    // r: of the arcs
    float thickness; // t: of the arcs, ticks and pointers

    Geometry(int w, int h)
    {
        // There is a 3-pixel margin on each side. For 60×40, wi=54, hi=34, size=34,
        // centre=(30,20), radius=16 and thickness=max(1.53,1.5)×1.25≈1.91.
        const float wi = w < 7 ? 0.0f : static_cast<float>(w - 6);
        const float hi = h < 7 ? 0.0f : static_cast<float>(h - 6);
        size = juce::jmin(wi, hi);
        centre = {wi / 2.0f + 3.0f, hi / 2.0f + 3.0f};
        radius = juce::jmax(size / 2.0f - 1.0f, 1.0f);
        thickness = juce::jmax(0.045f * size, 1.5f) * 1.25f;
    }

    // A pointer from near the centre towards the arc, at a screen angle.
    juce::Line<float> pointer(float angle) const
    {
        // For size 34, the pointer runs from 3.4 to 11.05 pixels out from the centre.
        return {onCircle(centre, 0.1f * size, angle), onCircle(centre, 0.325f * size, angle)};
    }
};

// --- bubble ---------------------------------------------------------------------------------------

OPEParamKnob::PopupDisplay::PopupDisplay(OPEParamKnob& knob) : owner(knob), font(14.0f, juce::Font::bold)
{
    font.setExtraKerningFactor(-0.003f);
    // The bubble may sit left or right of the knob, above other windows.
    setAllowedPlacement(juce::BubbleComponent::left | juce::BubbleComponent::right);
    setAlwaysOnTop(true);
}

OPEParamKnob::PopupDisplay::~PopupDisplay() = default;

void OPEParamKnob::PopupDisplay::getContentSize(int& width, int& height)
{
    // The bubble is 18 pixels wider than the text and 1.6 times the font height tall.
    width = static_cast<int>(std::ceil(font.getStringWidthFloat(text))) + 18;
    height = static_cast<int>(font.getHeight() * 1.6f);
}

void OPEParamKnob::PopupDisplay::paintContent(juce::Graphics& g, int width, int height)
{
    g.setColour(owner.findColour(OPELookAndFeel::textColourId));
    g.setFont(font);
    g.drawFittedText(text, 0, 0, width, height, juce::Justification::centred, 1);
}

// --- knob -----------------------------------------------------------------------------------------

OPEParamKnob::OPEParamKnob(OPEEditor& editorToUse, metapatch_param_coords_t coordsToUse,
                           const metapatch_param_t& paramToUse)
    : OPEParamComponent(editorToUse, coordsToUse, paramToUse), popupDisplay(*this)
{
    hoverTimer.callback = [this] { openBubble(); };

    const metapatch_type_t* t = type();
    // Only style-20 knobs of the general section get a feedback source. In the macros slot, param
    // 11 is skipped and params 12 to 14 shift down by one, so param 10 is MACRO1+10 and param 14
    // is MACRO1+13. In the second macros slot, params 0 to 13 are MACRO1+0 to MACRO1+13.
    if (t != nullptr && t->style == 20 && coords.section == METAPATCH_SECTION_GENERAL)
    {
        if (coords.slot == METAPATCH_GENERAL_MACROS && coords.param != 11 && coords.param <= 14)
        {
            hasFeedbackSource = true;
            feedbackSource = static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MACRO1 + coords.param -
                                                  (coords.param > 11 ? 1 : 0));
        }
        else if (coords.slot == METAPATCH_GENERAL_MACROS2 && coords.param <= 13)
        {
            hasFeedbackSource = true;
            feedbackSource = static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MACRO1 + coords.param);
        }
    }
    bipolar = t != nullptr && t->bipolar != 0;
}

OPEParamKnob::~OPEParamKnob()
{
    // Stops both timers and closes any open host gesture and undo grouping, so destroying the knob
    // mid-drag leaves no gesture open.
    hoverTimer.stopTimer();
    stopTimer();
    if (hostGestureOpen)
        editor.endParameterGesture(coords);
    endDragGrouping();
}

void OPEParamKnob::endDragGrouping()
{
    // This can be called repeatedly; only the first call after a grouping opens reaches the
    // editor.
    if (!undoGroupOpen)
        return;
    undoGroupOpen = false;
    editor.setGestureInProgress(false);
}

void OPEParamKnob::repaintSoon(const juce::Rectangle<int>& area)
{
    // Areas accumulate in pendingRepaint, and the timer starts only once. Several feedback updates
    // within opeRepaintIntervalMs therefore become one repaint.
    pendingRepaint.mark(area);
    if (!isTimerRunning())
        startTimer(opeRepaintIntervalMs);
}

void OPEParamKnob::repaintAllSoon()
{
    pendingRepaint.markAll();
    if (!isTimerRunning())
        startTimer(opeRepaintIntervalMs);
}

void OPEParamKnob::timerCallback()
{
    // The timer is one-shot: it flushes the marked area. The bubble repaints too, since its text
    // may have changed.
    stopTimer();
    pendingRepaint.repaintOn(*this);
    if (popupShown)
        popupDisplay.repaint();
}

juce::Rectangle<int> OPEParamKnob::livePointerArea(uint8_t live) const
{
    const Geometry k(getWidth(), getHeight());
    // The bounds of the faint pointer at a live value, used to repaint only the strip between its
    // old and new places.
    const float angle = travelStart + travel * snapBipolar(static_cast<float>(live) / 127.0f, bipolar);
    const juce::Line<float> line = k.pointer(angle);
    // A line's stroke reaches half its thickness beyond the segment; one more
    // pixel holds its anti-aliased edge.
    return juce::Rectangle<float>(line.getStart(), line.getEnd())
        .expanded(0.5f * k.thickness + 1.0f)
        .getSmallestIntegerContainer();
}

void OPEParamKnob::setDisplayedValue(uint8_t newValue, uint8_t)
{
    // While the left button is held, the knob keeps its dragged value and drops patch refreshes.
    if (leftPressed)
        return;
    value = newValue;
    repaint();
}

bool OPEParamKnob::parameterIsValid() const
{
    // The parameter is looked up again in the current patch, since the slot's kind may have
    // changed.
    const metapatch_param_t* p = opeFindParam(editor.getPatch(), coords);
    return p != nullptr && p->type != nullptr;
}

// --- bubble -----------------------------------------------------------------------------------------

void OPEParamKnob::openBubble()
{
    hoverTimer.stopTimer();
    // The timer can fire after the pointer has left; then nothing opens.
    if (!highlighted)
        return;
    popupShown = true;
    popupDisplay.setLookAndFeel(&getLookAndFeel());
    if (juce::Component* parent = getParentComponent())
    {
        // The bubble is a child of the parent, so it can reach beyond the knob's bounds. It is
        // brought above its siblings without taking focus.
        parent->addAndMakeVisible(popupDisplay);
        popupDisplay.toFront(false);
    }
    updateBubbleText();
}

void OPEParamKnob::updateBubbleText()
{
    const metapatch_type_t* t = type();
    if (t == nullptr || t->formatter == nullptr)
        return;
    char text[256] = {};
    const metapatch_record_t* patch = editor.getPatch();
    // The formatter writes into a 256-byte buffer. A result of 0 or less keeps the previous text.
    if (t->formatter(text, sizeof text, value, &coords, patch != nullptr ? &patch->image : nullptr) <= 0)
        return;
    popupDisplay.text = opeFromLatin1(text);
    if (popupDisplay.getParentComponent() != nullptr)
        popupDisplay.setPosition(this, 15, 2);
}

// --- mouse ----------------------------------------------------------------------------------------

// Hovering opens the value bubble after a moment; leaving closes it.
void OPEParamKnob::hoverChanged()
{
    if (highlighted)
    {
        // A running timer is not restarted, so the 350 ms counts from the first entry.
        if (!hoverTimer.isTimerRunning())
            hoverTimer.startTimer(350);
        return;
    }
    // Leaving detaches and hides the bubble.
    hoverTimer.stopTimer();
    if (juce::Component* parent = popupDisplay.getParentComponent())
        parent->removeChildComponent(&popupDisplay);
    popupDisplay.setVisible(false);
    popupShown = false;
}

void OPEParamKnob::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    if (e.mods.isPopupMenu())
    {
        mouseExit(e);
        const metapatch_record_t* patch = editor.getPatch();
        if (patch == nullptr || !parameterIsValid())
            return;
        // firstFree is captured now and handed to the handler. When it is not below
        // METAPATCH_MAPPING_SLOTS, no "Add mapping" item is offered.
        const int firstFree = opeFirstFreeMapping(patch);
        const bool slotFree = firstFree < static_cast<int>(METAPATCH_MAPPING_SLOTS);

        juce::PopupMenu menu;
        menu.addItem(1, "Reset");
        // A feedback knob offers a destinations menu for its source. Its "Go to..." list of
        // mappings from this source appears only when a mapping slot is free and the list has
        // items.
        if (hasFeedbackSource && slotFree)
        {
            menu.addSubMenu("Add mapping to...",
                            OPEParamMenus::buildParameterMenu(METAPATCH_NO_MODULE, 255, patch->image));
            juce::PopupMenu goTo = OPEParamMenus::buildMappingMenu(feedbackSource, patch->image);
            if (goTo.getNumItems() > 0)
                menu.addSubMenu("Go to...", goTo);
        }
        // A numeric type offers value sources to map from, and the mappings that already target
        // this parameter; that "Go to..." list does not need a free slot.
        if (type()->numeric != 0)
        {
            if (slotFree)
                menu.addSubMenu("Add mapping from...",
                                OPEParamMenus::buildValueMenu(metapatch_type_value_source, OPEParamMenus::noValue,
                                                              &patch->image));
            juce::PopupMenu goTo =
                OPEParamMenus::buildMappingsToParameterMenu(coords.section, coords.slot, coords.param, patch->image);
            if (goTo.getNumItems() > 0)
                menu.addSubMenu("Go to...", goTo);
        }
        showMenu<OPEParamKnob>(*this, std::move(menu), contextMenuOptions(),
                               [firstFree](OPEParamKnob& knob, int id) { knob.handleMenuResult(id, firstFree); });
        return;
    }
    if (e.mods.isLeftButtonDown())
    {
        // A left press resets the drag state and opens the bubble at once rather than after the
        // hover delay.
        leftPressed = true;
        dragMoved = false;
        lastDragDistance = 0.0f;
        if (!popupShown)
            openBubble();
        return;
    }
    lastDragDistance = 0.0f;
}

void OPEParamKnob::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled() || !leftPressed)
        return;
    // d is the whole vertical distance from the press, and delta is its change since the last
    // event. Pressing at y=100 and dragging to 103 then 107 gives deltas of 3 and then 4.
    const float d = static_cast<float>(opeClampToInt(std::round(e.position.y - e.mouseDownPosition.y), -100000, 100000));
    if (!dragMoved && d != 0.0f)
        dragMoved = true;
    float delta = d - lastDragDistance;
    // With shift held, each event moves by one step however far the pointer went.
    if (e.mods.isShiftDown())
        delta = delta > 0.0f ? 1.0f : (delta < 0.0f ? -1.0f : 0.0f);
    lastDragDistance = d;

    // A downward drag lowers the value. If the speed factor were 1, value 64 and delta -3 would
    // give 67.
    const float moved = opeClampFloat(static_cast<float>(value) - opeDragSpeedFactor(delta) * delta, 0.0f, 127.0f);
    // At either end the value is clamped unchanged, and no edit is sent.
    if (moved == static_cast<float>(value))
        return;
    value = static_cast<uint8_t>(opeClampToInt(moved, 0, 127));
    if (popupShown)
        updateBubbleText();
    repaintAllSoon();

    // The host gesture opens before the first setValue of the drag. The undo grouping opens after
    // it, and once only.
    const bool first = !hostGestureOpen;
    if (first)
    {
        editor.beginParameterGesture(coords);
        hostGestureOpen = true;
    }
    setValue(value);
    editor.parameterValueChanged(coords, value);
    if (first && !undoGroupOpen)
    {
        editor.setGestureInProgress(true);
        undoGroupOpen = true;
    }
}

void OPEParamKnob::mouseUp(const juce::MouseEvent& e)
{
    // The host gesture is closed before anything else, even on a knob that is now disabled.
    if (hostGestureOpen)
    {
        editor.endParameterGesture(coords);
        hostGestureOpen = false;
    }
    if (!isEnabled())
    {
        // A knob disabled during its drag still gives the undo grouping back.
        leftPressed = false;
        endDragGrouping();
        return;
    }
    // Releasing another button leaves the press state alone.
    if (!e.mods.isLeftButtonDown())
        return;
    const bool wasPressed = leftPressed;
    leftPressed = false;
    if (wasPressed && e.getNumberOfClicks() >= 2)
    {
        resetToDefault();
        // The local value mirrors the reset using the default's low 7 bits, so a default of 200
        // shows as 72.
        value = static_cast<uint8_t>(param->default_value & 0x7F);
        updateBubbleText();
        repaintAllSoon();
    }
    if (wasPressed)
    {
        undoGroupOpen = false;
        editor.setGestureInProgress(false);
    }
}

// --- menu -----------------------------------------------------------------------------------------

void OPEParamKnob::handleMenuResult(int id, int firstFree)
{
    // The parameter is checked again because the patch may have changed while the menu was open.
    if (id <= 0 || !parameterIsValid())
        return;
    if (id == 1)
    {
        resetToDefault();
        return;
    }
    const metapatch_record_t* patch = editor.getPatch();
    // The menu was open for a while: the slot it offered must still be free.
    const auto slotStillFree = [patch, firstFree] { return opeMappingIsFree(patch, firstFree); };

    // The flags are tested in this order. For the two "Go to" items, the low byte is a mapping
    // index, and that mapping's box is selected.
    if ((id & OPEParamMenus::mappingFromSourceFlag) != 0)
    {
        const int m = id & 0xFF;
        if (hasFeedbackSource && m < static_cast<int>(METAPATCH_MAPPING_SLOTS))
            editor.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS, static_cast<uint8_t>(m)));
        return;
    }
    if ((id & OPEParamMenus::mappingToParameterFlag) != 0)
    {
        const int m = id & 0xFF;
        if (m < static_cast<int>(METAPATCH_MAPPING_SLOTS))
            editor.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS, static_cast<uint8_t>(m)));
        return;
    }
    if ((id & OPEParamMenus::destinationFlag) != 0)
    {
        // For example, 0x0204 gives module 2 and destination 4. Destinations above 128 are
        // rejected.
        const int module = (id >> 8) & 0xFF;
        const int d = id & 0xFF;
        if (!hasFeedbackSource || d > 128 || !slotStillFree())
            return;
        // The new mapping takes the macro's source. Unlike a mapping from a value source, it does
        // not move the selection.
        opeWriteNewMapping(editor, firstFree, feedbackSource, static_cast<uint8_t>(module), static_cast<uint8_t>(d));
        return;
    }
    if ((id & OPEParamMenus::valueFlag) != 0)
    {
        const int s = id & 0xFF;
        // Source indices above 46 are rejected, as is a slot taken since the menu opened.
        if (type()->numeric == 0 || s > 46 || !slotStillFree())
            return;
        // A mapping stores the parameter's position in its kind's destinations table, not the
        // parameter index. With destinations {0,3,5}, param 5 is position 2, and a parameter that
        // is not listed is not mapped.
        const OPESlotView slot = opeFindSlot(patch, coords.section, coords.slot);
        int position = -1;
        for (uint64_t j = 0; j < slot.kind->destination_count; ++j)
            if (slot.kind->destinations[j] == coords.param)
            {
                position = static_cast<int>(j);
                break;
            }
        if (position < 0)
            return;
        opeWriteNewMapping(editor, firstFree, static_cast<uint8_t>(s), metapatch_module_index(coords.section, coords.slot),
                           static_cast<uint8_t>(position));
        editor.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS, static_cast<uint8_t>(firstFree)));
    }
}

// --- feedback -------------------------------------------------------------------------------------

void OPEParamKnob::clearFeedback()
{
    // Repaints only if something was shown.
    if (!feedbackShown)
        return;
    feedbackShown = false;
    sourceInUse = false;
    repaintAllSoon();
}

void OPEParamKnob::updateFeedback(const synth_dsp_monitor_block_t& monitor)
{
    const metapatch_record_t* patch = editor.getPatch();
    if (patch == nullptr || opeFindParam(patch, coords) == nullptr)
        return;
    // The byte's offset in the patch image is matched against the monitor's modulated offsets.
    const int offset = opeImageOffset(coords);

    bool modulated = false;
    int live = feedbackValue;
    // There is no break, so the last matching modulation slot gives the live value.
    for (int i = 0; i < SYNTH_DSP_MODULATION_SLOTS; ++i)
        if (monitor.modulated_offsets[i] == offset)
        {
            modulated = true;
            live = monitor.modulated_values[i];
        }

    bool sourceChanged = false;
    // A source is in use when some mapping with a non-zero source has it as source or sidechain.
    // The search stops at the first such mapping.
    if (hasFeedbackSource)
    {
        bool inUse = false;
        for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS && !inUse; ++m)
        {
            const uint8_t* mapping = metapatch_find_slot_bytes(&patch->image, METAPATCH_SECTION_MAPPINGS, m);
            inUse = mapping[METAPATCH_MAPPING_SOURCE] != 0 && (mapping[METAPATCH_MAPPING_SOURCE] == feedbackSource ||
                                                               mapping[METAPATCH_MAPPING_SIDECHAIN] == feedbackSource);
        }
        sourceChanged = inUse != sourceInUse;
        sourceInUse = inUse;
    }

    bool macroShown = false;
    // Simple-view macro knobs show the macro's live value scaled to 127. A value of 1.3, for
    // example, clamps to 127.
    if (macroDisplay && sourceInUse && feedbackSource >= METAPATCH_VALUE_SOURCE_MACRO1 &&
        feedbackSource <= METAPATCH_VALUE_SOURCE_MACRO14)
    {
        // The engine's value may be anything a float holds: clamp before converting.
        live = opeClampToInt(monitor.value_sources[feedbackSource] * 127.0f, 0, 127);
        macroShown = true;
    }

    const bool shown = modulated || macroShown;
    const uint8_t previous = feedbackValue;
    const bool wasShown = feedbackShown;
    // Only the low 7 bits are compared: live 200 and stored 72 differ only in bit 7, so they count
    // as equal. With nothing else changed, nothing repaints.
    if (((live ^ feedbackValue) & 0x7F) != 0)
        feedbackValue = static_cast<uint8_t>(live & 0x7F);
    else if (shown == feedbackShown && !sourceChanged)
        return;
    feedbackShown = shown;

    // The colours follow the live state (and the morph knob's the live value):
    // then the whole knob; when only the live value moved, only the strip
    // between the faint pointer's two places.
    if (sourceChanged || shown != wasShown || morphStyle)
        repaintAllSoon();
    else if (shown)
        repaintSoon(livePointerArea(previous).getUnion(livePointerArea(feedbackValue)));
}

// --- paint ----------------------------------------------------------------------------------------

void OPEParamKnob::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour bg = findColour(OPELookAndFeel::backgroundColourId);

    juce::Colour arcColour = findColour(OPELookAndFeel::valueFillColourId);
    juce::Colour pointerColour = findColour(OPELookAndFeel::valueColourId);
    // The modulated colours are used while modulation shows or a mapping uses the source, except
    // in the simple view.
    if ((feedbackShown || sourceInUse) && !macroDisplay)
    {
        arcColour = findColour(OPELookAndFeel::modulatedValueFillColourId);
        pointerColour = findColour(OPELookAndFeel::modulatedValueColourId);
    }
    float v = static_cast<float>(value) / 127.0f;
    // The morph style blends the arc from the value fill to the modulated fill by the live value,
    // or by the set value when none shows. Its pointer is drawn in the background colour.
    if (morphStyle)
    {
        const float f = feedbackShown ? static_cast<float>(feedbackValue) / 127.0f : v;
        arcColour = findColour(OPELookAndFeel::valueFillColourId)
                        .interpolatedWith(findColour(OPELookAndFeel::modulatedValueFillColourId), f);
        pointerColour = bg;
    }
    // The track is the arc colour taken 57% of the way towards the background.
    const juce::Colour track = arcColour.interpolatedWith(bg, 0.57f);
    v = snapBipolar(v, bipolar);

    const Geometry k(w, h);
    const float t = k.thickness;
    const float a = travelStart + travel * v;

    // At 100% the layer is copied pixel for pixel and can hold the value arc too,
    // once the value rests (it showed at the last paint as well): a value that
    // moves from paint to paint would build the layer again at every step, so
    // its arc is drawn on top of a layer without it. At other scales the layer
    // may land between device pixels and be resampled, so the arc is always
    // drawn on top, as sharp as the pointers.
    const float scaleFactor = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool arcInLayer = scaleFactor == 1.0f && value == lastPaintedValue;
    // This is updated at every paint, so the arc goes into the layer from the second paint of a
    // resting value.
    lastPaintedValue = value;
    // The key holds every input of paintStaticLayer: ticks at track halfway to the background, the
    // body, and the arc only when it is in the layer. Otherwise the arc and value fields are 0, so
    // a moving value does not rebuild the layer.
    const StaticLayerKey key{w,
                             h,
                             scaleFactor,
                             bg.getARGB(),
                             track.getARGB(),
                             track.interpolatedWith(bg, 0.5f).getARGB(),
                             (morphStyle ? arcColour : track.interpolatedWith(bg, 0.65f)).getARGB(),
                             arcInLayer ? arcColour.getARGB() : 0u,
                             arcInLayer ? value : uint8_t(0),
                             !macroDisplay,
                             arcInLayer};
    // A scale outside the range (0, 8] is treated as 1.
    const float layerScale = key.scale > 0.0f && key.scale <= 8.0f ? key.scale : 1.0f;
    if (!(key == staticLayerKey) || !staticLayer.isValid())
    {
        staticLayerKey = key;
        const float scale = layerScale;
        // For example, 60×40 at scale 1.5 gives a 90×60 layer, and at 1.25 gives 75×50.
        const int pw = juce::jmax(1, static_cast<int>(std::ceil(static_cast<float>(w) * scale)));
        const int ph = juce::jmax(1, static_cast<int>(std::ceil(static_cast<float>(h) * scale)));
        // The background is opaque in every look: a layer without alpha is copied, not blended.
        staticLayer = juce::Image(juce::Image::RGB, pw, ph, false, juce::SoftwareImageType());
        juce::Graphics layer(staticLayer);
        layer.addTransform(juce::AffineTransform::scale(scale));
        paintStaticLayer(layer, key);
    }
    // At scale 1 the layer is copied as it is; otherwise it is drawn shrunk by the inverse scale.
    if (layerScale == 1.0f)
        g.drawImageAt(staticLayer, 0, 0);
    else
        g.drawImageTransformed(staticLayer, juce::AffineTransform::scale(1.0f / layerScale));
    if (!arcInLayer)
        strokeValueArc(g, k, value, arcColour);

    // The faint pointer at the live value is drawn at 35% alpha, under the set value's pointer.
    if (feedbackShown)
    {
        const float fv = snapBipolar(static_cast<float>(feedbackValue) / 127.0f, bipolar);
        const float fa = travelStart + travel * fv;
        g.setColour(pointerColour.withMultipliedAlpha(0.35f));
        g.drawLine(k.pointer(fa), t);
    }
    g.setColour(pointerColour);
    g.drawLine(k.pointer(a), t);

    // A simple-view macro knob whose macro no mapping uses and that shows no feedback is veiled
    // with the background at 75%.
    if (macroDisplay && !feedbackShown && !sourceInUse && coords.section == METAPATCH_SECTION_GENERAL &&
        (coords.slot == METAPATCH_GENERAL_MACROS || coords.slot == METAPATCH_GENERAL_MACROS2))
        g.fillAll(bg.withMultipliedAlpha(0.75f));
}

void OPEParamKnob::paintStaticLayer(juce::Graphics& g, const StaticLayerKey& key) const
{
    const int w = key.width, h = key.height;
    // Draws from the key alone, so the layer depends on nothing the key does not hold.
    g.fillAll(juce::Colour(key.background));
    const Geometry k(w, h);
    const juce::Point<float> c = k.centre;
    const float s = k.size, r = k.radius, t = k.thickness;

    if (key.withTicks)
    {
        g.setColour(juce::Colour(key.ticks));
        // There are five ticks, at 0, 25, 50, 75 and 100% of the travel, from 0.55·size out to
        // 0.7·size minus 2.
        for (int i = 0; i <= 4; ++i)
        {
            const float angle = travelStart + travel * 0.25f * static_cast<float>(i);
            g.drawLine(juce::Line<float>(onCircle(c, 0.55f * s, angle), onCircle(c, 0.7f * s - 2.0f, angle)), t);
        }
    }

    // For size 34 and radius 16, the body is 32-6.8=25.2 pixels across.
    const float bodyDiameter = juce::jmax(2.0f * r - 0.2f * s, 0.0f);
    g.setColour(juce::Colour(key.body));
    g.fillEllipse(c.x - bodyDiameter / 2.0f, c.y - bodyDiameter / 2.0f, bodyDiameter, bodyDiameter);

    g.setColour(juce::Colour(key.track));
    // The track spans the whole travel, under the value arc.
    g.strokePath(arc(c, r, travelStart, travelStart + travel),
                 juce::PathStrokeType(t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (key.withArc)
        strokeValueArc(g, k, key.value, juce::Colour(key.arc));
}

void OPEParamKnob::strokeValueArc(juce::Graphics& g, const Geometry& k, uint8_t shown, juce::Colour colour) const
{
    // Unipolar from the start of the travel; bipolar from the top.
    const float v = snapBipolar(static_cast<float>(shown) / 127.0f, bipolar);
    const float a = travelStart + travel * v;
    const juce::PathStrokeType stroke(k.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    // A unipolar arc runs from the start to the value, with nothing at 0. A bipolar arc runs from
    // the top towards the value on either side, with nothing at exactly 0.5, which includes the
    // snapped 64.
    if (!bipolar)
    {
        if (v > 0.0f)
            g.strokePath(arc(k.centre, k.radius, travelStart, a), stroke);
    }
    else if (v > 0.5f)
        g.strokePath(arc(k.centre, k.radius, 1.5f * pi, a), stroke);
    else if (v < 0.5f)
        g.strokePath(arc(k.centre, k.radius, a, 1.5f * pi), stroke);
}

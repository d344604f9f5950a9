/*
 * Draws the signal path of the voice and keeps it in step with the patch and the monitor. Three
 * oscillator boxes feed the main and aux bus boxes, two rows run through five effect boxes to
 * junctions into pan and reverb, and everything ends in an output box, joined by lines whose
 * brightness follows per-segment levels. A ModuleComponent box selects its module on a click and
 * monitors it while a long press is held. BackgroundComponent paints the lines and remembers where
 * each level was drawn, so updateLevels repaints only the segments whose level moved. Levels come
 * from the patch's oscillator mix bytes (setStaticLevels) until monitor blocks arrive, then from
 * live activity until clearLevels; refreshFromPatch relabels boxes and re-runs resized when effect
 * placement may change.
 */
#include "editor/controls/OPESignalComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"

#include <cstdlib>
#include <utility>

namespace
{
// The monitor point that means off. Boxes built with it (pan, out) are never marked monitored and
// get no long-press hint.
constexpr int noMonitorPoint = SYNTH_DSP_MONITOR_OFF;
constexpr const char* monitorHint = " (long press to monitor)";

// Image bytes of the oscillators' levels on the two buses (general slots 2 and 3, parameters 0..2).
constexpr int mainBusLevels = METAPATCH_GENERAL_OFFSET + METAPATCH_GENERAL_MIX_MAIN * METAPATCH_GENERAL_BYTES;
constexpr int auxBusLevels = METAPATCH_GENERAL_OFFSET + METAPATCH_GENERAL_MIX_AUX * METAPATCH_GENERAL_BYTES;

// Levels of the segments (see paint): oscillator k to the main box is k, to the aux box 11 + k.
constexpr int mainRowFirst = 3, mainJunctionToPan = 9, mainToReverb = 10;
constexpr int auxFromOscillators = 11, auxRowFirst = 14, auxJunctionToPan = 20, auxToReverb = 21;
constexpr int reverbToOut = 22, panToOutUpper = 23, panToOutLower = 24, outUpperStub = 25, outLowerStub = 26;

// Returns an empty string when the module list has no entry for the slot.
juce::String moduleListName(uint8_t section, uint8_t slot, bool shortName)
{
    const metapatch_option_t* option =
        metapatch_find_option(&metapatch_type_module_list, metapatch_module_index(section, slot));
    if (option == nullptr)
        return {};
    return opeFromLatin1(shortName ? option->short_name : option->name);
}

// The vertical centre in the parent's coordinates, the y at which lines meet a box.
int midY(const juce::Component& c)
{
    return c.getY() + c.getHeight() / 2;
}
} // namespace

// --- boxes ----------------------------------------------------------------------------------------

OPESignalComponent::ModuleComponent::ModuleComponent(OPEEditor& editorToUse, metapatch_module_coords_t coordsToUse,
                                                     int point)
    : editor(editorToUse), coords(coordsToUse), monitorPoint(point)
{
    setOpaque(true);
    // The timer fires once: it stops itself, then switches monitoring to this box's point while
    // the press lasts, until mouseUp switches it back.
    longPressTimer.callback = [this] {
        longPressTimer.stopTimer();
        editor.setMonitoredModule(monitorPoint);
    };
}

void OPESignalComponent::ModuleComponent::setHelp(const juce::String& title, const juce::String& text)
{
    helpTitle = title;
    // Only monitorable boxes (point below the off value) mention the long press in their help
    // text.
    helpText = monitorPoint < noMonitorPoint ? text + monitorHint : text;
}

void OPESignalComponent::ModuleComponent::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp(helpTitle, helpText);
}

void OPESignalComponent::ModuleComponent::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPESignalComponent::ModuleComponent::mouseDown(const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // Only a plain left press arms the timer. With another button also down, mouseUp finds the
    // timer stopped, so the box neither monitors nor selects.
    if (e.mods.isLeftButtonDown() && !e.mods.isRightButtonDown() && !e.mods.isMiddleButtonDown())
        longPressTimer.startTimer(longPressMs);
}

void OPESignalComponent::ModuleComponent::mouseUp(const juce::MouseEvent&)
{
    // A timer still running means the release came before longPressMs, which is a short click and
    // selects the module. After a long press the timer has already stopped itself, so nothing is
    // selected.
    const bool shortClick = longPressTimer.isTimerRunning();
    longPressTimer.stopTimer();
    editor.setMonitoredModule(noMonitorPoint); // back to the toolbar's choice
    if (shortClick)
        editor.setSelection(coords);
}

void OPESignalComponent::ModuleComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Colour a = findColour(OPELookAndFeel::accentColourId);
    const juce::Colour b = findColour(OPELookAndFeel::accentLightColourId);
    const juce::Colour c = findColour(OPELookAndFeel::accentLightTextColourId);
    const juce::Colour d = findColour(OPELookAndFeel::accentDarkColourId);
    juce::Colour fill = b, text = c, outline = d;
    // A slot with no module is drawn muted: the fill halfway to the background colour, and the
    // text and outline halfway to that fill.
    if (!inUse)
    {
        fill = b.interpolatedWith(a, 0.5f);
        text = c.interpolatedWith(fill, 0.5f);
        outline = d.interpolatedWith(fill, 0.5f);
    }
    // A monitored box is drawn inverted, with its text and fill colours swapped.
    if (monitored)
        std::swap(fill, text);
    g.fillAll(a);
    const juce::Rectangle<float> body(2.0f, 2.0f, static_cast<float>(juce::jmax(w - 4, 0)),
                                      static_cast<float>(juce::jmax(h - 4, 0)));
    g.setColour(fill);
    g.fillRoundedRectangle(body, 2.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(body, 2.0f, 2.0f);
    juce::Font font(12.0f, juce::Font::bold);
    font.setExtraKerningFactor(-0.03f);
    g.setFont(font);
    g.setColour(text);
    // The label is fitted on one line inside a 5-pixel inset; boxes under 11 pixels high get no
    // text area.
    g.drawFittedText(label, 5, 5, juce::jmax(w - 10, 0), h < 11 ? 0 : h - 10, juce::Justification::centred, 1);
}

// --- background -----------------------------------------------------------------------------------

void OPESignalComponent::BackgroundComponent::resized()
{
    // The level area depends on the owner's box positions, so it is recomputed whenever the
    // background's or its parent's size changes.
    owner.updateLevelArea();
}

void OPESignalComponent::BackgroundComponent::parentSizeChanged()
{
    owner.updateLevelArea();
}

void OPESignalComponent::BackgroundComponent::repaintLevel(int i)
{
    // Until the first paint the drawn areas are unknown, so the whole background is repainted.
    if (!painted)
    {
        repaint();
        return;
    }
    // A level the last paint drew nothing in (a line the layout leaves out) repaints nothing.
    const juce::Rectangle<int> area = drawnAreas[static_cast<size_t>(i)];
    if (area.isEmpty())
        return;
    // The lines run a pixel into the boxes they join; the opaque boxes hide
    // that pixel, so they stay out of the repaint (their text is costly to draw).
    juce::RectangleList<int> region(area);
    // Each visible opaque sibling is cut out; getLocalArea maps its bounds from the owner's space
    // into the background's.
    for (juce::Component* child : owner.getChildren())
        if (child != this && child->isVisible() && child->isOpaque())
            region.subtract(getLocalArea(&owner, child->getBounds()));
    for (const juce::Rectangle<int>& r : region)
        repaint(r);
}

void OPESignalComponent::BackgroundComponent::paint(juce::Graphics& g)
{
    const juce::Colour base = findColour(OPELookAndFeel::accentColourId);
    const juce::Colour top = findColour(OPELookAndFeel::accentTextColourId);
    const juce::Colour dim = base.interpolatedWith(top, 0.25f);
    // Each line and dot is noted under the level it is drawn in, so that a
    // level's change repaints only its own lines.
    drawnAreas.fill({});
    // From now on repaintLevel can repaint per level instead of repainting everything.
    painted = true;
    juce::Rectangle<int>* drawn = nullptr;
    // note unions an area into the rectangle of the level chosen last by level().
    const auto note = [&drawn](juce::Rectangle<int> area) {
        if (drawn != nullptr)
            *drawn = drawn->isEmpty() ? area : drawn->getUnion(area);
    };
    const auto level = [&](int i) {
        // A level of 0 draws in dim, a quarter of the way from the background to the top colour; a
        // level of 1 draws in the full top colour.
        g.setColour(dim.interpolatedWith(top, owner.levels[static_cast<size_t>(i)]));
        drawn = &drawnAreas[static_cast<size_t>(i)];
    };
    const auto line = [&](int x1, int y1, int x2, int y2) {
        g.drawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2));
        // Diagonal lines are noted as their bounding box grown by 2 pixels on every side, so the
        // stroke's edges fall inside it.
        note(juce::Rectangle<int>(juce::Point<int>(x1, y1), juce::Point<int>(x2, y2)).expanded(2));
    };
    const auto hLine = [&](int x1, int x2, int y) {
        // Zero-length or reversed spans are skipped, and nothing is noted for them.
        if (x1 < x2)
        {
            g.fillRect(x1, y, x2 - x1, 1);
            note({ x1, y, x2 - x1, 1 });
        }
    };
    const auto vLine = [&](int x, int y1, int y2) {
        if (y1 < y2)
        {
            g.fillRect(x, y1, 1, y2 - y1);
            note({ x, y1, 1, y2 - y1 });
        }
    };
    const auto dot = [&](int x, int y) {
        g.fillEllipse(static_cast<float>(x), static_cast<float>(y), 5.0f, 5.0f);
        // The noted square is one pixel larger than the 5-pixel dot.
        note({ x, y, 6, 6 });
    };

    g.fillAll(base);
    const ModuleComponent &mainBox = owner.mainBox, &auxBox = owner.auxBox, &reverb = owner.reverbBox,
                          &pan = owner.panBox, &out = owner.outBox;

    // Oscillators to the two bus boxes, the aux lines first.
    for (int k = 0; k < 3; ++k)
    {
        const ModuleComponent& osc = owner.oscillatorBox(k);
        // Oscillator k's aux line uses level 11 + k and its main line level k, the same indices
        // setStaticLevels fills from the mix bytes.
        level(auxFromOscillators + k);
        line(osc.getRight() - 1, midY(osc), auxBox.getX() + 1, midY(auxBox));
    }
    for (int k = 0; k < 3; ++k)
    {
        const ModuleComponent& osc = owner.oscillatorBox(k);
        level(k);
        line(osc.getRight() - 1, midY(osc), mainBox.getX() + 1, midY(mainBox));
    }

    // The two rows through the effects, each into its junction, the pan box and the reverb.
    const int fifthRight = owner.effectBox(4).getRight();
    const auto row = [&](const ModuleComponent& bus, int first, int junctionToPan, int toReverb, int junction,
                         int reverbInput) {
        const int y = midY(bus);
        level(first);
        // The first segment runs from the bus box to just past the first effect's right edge; the
        // opaque effect box hides the part that crosses it.
        hLine(bus.getRight() - 1, owner.effectBox(0).getRight() + 1, y);
        for (int k = 0; k < 4; ++k)
        {
            level(first + 1 + k);
            // Segment k joins effect k's right edge to effect k + 1's, so a row uses levels first
            // to first + 4; the main row, for example, uses 3 to 7.
            hLine(owner.effectBox(k).getRight() - 1, owner.effectBox(k + 1).getRight() + 1, y);
        }
        hLine(fifthRight - 1, junction, y); // still the last effect's level
        level(junctionToPan);
        hLine(junction, pan.getX() + 1, y);
        // The 5-pixel dot, offset by 2, is centred on the junction point.
        dot(junction - 2, y - 2);
        level(toReverb);
        // The rise to the reverb input is drawn only when that input lies above the row; otherwise
        // only the horizontal stub at reverbInput appears.
        vLine(junction, reverbInput, y);
        hLine(junction, reverb.getX() + 1, reverbInput);
    };
    // The aux junction sits 4 pixels right of the midpoint between the last effect and pan, the
    // main one 4 pixels left. They feed the reverb a fifth of its height below and above its
    // centre. For example, fifthRight 500 and pan at 540 give junctions at 524 (aux) and 516
    // (main).
    row(auxBox, auxRowFirst, auxJunctionToPan, auxToReverb, (fifthRight + pan.getX()) / 2 + 4,
        midY(reverb) + reverb.getHeight() / 5);
    row(mainBox, mainRowFirst, mainJunctionToPan, mainToReverb, (fifthRight + pan.getX()) / 2 - 4,
        midY(reverb) - reverb.getHeight() / 5);

    // Into the output box.
    const int upper = midY(out) - out.getHeight() / 4, lower = midY(out) + out.getHeight() / 4;
    // xJ is the output junction, 10 pixels left of the out box. The reverb line comes down to the
    // lower tap, which sits, like the upper one, a quarter of the out box's height from its
    // centre.
    const int xJ = out.getX() - 10;
    level(reverbToOut);
    hLine(reverb.getRight() - 1, xJ, midY(reverb));
    vLine(xJ, midY(reverb), lower);
    // Pan's two lines are drawn only when pan ends left of the junction; otherwise levels 23 and
    // 24 note no area.
    if (pan.getRight() - 1 < xJ)
    {
        level(panToOutUpper);
        hLine(pan.getRight() - 1, xJ, upper);
        level(panToOutLower);
        hLine(pan.getRight() - 1, xJ, lower);
    }
    level(outUpperStub);
    hLine(xJ, out.getX() + 1, upper);
    dot(xJ - 2, upper - 2);
    level(outLowerStub);
    hLine(xJ, out.getX() + 1, lower);
    dot(xJ - 2, lower - 2);
}

// --- view -----------------------------------------------------------------------------------------

OPESignalComponent::OPESignalComponent(OPEEditor& editorToUse)
    : mainBox(editorToUse, metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_MAIN),
              SYNTH_DSP_MONITOR_MAIN),
      auxBox(editorToUse, metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_AUX),
             SYNTH_DSP_MONITOR_AUX),
      reverbBox(editorToUse, metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_REVERB),
                SYNTH_DSP_MONITOR_REVERB),
      panBox(editorToUse, metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_MAIN),
             noMonitorPoint),
      outBox(editorToUse, metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_PATCH),
             noMonitorPoint),
      editor(editorToUse)
{
    // The background is added first, so the boxes added after it are drawn in front.
    addAndMakeVisible(background);
    for (int k = 0; k < 3; ++k)
    {
        auto box = std::make_unique<ModuleComponent>(
            editor, metapatch_make_module_coords(METAPATCH_SECTION_OSC, static_cast<uint8_t>(k)),
            SYNTH_DSP_MONITOR_OSC1 + k);
        // Slot boxes start as empty slots, labelled from the module list, until refreshFromPatch
        // reports a kind.
        refreshSlotBox(*box, nullptr, METAPATCH_SECTION_OSC, static_cast<uint8_t>(k));
        addAndMakeVisible(*box);
        oscillatorBoxes[static_cast<size_t>(k)] = std::move(box);
    }
    for (int k = 0; k < 5; ++k)
    {
        auto box = std::make_unique<ModuleComponent>(
            editor, metapatch_make_module_coords(METAPATCH_SECTION_FX, static_cast<uint8_t>(k)),
            SYNTH_DSP_MONITOR_FX1 + k);
        refreshSlotBox(*box, nullptr, METAPATCH_SECTION_FX, static_cast<uint8_t>(k));
        addAndMakeVisible(*box);
        effectBoxes[static_cast<size_t>(k)] = std::move(box);
    }
    // Pan shares the main mix module's coordinates, so a click on it selects that module, and
    // setSelectedModule marks both boxes together. Pan and out get no help title.
    const struct
    {
        ModuleComponent& box;
        const char* label;
        const char* title;
    } fixed[] = {{mainBox, "Main", "Mix (Main bus)"},
                 {auxBox, "Aux", "Mix (Aux bus)"},
                 {reverbBox, "Reverb", "Reverb"},
                 {panBox, "Pan", nullptr},
                 {outBox, "Out", nullptr}};
    for (const auto& f : fixed)
    {
        f.box.label = f.label;
        if (f.title != nullptr)
            f.box.setHelp(f.title, {});
        // The fixed boxes always count as in use, so they are never muted.
        f.box.inUse = true;
        addAndMakeVisible(f.box);
    }
    setOpaque(true);
}

OPESignalComponent::~OPESignalComponent() = default;

void OPESignalComponent::refreshSlotBox(ModuleComponent& box, const metapatch_module_t* kind, uint8_t section,
                                        uint8_t slot)
{
    // With a kind, the box shows the kind's short name and help; without one, it shows the slot's
    // module-list names and is muted.
    if (kind != nullptr)
    {
        box.label = opeFromLatin1(kind->short_name);
        box.setHelp(opeFromLatin1(kind->name), opeFromLatin1(kind->description));
        box.inUse = true;
    }
    else
    {
        box.label = moduleListName(section, slot, true);
        box.setHelp(moduleListName(section, slot, false), {});
        box.inUse = false;
    }
    box.repaint();
}

template <class F>
void OPESignalComponent::forEachBox(F&& f)
{
    // Visits the oscillators, then the effects, then the five fixed boxes.
    for (auto& box : oscillatorBoxes)
        f(*box);
    for (auto& box : effectBoxes)
        f(*box);
    for (ModuleComponent* box : {&mainBox, &auxBox, &reverbBox, &panBox, &outBox})
        f(*box);
}

void OPESignalComponent::setMonitoredModule(int point)
{
    forEachBox([point](ModuleComponent& box) {
        // Only a point from 0 to noMonitorPoint − 1 can mark a box; a negative point or the off
        // value clears every mark. For example, SYNTH_DSP_MONITOR_FX1 + 2 marks the third effect
        // box. Only boxes whose mark changes are repainted.
        const bool monitored = point < noMonitorPoint && point >= 0 && point == box.monitorPoint;
        if (monitored != box.monitored)
        {
            box.monitored = monitored;
            box.repaint();
        }
    });
}

void OPESignalComponent::setSelectedModule(metapatch_module_coords_t coords)
{
    forEachBox([coords](ModuleComponent& box) {
        // Coordinates must match exactly; the pan and main boxes share theirs and are selected
        // together.
        const bool selected = box.coords == coords;
        if (selected != box.selected)
        {
            box.selected = selected;
            box.repaint();
        }
    });
}

bool OPESignalComponent::setStaticLevels(const metapatch_t& image)
{
    bool changed = false;
    const auto set = [&changed, this](int index, uint8_t byte) {
        // Bytes map to 0..1 with 127 as full, and larger bytes are clamped; for example, 64 gives
        // 64/127 ≈ 0.504.
        const float level = static_cast<float>(juce::jmin<int>(byte, 127)) / 127.0f;
        if (levels[static_cast<size_t>(index)] != level)
        {
            levels[static_cast<size_t>(index)] = level;
            changed = true;
        }
    };
    // Fills levels 0..2 from the main mix bytes and 11..13 from the aux ones, the levels of the
    // oscillator-to-bus lines.
    for (int k = 0; k < 3; ++k)
    {
        set(k, image.bytes[mainBusLevels + k]);
        set(auxFromOscillators + k, image.bytes[auxBusLevels + k]);
    }
    // The result lets callers skip the repaint when nothing changed.
    return changed;
}

void OPESignalComponent::refreshFromPatch(const metapatch_change_map_t& changes, const metapatch_t& image)
{
    const auto marked = [&changes](uint8_t section, uint8_t slot) {
        return changes.entries[metapatch_change_map_position(section, slot)] > METAPATCH_CHANGE_NONE;
    };
    const auto entry = [&changes](uint8_t section, uint8_t slot) {
        return changes.entries[metapatch_change_map_position(section, slot)];
    };

    // While live levels are arriving the patch does not overwrite them. Otherwise any change to
    // either mix slot reloads the static levels and repaints only the oscillator strip.
    if (!levelsLive && (entry(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_MAIN) != METAPATCH_CHANGE_NONE ||
                        entry(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_AUX) != METAPATCH_CHANGE_NONE))
        if (setStaticLevels(image))
            background.repaint(levelArea);

    for (uint8_t k = 0; k < 3; ++k)
        if (marked(METAPATCH_SECTION_OSC, k))
        {
            // Byte 0 of a slot holds the module kind; 0 means an empty slot, which is shown muted.
            const uint8_t kind = metapatch_find_slot_bytes(&image, METAPATCH_SECTION_OSC, k)[0];
            refreshSlotBox(oscillatorBox(k), kind != 0 ? metapatch_find_kind(METAPATCH_SECTION_OSC, kind) : nullptr,
                           METAPATCH_SECTION_OSC, k);
        }

    bool effectsHandled = false;
    for (uint8_t k = 0; k < 5; ++k)
    {
        const uint8_t* bytes = metapatch_find_slot_bytes(&image, METAPATCH_SECTION_FX, k);
        const metapatch_module_t* kind = bytes[0] != 0 ? metapatch_find_kind(METAPATCH_SECTION_FX, bytes[0]) : nullptr;
        // A whole-slot change relabels the box and also re-derives its row.
        const bool whole = marked(METAPATCH_SECTION_FX, k);
        if (whole)
            refreshSlotBox(effectBox(k), kind, METAPATCH_SECTION_FX, k);
        else if (entry(METAPATCH_SECTION_FX, k) != 1) // only the bus parameter moves a box
            continue;
        effectsHandled = true;
        // The row code follows the type of parameter 1. A plain bus value is shifted up by one, a
        // bus-with-both byte is taken as it is, and any other typed parameter means both buses. No
        // kind or no second parameter leaves emptySlot.
        uint8_t rowCode = emptySlot;
        if (kind != nullptr && kind->param_count > 1)
        {
            const metapatch_type_t* type = kind->params[1].type;
            if (type == &metapatch_type_bus)
                rowCode = static_cast<uint8_t>(bytes[1] + 1);
            else if (type == &metapatch_type_bus_with_both)
                rowCode = bytes[1];
            else if (type != nullptr)
                rowCode = bothBuses;
        }
        // Codes above emptySlot collapse to emptySlot, which resized places between the two rows.
        effectBus[k] = rowCode <= emptySlot ? rowCode : static_cast<uint8_t>(emptySlot);
    }
    // Any relabelled or re-routed effect re-runs the layout, which also refreshes the level area.
    if (effectsHandled)
        resized();
}

void OPESignalComponent::updateLevels(const synth_dsp_monitor_block_t& monitor)
{
    // This is set even when the block carries no activity, so patch changes stop overwriting
    // levels until clearLevels.
    levelsLive = true;
    if (monitor.activity == nullptr)
        return;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float now = opeClampFloat(monitor.activity[i], 0.0f, 1.0f);
        // Levels are compared in truncated tenths and repaint only on a difference of two or more.
        // For example, 0.35 (3) to 0.52 (5) repaints, but 0.35 to 0.49 (4) does not, and the
        // stored level then keeps its old value.
        if (std::abs(static_cast<int>(now * 10.0f) - static_cast<int>(levels[i] * 10.0f)) >= 2)
        {
            levels[i] = now;
            background.repaintLevel(static_cast<int>(i));
        }
    }
}

void OPESignalComponent::clearLevels(const metapatch_t& image)
{
    // Only leaving live mode resets anything: all levels go to 0, the oscillator mix levels are
    // reloaded from the image, and the whole background repaints.
    if (!levelsLive)
        return;
    levelsLive = false;
    levels.fill(0.0f);
    setStaticLevels(image);
    background.repaint();
}

void OPESignalComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    background.setBounds(0, 0, w, h);
    // a is the width less a 10-pixel margin, d one of 11 columns, l a third of a column, and g a
    // third of the height; boxes are d − 6 wide and g − 3 high. For example, 560 × 120 gives a
    // 550, d 50, bw 44, l 16 and bh 37.
    const int a = w < 11 ? 0 : w - 10;
    const int d = a / 11;
    const int bw = juce::jmax(d - 6, 0);
    const int l = a / 33;
    const int g = juce::jmax(h, 0) / 3;
    const int bh = juce::jmax(g - 3, 0);

    // The oscillators stack from y 5, one box height apart with no gap: 5, 42 and 79 in the
    // example.
    for (int k = 0; k < 3; ++k)
        oscillatorBox(k).setBounds(8, 5 + k * bh, bw, bh);

    // r is the width still unspent. Each later gap takes the smaller of its nominal size and what
    // remains, so a narrow view crowds the right-hand boxes together. In the example x0 is 66, and
    // r is 484, then 434 after s2 takes 50.
    const int s1 = juce::jmin(a - d, l);
    const int x0 = d + s1;
    int r = a - d - s1;
    const int s2 = juce::jmin(r, d);
    r -= s2;
    // o is the vertical centre and t the main row's reference: 60 and 18 in the example, which
    // puts main at y 15 and aux at y 63.
    const int o = h >= 11 ? (h - 10) / 2 + 5 : 5;
    const int t = o - (2 * g - 6) / 3 - bh / 2;
    mainBox.setBounds(x0 + 7, t - 3, bw, bh);
    auxBox.setBounds(x0 + 7, o + 3, bw, bh);

    int x = x0 + s2 + 13, steps = 0;
    for (int k = 0; k < 5; ++k)
    {
        ModuleComponent& box = effectBox(k);
        // Each effect is placed by its bus code: on the main row, on the aux row, spanning both
        // rows, or between them for any other code.
        switch (effectBus[static_cast<size_t>(k)])
        {
        case mainBus:
            box.setBounds(x, t - 3, bw, bh);
            break;
        case auxBus:
            box.setBounds(x, o + 3, bw, bh);
            break;
        case bothBuses:
            box.setBounds(x, t - 3, bw, juce::jmax(bh + o - t + 6, 0));
            break;
        default:
            box.setBounds(x, (t + o) / 2, bw, bh);
            break;
        }
        // Effects advance by d + 3 while the width lasts: x 129, 182, 235, 288 and 341 in the
        // example, leaving r at 169.
        const int step = juce::jmin(r, d + 3);
        r -= step;
        x += step;
        steps += step;
    }
    const int v = juce::jmin(r, l);
    const int x5 = x0 + s2 + steps + 5 + v;
    const int f = h > 10 ? (h - 10) / 2 : 0;
    // Pan and out are two box heights tall around the vertical centre f; in the example pan sits
    // at x 417, y 23, and is 28 wide.
    panBox.setBounds(x5 + 15, f - bh + 5, juce::jmax(d - 22, 0), 2 * bh);
    const int y1 = juce::jmin(r - v, d);
    // From a height of 75 up the rule would start the reverb above the view: it stays at the top.
    reverbBox.setBounds(x5 + y1 + 4, juce::jmax(f - 2 * bh + 11, 0), juce::jmax(d + 2, 0), bh);
    // The reverb and out placements spend the rest of r the same way: the example puts the reverb
    // at x 456 and out at 523, 34 wide, ending 3 pixels short of the 560 edge.
    r = r - v - y1;
    const int z = juce::jmin(r, d);
    outBox.setBounds(x5 + y1 + z + juce::jmin(r - z, l) + 5, f - bh + 5, juce::jmax(d - 16, 0), 2 * bh);
    // The boxes just placed define the strip that static level changes repaint.
    updateLevelArea();
}

void OPESignalComponent::updateLevelArea()
{
    const ModuleComponent& first = oscillatorBox(0);
    const int x = first.getRight(), y = first.getY();
    // The strip spans from the oscillators' right edge to the main box's left edge, and from the
    // first oscillator's top to the third's bottom, where the oscillator-to-bus lines run: x 52 to
    // 73 and y 5 to 116 in the example.
    levelArea = {x, y, juce::jmax(mainBox.getX() - x, 0), juce::jmax(oscillatorBox(2).getBottom() - y, 0)};
}

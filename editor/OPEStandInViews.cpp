/*
 * Three plain views. The first counts the feedback and patch calls it receives and draws its name
 * and the current patch's name. The second keeps a ring of one monitor value per pixel column and
 * draws it as a trace scrolling in from the right, with its source following the focused module
 * when `lastFocused` is set. The third draws a row of module boxes whose coordinates and monitor
 * points are fixed in the constructor, and marks the monitored and selected ones. Paint of the
 * trace records whether it was flat, and pushValue uses that to skip unchanged values.
 */
#include "editor/OPEStandInViews.h"

#include "editor/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "engine/catalogue/catalogue.h"

#include <cmath>
#include <cstring>

// --- patch view -----------------------------------------------------------------------------------

OPEStandInPatchView::OPEStandInPatchView(OPEEditor& editorToUse, const juce::String& name) : editor(editorToUse)
{
    setName(name);
    setOpaque(true);
    // Starts with an empty change map, so lastChanges holds no leftovers before the first
    // patchChanged.
    metapatch_change_map_clear(&lastChanges);
}

void OPEStandInPatchView::updateFeedback(const synth_dsp_monitor_block_t&)
{
    // Records only how many times this was called; the monitor block is not read.
    ++feedbackUpdates;
}

void OPEStandInPatchView::clearFeedback()
{
    ++feedbackClears;
}

void OPEStandInPatchView::patchChanged(const metapatch_change_map_t& changes)
{
    ++patchChanges;
    // The whole map is kept, replacing the previous one.
    lastChanges = changes;
    repaint();
}

void OPEStandInPatchView::selectionChanged(metapatch_module_coords_t coords)
{
    selection = coords;
    repaint();
}

void OPEStandInPatchView::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
    g.setColour(findColour(OPELookAndFeel::outlineColourId));
    g.drawRect(getLocalBounds(), 1);
    g.setColour(findColour(OPELookAndFeel::secondaryTextColourId));
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    const metapatch_record_t* patch = editor.getPatch();
    // The name field is copied as 16 bytes into a zeroed 17-byte buffer, so the text always ends;
    // with no patch the name stays empty.
    char name[17] {};
    if (patch != nullptr)
        std::memcpy(name, patch->name, 16);
    g.drawText(getName() + " - " + opeFromLatin1(name), getLocalBounds().reduced(12), juce::Justification::topLeft,
               true);
}

// --- scope ----------------------------------------------------------------------------------------

OPEStandInScope::OPEStandInScope(OPEEditor& editorToUse) : editor(editorToUse) {}

void OPEStandInScope::clearTrace()
{
    // Equal indices mean an empty ring; clearing `flat` lets the next value through.
    writeIndex = readIndex = 0;
    flat = false;
}

void OPEStandInScope::setSource()
{
    // Sources above 46 leave the title and help unchanged, matching the bound pushValue uses.
    if (source > 46)
        return;
    const metapatch_option_t& option = metapatch_type_value_source.options[source];
    helpTitle = opeFromLatin1(option.name);
    helpText = opeFromLatin1(option.description);
    // A trailing "*" shows that the source follows the focused module.
    title = helpTitle + (lastFocused ? "*" : "");
}

void OPEStandInScope::applyLastFocusedRule()
{
    const uint8_t section = metapatch_coords_section(focusedModule);
    const uint8_t slot = metapatch_coords_slot(focusedModule);
    int target = -1;
    // Section 0, slot 1 picks source 11; section 3, slot s below 16 picks source 12 + s (slot 4
    // gives 16); any other module keeps the current source.
    if (section == 0 && slot == 1)
        target = 11;
    else if (section == 3 && slot < 16)
        target = 12 + slot;
    // A new source resets `bipolar` and the trace, since the old samples belong to another signal.
    if (target >= 0 && target != source)
    {
        source = static_cast<uint8_t>(target);
        bipolar = false;
        clearTrace();
    }
    setSource();
}

void OPEStandInScope::setLastFocusedModule(metapatch_module_coords_t coords)
{
    // The same module again does nothing, so repeated focus calls cost nothing.
    if (coords == focusedModule)
        return;
    focusedModule = coords;
    if (lastFocused)
        applyLastFocusedRule();
}

void OPEStandInScope::pushValue(const synth_dsp_monitor_block_t& monitor)
{
    // With zero width there is nowhere to draw, so nothing is kept.
    if (traceWidth == 0 || source > 46)
        return;
    const float x = monitor.value_sources[source];
    // Latches on the first negative or NaN value (`!(x >= 0)` is true for NaN) and stays set until
    // the focus rule changes the source.
    if (!bipolar && !(x >= 0.0f))
        bipolar = true;
    // When the last paint found the trace flat and the new value is within one pixel of the oldest
    // held value, the value is dropped without a repaint.
    if (count() > 0 && std::abs(ring[readIndex] - x) < threshold && flat)
        return;
    flat = false;
    // Once the ring holds a full width of values, the oldest is dropped to make room.
    if (count() >= traceWidth && count() > 0)
        readIndex = (readIndex + 1) % ringSize;
    // One slot always stays empty so that a full ring can be told from an empty one; when the ring
    // is full, the value is lost.
    if ((writeIndex + 1) % ringSize != readIndex)
    {
        ring[writeIndex] = x;
        writeIndex = (writeIndex + 1) % ringSize;
    }
    repaint();
}

void OPEStandInScope::resized()
{
    // Each sample is one pixel column, so a new width starts the trace over.
    if (getWidth() != traceWidth)
    {
        traceWidth = getWidth();
        clearTrace();
    }
    // One pixel of height as a value: a height of 100 gives 0.01; a zero height gives 0.001.
    threshold = getHeight() > 0 ? 1.0f / static_cast<float>(getHeight()) : 0.001f;
}

void OPEStandInScope::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll(findColour(OPELookAndFeel::accentColourId));
    g.setColour(findColour(OPELookAndFeel::accentLightColourId));
    juce::Font f(11.0f, juce::Font::bold);
    f.setExtraKerningFactor(-0.02f);
    g.setFont(f);
    g.drawText(title, 2, 2, W - 4, juce::jmin(H - 4, 16), juce::Justification::centredLeft, true);
    const int n = count();
    if (n == 0)
        return;
    auto y = [&](float v) {
        // Bipolar values map -1..1 onto 0..1, so -1 draws at the bottom and 1 at the top. Unipolar
        // 0.25 with H = 100 gives y = 75.
        const float u = bipolar ? 0.5f * v + 0.5f : v;
        // Clamping keeps far-out values, NaN aside, at a bounded coordinate in the path.
        return static_cast<float>(opeClampToInt((1.0f - u) * static_cast<float>(H), -100000, 100000));
    };
    juce::Path trace;
    // Drawing starts with the newest value at the right edge and steps one pixel left per older
    // value.
    int index = (writeIndex - 1 + ringSize) % ringSize;
    float x = static_cast<float>(W - 1);
    trace.startNewSubPath(x, y(ring[index]));
    bool allFlat = true;
    const float newest = ring[index];
    for (int k = 1; k < n; ++k)
    {
        index = (index - 1 + ringSize) % ringSize;
        x -= 1.0f;
        trace.lineTo(x, y(ring[index]));
        // The trace is flat only if every drawn value lies within one pixel of the newest.
        allFlat = allFlat && std::abs(ring[index] - newest) < threshold;
    }
    // A trace shorter than the width is led down to the zero line and along to the left edge. The
    // zero line sits mid-height when bipolar (H = 101 gives 50) and at the bottom otherwise.
    if (n < traceWidth)
    {
        const float zero = bipolar ? static_cast<float>(static_cast<int>(H * 0.5f)) : static_cast<float>(H);
        trace.lineTo(x, zero);
        trace.lineTo(0.0f, zero);
    }
    // Kept for pushValue, which skips values while the trace stays flat.
    flat = allFlat;
    g.setColour(findColour(OPELookAndFeel::accentTextColourId));
    g.strokePath(trace, juce::PathStrokeType(1.0f));
}

// --- signal view ------------------------------------------------------------------------------------

OPEStandInSignalView::OPEStandInSignalView(OPEEditor& editorToUse) : editor(editorToUse)
{
    setOpaque(true);
    // Oscillators are section 1, slots 0..2, with monitor points 0..2; effects are section 2,
    // slots 0..4, with points 3..7.
    for (int k = 0; k < 3; ++k)
    {
        oscillatorBoxes[k].coords = metapatch_make_module_coords(1, static_cast<uint8_t>(k));
        oscillatorBoxes[k].monitorPoint = k;
        oscillatorBoxes[k].label = "OSC" + juce::String(k + 1);
    }
    for (int k = 0; k < 5; ++k)
    {
        effectBoxes[k].coords = metapatch_make_module_coords(2, static_cast<uint8_t>(k));
        effectBoxes[k].monitorPoint = 3 + k;
        effectBoxes[k].label = "SFX" + juce::String(k + 1);
    }
    // The remaining boxes are all in section 0 and always in use. Main and Pan share slot 2, and
    // Pan and Out share point 11, which is never marked as monitored.
    const struct
    {
        Box& box;
        uint8_t slot;
        int point;
        const char* label;
        const char* help;
    } fixed[] = {
        { mainBox, 2, 8, "Main", "Mix (Main bus)" }, { auxBox, 3, 9, "Aux", "Mix (Aux bus)" },
        { reverbBox, 4, 10, "Reverb", "Reverb" },    { panBox, 2, 11, "Pan", nullptr },
        { outBox, 0, 11, "Out", nullptr },
    };
    for (const auto& f : fixed)
    {
        f.box.coords = metapatch_make_module_coords(0, f.slot);
        f.box.monitorPoint = f.point;
        f.box.label = f.label;
        if (f.help != nullptr)
            f.box.setHelp(f.help, {});
        f.box.inUse = true;
    }
}

void OPEStandInSignalView::setMonitoredModule(int point)
{
    for (Box* box : { &oscillatorBoxes[0], &oscillatorBoxes[1], &oscillatorBoxes[2], &effectBoxes[0],
                      &effectBoxes[1], &effectBoxes[2], &effectBoxes[3], &effectBoxes[4], &mainBox, &auxBox,
                      &reverbBox, &panBox, &outBox })
        box->monitored = point <= 10 && point == box->monitorPoint;
    repaint();
}

void OPEStandInSignalView::setSelectedModule(metapatch_module_coords_t coords)
{
    for (Box* box : { &oscillatorBoxes[0], &oscillatorBoxes[1], &oscillatorBoxes[2], &effectBoxes[0],
                      &effectBoxes[1], &effectBoxes[2], &effectBoxes[3], &effectBoxes[4], &mainBox, &auxBox,
                      &reverbBox, &panBox, &outBox })
        box->selected = box->coords == coords;
    repaint();
}

void OPEStandInSignalView::paint(juce::Graphics& g)
{
    g.fillAll(findColour(OPELookAndFeel::backgroundColourId));
    const int W = getWidth(), H = getHeight();
    // Aux and Pan are not drawn in this row.
    const Box* row[] = { &oscillatorBoxes[0], &oscillatorBoxes[1], &oscillatorBoxes[2], &mainBox,
                         &effectBoxes[0], &effectBoxes[1], &effectBoxes[2], &effectBoxes[3], &effectBoxes[4],
                         &reverbBox, &outBox };
    const int n = static_cast<int>(std::size(row));
    // The width less the margins is split evenly: W = 408 gives 400 / 11 = 36 pixels per cell, and
    // never less than 1.
    const int cell = juce::jmax((W - 8) / n, 1);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    for (int i = 0; i < n; ++i)
    {
        const Box& box = *row[i];
        const juce::Rectangle<int> r(4 + i * cell + 2, H / 2 - 12, cell - 4, 24);
        // Monitored or selected boxes take the accent colours; boxes not in use are drawn at 40%
        // alpha.
        const bool inverted = box.monitored || box.selected;
        g.setColour(findColour(inverted ? OPELookAndFeel::accentColourId : OPELookAndFeel::accentLightColourId)
                        .withMultipliedAlpha(box.inUse ? 1.0f : 0.4f));
        g.fillRoundedRectangle(r.toFloat(), 3.0f);
        g.setColour(findColour(inverted ? OPELookAndFeel::accentTextColourId
                                        : OPELookAndFeel::accentLightTextColourId));
        g.drawFittedText(box.label, r.reduced(2), juce::Justification::centred, 1);
    }
}

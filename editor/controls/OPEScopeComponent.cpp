/*
 * Keeps a ring of up to 2048 recent values of one monitor source and draws them as a line
 * scrolling left, with the newest value at the right edge. pushValue appends one value per tick,
 * dropping the oldest once the ring holds as many values as the view is wide. It also skips values
 * while paint has found the whole trace within a pixel of the newest. The source comes from the
 * click menu through handleMenuResult: either fixed by showSource, or derived from the selected
 * module by applyLastFocusedRule. Each change empties the ring through restart and rebuilds the
 * title and help in setSource.
 */
#include "editor/controls/OPEScopeComponent.h"

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/controls/OPEParamMenus.h"

#include <cmath>

namespace
{
// The highest source index shown; a source above it, such as noSource, disables pushValue and
// setSource.
constexpr uint8_t lastSource = METAPATCH_VALUE_SOURCE_COUNT - 1;
// Menu results carry this flag. The flag alone picks last-focused mode; the flag plus a source
// index in the low byte picks that source.
constexpr int menuBase = OPEParamMenus::valueFlag;
} // namespace

OPEScopeComponent::OPEScopeComponent(OPEEditor& editorToUse) : editor(editorToUse)
{
    setOpaque(true);
}

int OPEScopeComponent::getCount() const noexcept
{
    // Adding the capacity keeps the difference non-negative: read 2000 and write 10 give (10 −
    // 2000 + 2049) % 2049 = 59 values.
    return (writeIndex - readIndex + ringCapacity) % ringCapacity;
}

float OPEScopeComponent::getValue(int i) const noexcept
{
    // An index outside the held values reads 0 rather than whatever the ring slot still contains.
    if (i < 0 || i >= getCount())
        return 0.0f;
    return ring[(readIndex + i) % ringCapacity];
}

void OPEScopeComponent::pushValue(const synth_dsp_monitor_block_t& monitor)
{
    // Nothing is recorded before resized has given a width, or while no source is chosen.
    if (traceWidth == 0 || source > lastSource)
        return;
    const float x = monitor.value_sources[source];
    // Polarity only switches to bipolar here; it returns to unipolar only through restart(true) or
    // showSource.
    if (!bipolar && !(x >= 0.0f)) // negative, or not a number
        bipolar = true;
    const int count = getCount();
    // An idle trace stops scrolling until the value moves by a pixel.
    if (count > 0 && std::fabs(ring[readIndex] - x) < threshold && flat)
        return;
    // Any value that passes the idle check clears flat; paint sets it again once every drawn value
    // is within threshold of the newest.
    flat = false;
    // Once the ring holds as many values as the view is wide, the oldest is dropped, so the count
    // stays at traceWidth (e.g. 300 for a 300-pixel scope).
    if (count >= traceWidth && count > 0)
        readIndex = (readIndex + 1) % ringCapacity;
    // One slot always stays free, so that write == read means empty and is never mistaken for
    // full.
    if ((writeIndex + 1) % ringCapacity != readIndex)
    {
        ring[writeIndex] = x;
        writeIndex = (writeIndex + 1) % ringCapacity;
    }
    repaint();
}

void OPEScopeComponent::setSource()
{
    if (source > lastSource)
        return;
    const metapatch_option_t* option = metapatch_find_option(&metapatch_type_value_source, source);
    // An unknown source leaves the previous title and help in place.
    if (option == nullptr)
        return;
    helpTitle = opeFromLatin1(option->name);
    // The star marks last-focused mode in the title only; the help title has no star.
    title = helpTitle + (lastFocused ? "*" : "");
    helpText = opeFromLatin1(option->description);
}

void OPEScopeComponent::setLastFocusedModule(metapatch_module_coords_t coords)
{
    // A repeated selection changes nothing. A new one is stored even outside last-focused mode, so
    // showLastFocused later starts from the current selection.
    if (coords == focusedModule)
        return;
    focusedModule = coords;
    if (lastFocused)
        applyLastFocusedRule();
}

void OPEScopeComponent::applyLastFocusedRule()
{
    const uint8_t section = metapatch_coords_section(focusedModule), slot = metapatch_coords_slot(focusedModule);
    uint8_t target = noSource;
    // Only the velocity envelope and the modulator slots map to a source (modulator n to MOD1 +
    // n); any other module keeps the source already shown.
    if (section == METAPATCH_SECTION_GENERAL && slot == METAPATCH_GENERAL_VELOCITY_ENVELOPE)
        target = METAPATCH_VALUE_SOURCE_VELENV;
    else if (section == METAPATCH_SECTION_MOD && slot < METAPATCH_MOD_SLOTS)
        target = static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MOD1 + slot);
    // The trace restarts unipolar only when the source actually changes; setSource still runs so
    // that the title gains its star.
    if (target != noSource && target != source)
    {
        source = target;
        restart(true);
    }
    setSource();
}

void OPEScopeComponent::restart(bool unipolar)
{
    // Emptying the ring only makes both indices equal; the stored values stay but are no longer
    // counted.
    readIndex = writeIndex = 0;
    flat = false;
    // restart(false) keeps the current polarity, as used after a resize or by clearTrace.
    if (unipolar)
        bipolar = false;
}

void OPEScopeComponent::clearTrace()
{
    restart(false);
}

void OPEScopeComponent::patchChanged(const metapatch_change_map_t& changes)
{
    // Only a modulator source depends on a patch slot; other sources ignore patch changes.
    if (source < METAPATCH_VALUE_SOURCE_MOD1 || source > METAPATCH_VALUE_SOURCE_MOD16)
        return;
    const uint8_t position = metapatch_change_map_position(METAPATCH_SECTION_MOD,
                                                           static_cast<uint8_t>(source - METAPATCH_VALUE_SOURCE_MOD1));
    // Positions of 64 or more are not looked up; an entry above METAPATCH_CHANGE_NONE marks a
    // change of the whole slot.
    if (position < 64 && changes.entries[position] > METAPATCH_CHANGE_NONE)
    {
        restart(true);
        repaint();
    }
}

void OPEScopeComponent::showSource(uint8_t newSource)
{
    // Index 0 and anything above lastSource are refused; the mode and source stay as they were.
    if (newSource < 1 || newSource > lastSource)
        return;
    lastFocused = false;
    source = newSource;
    restart(true);
    // The bend source starts bipolar. Every other source starts unipolar and turns bipolar only
    // when a negative value arrives.
    bipolar = newSource == METAPATCH_VALUE_SOURCE_BEND;
    setSource();
    repaint();
}

void OPEScopeComponent::showLastFocused()
{
    lastFocused = true;
    applyLastFocusedRule();
    repaint();
}

void OPEScopeComponent::handleMenuResult(int result)
{
    // 0, which JUCE returns for a dismissed menu, and negative results do nothing.
    if (result < 1)
        return;
    if (result == menuBase)
        showLastFocused();
    else if ((result & menuBase) != 0 && result < 2 * menuBase)
        showSource(static_cast<uint8_t>(result & 0xFF));
    repaint();
}

void OPEScopeComponent::mouseEnter(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.showHelp(helpTitle, helpText);
}

void OPEScopeComponent::mouseExit(const juce::MouseEvent&)
{
    if (isEnabled())
        editor.clearHelp();
}

void OPEScopeComponent::mouseDown(const juce::MouseEvent&)
{
    if (!isEnabled())
        return;
    const metapatch_record_t* patch = editor.getPatch();
    // In last-focused mode no source is marked as current (0); the patch image is passed only when
    // a patch exists.
    juce::PopupMenu menu = OPEParamMenus::buildValueMenu(metapatch_type_value_source, lastFocused ? 0 : source,
                                                         patch != nullptr ? &patch->image : nullptr,
                                                         "Last focused modulator");
    menu.setLookAndFeel(&getLookAndFeel());
    // The menu answers asynchronously; if the scope has been deleted by then, the SafePointer
    // makes the callback do nothing.
    juce::Component::SafePointer<OPEScopeComponent> safe(this);
    opeShowMenuAsync(std::move(menu), juce::PopupMenu::Options().withTargetComponent(this), [safe](int result) {
        if (OPEScopeComponent* scope = safe.getComponent())
            scope->handleMenuResult(result);
    });
}

void OPEScopeComponent::lookAndFeelChanged()
{
    repaint();
}

void OPEScopeComponent::resized()
{
    // One value per pixel, at most the ring's 2048.
    const int width = juce::jlimit(0, maxTraceWidth, getWidth());
    if (width != traceWidth)
    {
        // A new width discards the trace but keeps its polarity.
        traceWidth = width;
        restart(false);
    }
    // threshold is one pixel in value units, e.g. 1/100 = 0.01 for a scope 100 pixels high.
    threshold = getHeight() > 0 ? 1.0f / static_cast<float>(getHeight()) : 0.001f;
}

int OPEScopeComponent::rowOf(float value, int height) const noexcept
{
    // Unipolar maps 0..1 from bottom to top, and bipolar maps −1..1 the same way. For example, 0.5
    // bipolar at height 100 gives u = 0.75 and row 25.
    const float u = bipolar ? 0.5f * value + 0.5f : value;
    const float h = static_cast<float>(height);
    const int zeroLine = bipolar ? static_cast<int>(h * 0.5f) : height;
    // A value far outside the range still leaves the view, but by a bounded amount.
    return opeClampToInt((1.0f - u) * h, -2 * height - 2, 3 * height + 2, zeroLine);
}

void OPEScopeComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(findColour(OPELookAndFeel::accentColourId));
    juce::Font font(11.0f, juce::Font::bold);
    font.setExtraKerningFactor(-0.02f);
    g.setFont(font);
    g.setColour(findColour(OPELookAndFeel::accentLightColourId));
    g.drawText(title, 2, 2, juce::jmax(w - 4, 0), juce::jmax(juce::jmin(h - 4, 16), 0), juce::Justification::centredLeft,
               true);
    const int count = getCount();
    if (count == 0)
        return;

    // The trace is drawn right to left from the newest value; adding two capacities keeps the
    // index non-negative for every i below count.
    const float newest = ring[(writeIndex - 1 + ringCapacity) % ringCapacity];
    juce::Path trace;
    trace.startNewSubPath(static_cast<float>(w - 1), static_cast<float>(rowOf(newest, h)));
    bool allClose = true;
    for (int i = 1; i < count; ++i)
    {
        const float v = ring[(writeIndex - 1 - i + 2 * ringCapacity) % ringCapacity];
        trace.lineTo(static_cast<float>(w - 1 - i), static_cast<float>(rowOf(v, h)));
        allClose = allClose && std::fabs(v - newest) < threshold;
    }
    // A trace shorter than the view drops from its oldest point to the zero line and runs along it
    // to the left edge.
    if (count < traceWidth)
    {
        const float zeroLine = static_cast<float>(bipolar ? static_cast<int>(static_cast<float>(h) * 0.5f) : h);
        trace.lineTo(static_cast<float>(w - count), zeroLine);
        trace.lineTo(0.0f, zeroLine);
    }
    // This is what lets pushValue skip near-equal values: a trace drawn entirely within a pixel of
    // its newest value counts as idle.
    flat = allClose;
    g.setColour(findColour(OPELookAndFeel::accentTextColourId));
    g.strokePath(trace, juce::PathStrokeType(1.0f));
}

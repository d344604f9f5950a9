// A scrolling trace of one value source of the monitored voice: one pixel per
// feedback tick, the newest value at the right edge. In last-focused mode it
// follows the module the user selects (the velocity envelope or a modulator).
// A click opens the value-source menu to choose what it shows.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch_edit.h"
#include "engine/voice/voice_monitor.h"

#include <cstdint>

class OPEScopeComponent : public juce::Component
{
public:
    static constexpr int ringCapacity = 2049;           // holds at most 2048 values
    static constexpr int maxTraceWidth = ringCapacity - 1; // a wider scope keeps 2048 values
    static constexpr uint8_t noSource = METAPATCH_VALUE_SOURCE_COUNT;

    explicit OPEScopeComponent(OPEEditor& editor);

    // One feedback tick: appends the shown source's value (unless the trace is
    // idle and the value moved less than a pixel) and repaints.
    void pushValue(const synth_dsp_monitor_block_t& monitor);
    // Title and help texts from the source and the mode.
    void setSource();
    // The editor's selection changed: in last-focused mode the scope may follow it.
    void setLastFocusedModule(metapatch_module_coords_t coords);
    void clearTrace();
    // After a patch refresh: a modulator shown whose slot changed as a whole
    // restarts the trace, unipolar.
    void patchChanged(const metapatch_change_map_t& changes);

    // Shows source s (1..46), or with lastFocused the module last selected.
    void showSource(uint8_t source);
    void showLastFocused();
    // Acts on a chosen item of the source menu.
    void handleMenuResult(int result);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    uint8_t getSource() const noexcept { return source; }
    bool isLastFocused() const noexcept { return lastFocused; }
    bool isBipolar() const noexcept { return bipolar; }
    bool isFlat() const noexcept { return flat; }
    int getTraceWidth() const noexcept { return traceWidth; }
    int getCount() const noexcept;
    // Value i of the trace, 0 the oldest.
    float getValue(int i) const noexcept;
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getHelpTitle() const noexcept { return helpTitle; }
    const juce::String& getHelpText() const noexcept { return helpText; }

private:
    void applyLastFocusedRule();
    void restart(bool unipolar);
    // The pixel row of a value: an ill-formed value draws on the zero line.
    int rowOf(float value, int height) const noexcept;

    OPEEditor& editor;
    juce::String title, helpTitle, helpText;
    float ring[ringCapacity] = {};
    int writeIndex = 0, readIndex = 0;
    metapatch_module_coords_t focusedModule = 0;
    int traceWidth = 0;
    float threshold = 0.001f;
    uint8_t source = noSource;
    bool lastFocused = false;
    bool bipolar = false;
    bool flat = false;
};

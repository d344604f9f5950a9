// Plain stand-ins for the patch views, the scopes and the signal view, with
// the operations the window drives them through. They draw a frame and what
// they were last told, so the window can be laid out, refreshed and fed live
// values before the real views are in place.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/OPEEditorView.h"

#include <cstdint>

// The advanced view (module columns) and the simple view (matrix pages).
class OPEStandInPatchView : public juce::Component, public OPEEditorView
{
public:
    OPEStandInPatchView(OPEEditor& editor, const juce::String& name);

    void updateFeedback(const synth_dsp_monitor_block_t& monitor) override;
    void clearFeedback() override;
    void patchChanged(const metapatch_change_map_t& changes) override;
    void selectionChanged(metapatch_module_coords_t coords) override;
    // The simple view's appearance and page refresh.
    void setAppearance(uint64_t appearance) { shownAppearance = appearance; }
    void showPage() { repaint(); }

    void paint(juce::Graphics& g) override;

    int feedbackUpdates = 0;
    int feedbackClears = 0;
    int patchChanges = 0;
    metapatch_change_map_t lastChanges {};
    metapatch_module_coords_t selection = 0;

private:
    OPEEditor& editor;
    uint64_t shownAppearance = 0;
};

class OPEStandInScope : public juce::Component
{
public:
    static constexpr int ringSize = 2049;

    explicit OPEStandInScope(OPEEditor& editor);

    void pushValue(const synth_dsp_monitor_block_t& monitor);
    void setSource();
    void setLastFocusedModule(metapatch_module_coords_t coords);
    void clearTrace();
    int count() const noexcept { return (writeIndex - readIndex + ringSize) % ringSize; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::String title, helpTitle, helpText;
    float ring[ringSize] {};
    int writeIndex = 0, readIndex = 0;
    metapatch_module_coords_t focusedModule = 0;
    int traceWidth = 0;
    float threshold = 0.001f;
    uint8_t source = 47;
    bool lastFocused = false;
    bool bipolar = false;
    bool flat = false;

private:
    void applyLastFocusedRule();
    OPEEditor& editor;
};

class OPEStandInSignalView : public juce::Component
{
public:
    struct Box
    {
        juce::String label, helpTitle, helpText;
        metapatch_module_coords_t coords = 0;
        int monitorPoint = 11;
        bool inUse = false;
        bool monitored = false;
        bool selected = false;
        void setHelp(const juce::String& title, const juce::String& text)
        {
            helpTitle = title;
            helpText = monitorPoint <= 10 ? text + " (long press to monitor)" : text;
        }
    };

    explicit OPEStandInSignalView(OPEEditor& editor);

    void setMonitoredModule(int point);
    void setSelectedModule(metapatch_module_coords_t coords);
    void repaintLevelArea() { repaint(); }
    void repaintBackground() { repaint(); }
    void repaintBox(Box&) { repaint(); }
    void relayout() { repaint(); }

    void paint(juce::Graphics& g) override;

    Box oscillatorBoxes[3];
    Box effectBoxes[5];
    Box mainBox, auxBox, reverbBox, panBox, outBox;
    uint8_t effectBus[5] { 3, 3, 3, 3, 3 };
    float levels[27] {};
    bool levelsLive = false;

private:
    OPEEditor& editor;
};

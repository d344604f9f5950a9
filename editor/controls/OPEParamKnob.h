// The rotary control of the 7-bit parameters (0..127): dragged vertically, reset
// by a double click, showing the live modulated value, with a value bubble and a
// context menu that creates and finds mappings. A drag is one host gesture and
// one undo step. Its redraws wait for its 30 ms repaint timer, which gathers
// what changed meanwhile: the live value, which moves on every feedback tick,
// repaints only the strip its faint pointer swept.
#pragma once

#include "editor/controls/OPEParamComponent.h"
#include "editor/controls/OPETimer.h"

class OPEParamKnob : public OPEParamComponent, public juce::Timer
{
public:
    // The value bubble beside the knob.
    class PopupDisplay : public juce::BubbleComponent
    {
    public:
        explicit PopupDisplay(OPEParamKnob& owner);
        ~PopupDisplay() override;
        void getContentSize(int& width, int& height) override;
        void paintContent(juce::Graphics& g, int width, int height) override;

        OPEParamKnob& owner;
        juce::Font font;
        juce::String text;
    };

    OPEParamKnob(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    // Closes a host gesture and an undo grouping that a drag left open.
    ~OPEParamKnob() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    void setDisplayedValue(uint8_t value, uint8_t parameterIndex) override;
    void clearFeedback() override;
    void updateFeedback(const synth_dsp_monitor_block_t& monitor) override;
    // The repaint timer: repaints what changed since the last repaint.
    void timerCallback() override;

    // Acts on the chosen item of the context menu (firstFree: the first free mapping when it opened).
    void handleMenuResult(int id, int firstFree);

    // Owner settings.
    bool morphStyle = false;
    bool macroDisplay = false;
    void setBubblePlacement(int allowedPlacements) { popupDisplay.setAllowedPlacement(allowedPlacements); }

    uint8_t getValue() const noexcept { return value; }
    uint8_t getFeedbackValue() const noexcept { return feedbackValue; }
    bool isFeedbackShown() const noexcept { return feedbackShown; }
    bool isSourceInUse() const noexcept { return sourceInUse; }
    bool isBubbleShown() const noexcept { return popupShown; }
    const juce::String& getBubbleText() const noexcept { return popupDisplay.text; }
    bool hasMacroSource() const noexcept { return hasFeedbackSource; }
    uint8_t getMacroSource() const noexcept { return feedbackSource; }
    OPETimer& getHoverTimer() noexcept { return hoverTimer; }

private:
    void hoverChanged() override;
    void openBubble();
    void updateBubbleText();
    // Mark an area (or the whole knob) for the repaint timer, starting it unless it runs.
    void repaintSoon(const juce::Rectangle<int>& area);
    void repaintAllSoon();
    // The pixels the faint pointer of a live value covers (with its anti-aliased edge).
    juce::Rectangle<int> livePointerArea(uint8_t live) const;
    bool parameterIsValid() const;
    void endDragGrouping();

    // The parts that do not move with the live value (background, scale ticks,
    // body, track and, at 100% while the value rests, the value arc) are drawn
    // once into an image and reused while nothing they show changes: a live
    // value that moves redraws little more than its pointer, and a value that
    // moves (a drag, automation) strokes its arc over a layer without it.
    struct StaticLayerKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        uint32_t background = 0, track = 0, ticks = 0, body = 0, arc = 0;
        uint8_t value = 0;
        bool withTicks = false;
        bool withArc = false;
        bool operator==(const StaticLayerKey&) const = default;
    };
    void paintStaticLayer(juce::Graphics& g, const StaticLayerKey& key) const;
    struct Geometry;
    void strokeValueArc(juce::Graphics& g, const Geometry& k, uint8_t shown, juce::Colour colour) const;

    PopupDisplay popupDisplay;
    OPETimer hoverTimer;
    OPEPendingRepaint pendingRepaint;
    juce::Image staticLayer;
    StaticLayerKey staticLayerKey;
    int lastPaintedValue = -1; // the value the last paint showed
    uint8_t value = 0;
    uint8_t feedbackValue = 0;
    float lastDragDistance = 0.0f;
    bool feedbackShown = false;
    bool sourceInUse = false;
    bool leftPressed = false;
    bool dragMoved = false;
    bool popupShown = false;
    bool bipolar = false;
    bool hasFeedbackSource = false;
    bool hostGestureOpen = false;
    bool undoGroupOpen = false; // this drag switched the editor's undo grouping on
    uint8_t feedbackSource = 0;
};

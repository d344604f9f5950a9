// The control of list parameters with other than two options: a box with the
// option's name and an arrow; the left button opens the options as a drop-down,
// the right button a context menu. Module-kind lists are drawn as a tab; trigger,
// value and gate sources light a lamp from the live feedback, which tints the
// box's frame. Redraws wait for its 30 ms repaint timer, which gathers what
// changed meanwhile: a lamp that changes repaints only that frame.
#pragma once

#include "editor/controls/OPEParamComponent.h"

class OPEParamSelector : public OPEParamComponent, public juce::Timer
{
public:
    OPEParamSelector(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    ~OPEParamSelector() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void setDisplayedValue(uint8_t value, uint8_t parameterIndex) override;
    void setSelected(bool selected) override;
    void clearFeedback() override;
    void updateFeedback(const synth_dsp_monitor_block_t& monitor) override;
    // The repaint timer: repaints what changed since the last repaint.
    void timerCallback() override;

    void handleDropDownResult(int id);
    void handleContextMenuResult(int id);

    int getValue() const noexcept { return value; }
    const juce::String& getText() const noexcept { return text; }
    bool isValid() const noexcept { return valid; }
    float getLampLevel() const noexcept { return lampLevel; }
    bool isLampActive() const noexcept { return lampActive; }
    bool isMenuOpen() const noexcept { return menuOpen; }
    // The pixels the lamp's tint of the frame covers (with its anti-aliased edge).
    juce::RectangleList<int> lampArea() const;

private:
    void updateText();
    void updateValueBox();
    // Font size, corner radius and frame thickness of the plain box.
    float fontSize() const noexcept;
    juce::Rectangle<int> valueHelpZone() const override;
    bool valueHelp(juce::String& title, juce::String& text) const override;
    void hoverChanged() override;
    // Mark the lamp's frame (or the whole selector) for the repaint timer, starting it unless it runs.
    void repaintLampSoon();
    void repaintAllSoon();
    // The module a value-source selector's "Go to " item shows, or -1.
    int goToModule() const;
    void paintPlain(juce::Graphics& g);
    void paintModuleKind(juce::Graphics& g);

    juce::String text;
    float lampLevel = 0.0f;
    juce::Rectangle<int> valueBox;
    OPEPendingRepaint pendingRepaint;
    int value = 0;
    bool moduleKindStyle = false;
    bool valueSourceStyle = false;
    bool gateSourceStyle = false;
    bool triggerSourceStyle = false;
    bool hasLamp = false;
    bool lampActive = false;
    bool mappingSource = false;
    bool pressed = false;
    bool valid = false;
    bool selected = false;
    bool menuOpen = false;
};

// The two controls of two-option lists: the switch box shows the current
// option's short name in a box that fits it, the checkbox a square with a cross.
// A click (press and release inside) toggles; the right button offers "Reset".
#pragma once

#include "editor/controls/OPEParamComponent.h"

// What the two share: the press and release that toggle, and the "Reset" menu.
class OPEParamToggle : public OPEParamComponent
{
public:
    using OPEParamComponent::OPEParamComponent;

    void setDisplayedValue(uint8_t value, uint8_t parameterIndex) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    bool getValue() const noexcept { return value; }
    bool isPressed() const noexcept { return pressed; }

protected:
    bool value = false;
    bool pressed = false;
};

class OPEParamSwitchbox : public OPEParamToggle
{
public:
    OPEParamSwitchbox(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    ~OPEParamSwitchbox() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    float getFontSize() const noexcept { return fontSize; }
    // The label drawn now: the option a release would choose while the press is held over the box.
    const juce::String& getShownLabel() const noexcept;

private:
    void layout();
    juce::Rectangle<int> valueHelpZone() const override;
    bool valueHelp(juce::String& title, juce::String& text) const override;

    juce::Font font;
    juce::String option1Label, option0Label;
    float fontSize = 11.0f;
    float option1LabelWidth = 0.0f;
    float option0LabelWidth = 0.0f;
};

class OPEParamCheckbox : public OPEParamToggle
{
public:
    OPEParamCheckbox(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    ~OPEParamCheckbox() override;
    void paint(juce::Graphics& g) override;
};

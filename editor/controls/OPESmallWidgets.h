// Small display widgets that are not parameter controls: a flat text button, a
// caption, a controller meter and the patch-load meter. Each shows its help line
// through the editor while the pointer is over it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/controls/OPEHoverButton.h"

#include <cstdint>
#include <functional>

class OPETextButton : public OPEHoverButton
{
public:
    explicit OPETextButton(OPEEditor& editor);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;

    std::function<void()> onClick;
    bool clickOnPress = false;
    using OPEHoverButton::helpText;
    using OPEHoverButton::helpTitle;
    juce::String text;
    bool selected = false;
    bool dimmed = false;
};

class OPELabelComponent : public juce::Component
{
public:
    explicit OPELabelComponent(OPEEditor& editor);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    // Presses on a caption act like presses on the component behind it.
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // The font the text is drawn in: fontHeight, or 75% of the label's height when it is 0.
    juce::Font textFont() const;

    juce::String text, helpTitle, helpText;
    float fontHeight = 12.0f;
    juce::Justification justification{juce::Justification::centredTop};
    bool pill = false;

private:
    OPEEditor& editor;
};

class OPEValueMeterComponent : public juce::Component
{
public:
    explicit OPEValueMeterComponent(OPEEditor& editor);

    void setHelpText(const juce::String& title, const juce::String& text);
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    // The bar drawn for the current value (empty when none), in the meter's pixels.
    juce::Rectangle<int> barArea() const;

    std::function<void(const juce::MouseEvent&)> onRightClick;
    juce::String text;
    float value = 0.0f; // 0..1, or -1..1 when bipolar
    bool bipolar = false;

private:
    OPEEditor& editor;
    juce::String helpTitle, helpText;
};

class OPECPULoadComponent : public juce::Component
{
public:
    explicit OPECPULoadComponent(OPEEditor& editor);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    juce::String text{"0%"};
    uint16_t load = 0; // percent

private:
    OPEEditor& editor;
};

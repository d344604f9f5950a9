// The toolbar's own push button and the small rotary control of the toolbar
// (the master volume).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/controls/OPEAudioIcons.h"
#include "editor/OPEEditor.h"
#include "editor/controls/OPEHoverButton.h"

#include <cstdint>
#include <functional>

class OPEToolbarButton : public OPEHoverButton
{
public:
    enum ContentKind
    {
        iconGlyph = 0,  // a glyph of the icon font
        audioIconGlyph = 1, // a glyph of the audio-icon set
        textContent = 2,
        noContent = 3,
    };

    explicit OPEToolbarButton(OPEEditor& editor);

    void setHelpText(const juce::String& title, const juce::String& text);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;

    std::function<void()> onClick;
    std::function<void()> onPress;
    std::function<void(const juce::MouseEvent&)> onRelease;
    bool clickOnPress = false;
    bool lightStyle = false;
    int contentKind = noContent;
    juce::String label;
    juce::String caption;
    const char* glyph = "\xef\x80\x85"; // U+F005
    juce::String audioIcon = juce::String::charToString(OPEAudioIcons::midiPlug);
    float fontSize = 12.0f;
    bool toggled = false;
    bool dimmed = false;

    // Body fill and content colour for the current state.
    juce::Colour bodyColour() const;
    juce::Colour contentColour() const;

private:
    juce::SharedResourcePointer<OPEAudioIcons> audioIcons;
};

class OPEToolbarKnob : public juce::Component
{
public:
    explicit OPEToolbarKnob(OPEEditor* editor);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

    // Sets the value and the running wheel value together.
    void setValue(uint8_t newValue);

    // Called for every change; first is true for the first change of a drag or wheel sequence.
    std::function<void(uint8_t value, bool first)> onChange;
    juce::String helpTitle, helpText;
    uint8_t defaultValue = 0;

    uint8_t getValue() const noexcept { return value; }
    float getWheelValue() const noexcept { return wheelValue; }

private:
    OPEEditor* editor;
    uint8_t value = 0;
    float wheelValue = 0.0f;
    float lastDragOffset = 0.0f;
    bool leftPressed = false;
    bool hovered = false;
    bool dragMoved = false;
    bool changeOpen = false;
};

// The control of the range parameters (an integer from the type's minimum to its
// maximum): a number in a small box with up and down arrows that step (with
// auto-repeat), vertical drags, and a text field for typing a value. A press or a
// drag is one undo step.
#pragma once

#include "editor/controls/OPEParamComponent.h"

#include <memory>

class OPEParamSpinner : public OPEParamComponent, public juce::Timer
{
public:
    // A text field that closes itself when the user presses anywhere outside it.
    class FocusAwareTextEditor : public juce::TextEditor
    {
    public:
        FocusAwareTextEditor();
        ~FocusAwareTextEditor() override;
        void mouseDown(const juce::MouseEvent& e) override;
        void parentHierarchyChanged() override;

    private:
        // Listens to every press of the application while the field is shown.
        struct OutsidePressListener : juce::MouseListener
        {
            explicit OutsidePressListener(FocusAwareTextEditor& f) : field(f) {}
            void mouseDown(const juce::MouseEvent& e) override;
            FocusAwareTextEditor& field;
        };
        void closeIfOutside(juce::Point<int> screenPosition);

        OutsidePressListener outsidePresses{*this};
        bool listening = false;
    };

    OPEParamSpinner(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    // Ends an undo grouping that a press left open.
    ~OPEParamSpinner() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void setDisplayedValue(uint8_t value, uint8_t parameterIndex) override;
    void timerCallback() override;

    // Opens the text field ("Edit value...").
    void openTextField();
    void handleMenuResult(int id);

    int getValue() const noexcept { return value; }
    const juce::String& getText() const noexcept { return text; }
    bool isTextFieldShown() const noexcept { return editorShown; }
    // The open text field; none while it is closed.
    FocusAwareTextEditor* getTextField() noexcept { return textEditor.get(); }
    juce::Rectangle<float> getValueArea() const noexcept { return valueArea; }

    // Reads a typed number: leading blanks, an optional sign and digits; reading
    // stops at the first other character, text without digits reads 0. Values
    // beyond the int range saturate.
    static int parseTypedValue(const juce::String& typed);

private:
    void updateText();
    void updateValueArea();
    void closeTextField();
    void step(int direction);
    void endGrouping();

    juce::String text;
    juce::Rectangle<float> valueArea;
    // The text field exists only while it is open: every juce::TextEditor listens
    // to the whole application's mouse, which keeps JUCE polling the pointer for
    // as long as one exists. A field just closed is destroyed on the next message
    // (it may be closing from inside one of its own callbacks).
    std::unique_ptr<FocusAwareTextEditor> textEditor;
    std::unique_ptr<FocusAwareTextEditor> closedTextEditor;
    int minimum = 0;
    int maximum = 10;
    int value = 0;
    int dragDirection = 0;
    int dragStartValue = 0;
    int stepDirection = 0;
    int repeatTicks = 0;
    bool infiniteAtZero = false;
    bool pressed = false;
    bool grouping = false;
    bool editorShown = false;
};

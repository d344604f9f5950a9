// A small display of formatted text: paragraphs with bold and italic spans and
// links, wrapped to the component's width. It takes markdown, converted once
// into its own markup, which is what it keeps and draws:
//
//   markdown            markup
//   **bold**            <b>bold</b>
//   *italic*, _italic_  <i>italic</i>
//   [text](address)     <a href="address">text</a>
//   an empty line       a paragraph break (an empty line)
//
// "<", ">", "&" and '"' of the text are written as entities in the markup.
// A click on a link hands its address to onLinkClicked; the display opens
// nothing itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OPEMarkupDisplay : public juce::Component
{
public:
    OPEMarkupDisplay();

    static juce::String convertFromMarkdown(const juce::String& markdown);
    void setMarkupString(const juce::String& markup);
    const juce::String& getMarkupString() const noexcept { return markup; }

    // Filled behind the text; transparent by default.
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    std::function<void(const juce::String& address)> onLinkClicked;

    // One span of text as the markup gives it.
    struct Span
    {
        juce::String text;
        bool bold = false, italic = false;
        juce::String link; // the address of a link; empty for plain text
        bool paragraphStart = false;
    };
    const std::vector<Span>& getSpans() const noexcept { return spans; }
    // The address of the link at a point of the display; empty when none.
    juce::String linkAt(juce::Point<float> position);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    void layOut();

    juce::String markup;
    std::vector<Span> spans;
    juce::TextLayout layout;
    // The character ranges of the laid-out text that are links, with their addresses.
    std::vector<std::pair<juce::Range<int>, juce::String>> linkRanges;
    float fontHeight = 15.0f;
};

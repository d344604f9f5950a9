/*
 * Turns a small markdown subset (blank-line paragraphs, **bold**, *italic* or _italic_, and
 * [text](address)) into markup with b, i and a tags. It then parses that markup into styled spans.
 * layOut builds a word-wrapped text layout from the spans and records each link's character range,
 * which linkAt matches against the layout's runs under the mouse. setMarkupString, resized and
 * lookAndFeelChanged each lay the text out again. Mouse moves switch the cursor over links, and a
 * click on one calls onLinkClicked.
 */
#include "editor/OPEMarkupDisplay.h"

#include "editor/controls/OPELookAndFeel.h"

namespace
{
constexpr float margin = 6.0f;

juce::String escaped(juce::juce_wchar c)
{
    switch (c)
    {
        // Text characters that would read as markup are escaped, so later parsing takes only the
        // tags that inlineMarkup writes as tags.
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        default: return juce::String::charToString(c);
    }
}

bool isWordCharacter(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

// The inline markup of one paragraph of markdown (newlines already spaces).
juce::String inlineMarkup(const juce::String& text)
{
    juce::String out;
    bool bold = false, italic = false;
    const int n = text.length();
    for (int i = 0; i < n; ++i)
    {
        const juce::juce_wchar c = text[i];
        const juce::juce_wchar next = i + 1 < n ? text[i + 1] : 0;
        const juce::juce_wchar previous = i > 0 ? text[i - 1] : 0;
        // Both stars are consumed, so "**" never also toggles italic.
        if (c == '*' && next == '*')
        {
            out << (bold ? "</b>" : "<b>");
            bold = !bold;
            ++i;
        }
        else if (c == '*' || (c == '_' && (italic ? !isWordCharacter(next) : !isWordCharacter(previous))))
        {
            // An underscore toggles italic only at a word edge: it opens after a non-word
            // character and closes before one. In "a_b" the underscore follows a letter, so it
            // stays literal.
            out << (italic ? "</i>" : "<i>");
            italic = !italic;
        }
        else if (c == '[')
        {
            // [text](address); anything else is a plain "[".
            const int close = text.indexOfChar(i + 1, ']');
            // A link needs "]" followed directly by "(" and a later ")". Otherwise only the "[" is
            // written and scanning continues with the next character.
            const int end = close >= 0 && text[close + 1] == '(' ? text.indexOfChar(close + 2, ')') : -1;
            if (end < 0)
            {
                out << "[";
                continue;
            }
            juce::String address;
            for (const juce::juce_wchar a : text.substring(close + 2, end).trim())
                address << escaped(a);
            // The link text is converted on its own, so bold or italic opened inside it is closed
            // within the link.
            out << "<a href=\"" << address << "\">" << inlineMarkup(text.substring(i + 1, close)) << "</a>";
            i = end;
        }
        else
            out << escaped(c);
    }
    if (italic)
        out << "</i>";
    if (bold)
        out << "</b>";
    return out;
}

juce::String unescaped(const juce::String& text)
{
    // &amp; is replaced last, so text that was "&lt;" before escaping (now "&amp;lt;") comes back
    // as "&lt;" and not "<".
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
}
} // namespace

OPEMarkupDisplay::OPEMarkupDisplay()
{
    setOpaque(false);
}

juce::String OPEMarkupDisplay::convertFromMarkdown(const juce::String& markdown)
{
    juce::StringArray lines;
    lines.addLines(markdown);
    juce::StringArray paragraphs;
    juce::String current;
    for (const juce::String& line : lines)
    {
        // Lines holding only whitespace end a paragraph. Other lines are trimmed and joined by
        // single spaces, so the lines "a", "b", "", "c" give the paragraphs "a b" and "c".
        if (line.trim().isEmpty())
        {
            if (current.isNotEmpty())
                paragraphs.add(inlineMarkup(current));
            current.clear();
            continue;
        }
        current << (current.isEmpty() ? "" : " ") << line.trim();
    }
    if (current.isNotEmpty())
        paragraphs.add(inlineMarkup(current));
    return paragraphs.joinIntoString("\n\n");
}

void OPEMarkupDisplay::setMarkupString(const juce::String& newMarkup)
{
    markup = newMarkup;
    spans.clear();
    Span span;
    span.paragraphStart = true;
    bool pendingBreak = false;
    // Pushes the gathered text as one unescaped span. Bold, italic and link stay in span for the
    // next text, and only the first span after a break keeps paragraphStart.
    auto flush = [&] {
        if (span.text.isNotEmpty())
        {
            span.text = unescaped(span.text);
            spans.push_back(span);
            span.paragraphStart = false;
        }
        span.text.clear();
    };
    const int n = markup.length();
    for (int i = 0; i < n; ++i)
    {
        const juce::juce_wchar c = markup[i];
        if (c == '<')
        {
            const int close = markup.indexOfChar(i, '>');
            if (close < 0)
                break; // an unclosed tag ends the text
            const juce::String tag = markup.substring(i + 1, close).trim();
            flush();
            // Any other tag is dropped without changing the style.
            if (tag == "b" || tag == "/b")
                span.bold = tag == "b";
            else if (tag == "i" || tag == "/i")
                span.italic = tag == "i";
            else if (tag == "/a")
                span.link.clear();
            else if (tag.startsWith("a "))
                span.link = unescaped(tag.fromFirstOccurrenceOf("href=\"", false, false).upToFirstOccurrenceOf(
                    "\"", false, false));
            i = close;
        }
        else if (c == '\n')
        {
            // Two or more newlines end a paragraph, but the break is marked only when later text
            // arrives, so trailing newlines add nothing. A single newline becomes a space.
            if (markup[i + 1] == '\n')
            {
                while (markup[i + 1] == '\n')
                    ++i;
                flush();
                pendingBreak = true;
            }
            else
                span.text << " ";
        }
        else
        {
            if (pendingBreak)
            {
                span.paragraphStart = true;
                pendingBreak = false;
            }
            span.text << juce::String::charToString(c);
        }
    }
    flush();
    layOut();
    repaint();
}

void OPEMarkupDisplay::layOut()
{
    const juce::Colour text = findColour(OPELookAndFeel::textColourId);
    const juce::Colour link = findColour(OPELookAndFeel::accentColourId);
    juce::AttributedString string;
    string.setWordWrap(juce::AttributedString::byWord);
    string.setJustification(juce::Justification::topLeft);
    linkRanges.clear();
    int length = 0;
    for (const Span& span : spans)
    {
        // Paragraph breaks become "\n\n", and length counts every appended character, so the link
        // ranges index the same string that the layout's runs refer to.
        if (span.paragraphStart && length > 0)
        {
            string.append("\n\n", juce::Font(fontHeight), text);
            length += 2;
        }
        int style = (span.bold ? juce::Font::bold : 0) | (span.italic ? juce::Font::italic : 0);
        if (span.link.isNotEmpty())
            style |= juce::Font::underlined;
        string.append(span.text, juce::Font(fontHeight, style), span.link.isNotEmpty() ? link : text);
        if (span.link.isNotEmpty())
            linkRanges.emplace_back(juce::Range<int>(length, length + span.text.length()), span.link);
        length += span.text.length();
    }
    layout.createLayout(string, juce::jmax(1.0f, static_cast<float>(getWidth()) - 2.0f * margin));
}

juce::String OPEMarkupDisplay::linkAt(juce::Point<float> position)
{
    // Positions are made relative to the layout, which paint draws inset by margin.
    const juce::Point<float> p = position - juce::Point<float>(margin, margin);
    for (int l = 0; l < layout.getNumLines(); ++l)
    {
        const juce::TextLayout::Line& line = layout.getLine(l);
        // A line is hit when the point lies between its ascent above the baseline and its descent
        // below it.
        if (p.y < line.lineOrigin.y - line.ascent || p.y > line.lineOrigin.y + line.descent)
            continue;
        for (const juce::TextLayout::Run* run : line.runs)
        {
            const juce::Range<float> x = run->getRunBoundsX() + line.lineOrigin.x;
            if (!x.contains(p.x))
                continue;
            // A run under the point is a link when its character range meets a recorded link
            // range.
            for (const auto& [range, address] : linkRanges)
                if (range.intersects(run->stringRange))
                    return address;
        }
    }
    return {};
}

void OPEMarkupDisplay::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
    layout.draw(g, getLocalBounds().toFloat().reduced(margin));
}

void OPEMarkupDisplay::resized()
{
    layOut();
}

void OPEMarkupDisplay::lookAndFeelChanged()
{
    layOut();
    repaint();
}

void OPEMarkupDisplay::mouseMove(const juce::MouseEvent& event)
{
    setMouseCursor(linkAt(event.position).isNotEmpty() ? juce::MouseCursor::PointingHandCursor
                                                       : juce::MouseCursor::NormalCursor);
}

void OPEMarkupDisplay::mouseUp(const juce::MouseEvent& event)
{
    // Drags end without following a link; only clicks count.
    if (!event.mouseWasClicked())
        return;
    const juce::String address = linkAt(event.position);
    if (address.isNotEmpty() && onLinkClicked)
        onLinkClicked(address);
}

// The about dialog over the overlay: its parts, what each way of closing it
// does to the clipboard, its one link; and the markup display it shows its
// text in.
#include "window_rig.h"

#include "editor/OPEMarkupDisplay.h"

using wrig::pump;
using wrig::pumpUntil;
using wrig::topAlert;

namespace
{
// Returns the first direct child of parent that is a T, looking one level deep and in child order,
// or nullptr when no child is one.
template <typename T>
T* childOf(juce::Component& parent)
{
    for (juce::Component* c : parent.getChildren())
        if (auto* t = dynamic_cast<T*>(c))
            return t;
    return nullptr;
}
} // namespace

// Adds two steps to wrig::WindowTest for these tests: opening the editor as a shown window, and
// showing the about dialog and waiting until it is up.
class AboutDialog : public wrig::WindowTest
{
protected:
    // Puts the editor from open() on the desktop and makes it visible, then settles. The dialog is
    // then checked over a window that is actually shown, with its overlay and enabled state live.
    OrvaneProcessorEditor& openShown()
    {
        OrvaneProcessorEditor& e = open();
        e.addToDesktop(0);
        e.setVisible(true);
        settle();
        return e;
    }

    // Pumps the message loop until topAlert() reports a window or the 2000 limit passes, then
    // returns what topAlert() gives. A dialog that never appeared therefore comes back as nullptr,
    // which each caller stops on with ASSERT_NE.
    OPEAlertWindow* showAbout(OrvaneProcessorEditor& e)
    {
        e.showAboutDialog();
        pumpUntil([] { return topAlert() != nullptr; }, 2000);
        return topAlert();
    }
};

TEST_F(AboutDialog, ShowsTheLogosTheTextAndTwoButtonsOverTheOverlay)
{
    OrvaneProcessorEditor& e = openShown();
    OPEAlertWindow* about = showAbout(e);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->getName().isEmpty());
    // While the dialog is up, the editor is disabled and its modal overlay is on. Both are checked
    // again after the dialog closes, to see they are undone.
    EXPECT_FALSE(e.isEnabled());
    EXPECT_TRUE(e.getModalOverlay().isOn());
    EXPECT_EQ(wrig::buttonTexts(*about), juce::StringArray({ "OK", "Copy Diagnostics Info" }));

    // The heading first in the layout, the text under it: the product logo at
    // the text's left edge, the maker's logo level with it and ending at the
    // text's right edge.
    ASSERT_EQ(about->getNumCustomComponents(), 2);
    juce::Component* product = about->getCustomComponent(0);
    auto* text = dynamic_cast<OPEMarkupDisplay*>(about->getCustomComponent(1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(product->getComponentID(), "productLogo");
    EXPECT_EQ(text->getBounds().getWidth(), 400);
    EXPECT_EQ(text->getBounds().getHeight(), 220);
    EXPECT_EQ(text->backgroundColour, e.getLookAndFeel().findColour(OPELookAndFeel::backgroundColourId));
    juce::Component* maker = about->findChildWithID("makerLogo");
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(product->getX(), text->getX());
    EXPECT_LT(product->getBottom(), text->getY());
    EXPECT_EQ(maker->getY(), product->getY());
    EXPECT_EQ(maker->getRight(), text->getRight());
    EXPECT_LT(product->getRight(), maker->getX());

    // Within the spans, each paragraphStart marks a new paragraph, so the four counted are the
    // text's paragraphs. Only spans with a non-empty link count as links, and the single one must
    // be the product page.
    const auto& spans = text->getSpans();
    ASSERT_GE(spans.size(), 4u);
    EXPECT_EQ(spans.front().text, "Version 1.3.0");
    int paragraphs = 0, links = 0;
    for (const auto& s : spans)
    {
        paragraphs += s.paragraphStart ? 1 : 0;
        if (s.link.isNotEmpty())
        {
            ++links;
            EXPECT_EQ(s.link, OPEWebAddresses::productPage.get());
        }
    }
    EXPECT_EQ(paragraphs, 4);
    EXPECT_EQ(links, 1);
    // Result 1 is the OK ending. pump(10) lets that end be handled before the editor and overlay
    // are checked again.
    about->exitModalState(1);
    pump(10);
    EXPECT_TRUE(e.isEnabled());
    EXPECT_FALSE(e.getModalOverlay().isOn());
}

TEST_F(AboutDialog, OnlyCopyDiagnosticsInfoPutsTheReportOnTheClipboard)
{
    OrvaneProcessorEditor& e = openShown();
    // Appearance is set to 2 so the copied report can be checked for a user setting it carries, in
    // the XML at the end of this loop.
    processor->settings.getUserSettings()->setValue("Appearance", 2);
    struct Case
    {
        const char* what;
        std::function<void(OPEAlertWindow&)> close;
        bool copies;
    } cases[] = {
        { "OK", [](OPEAlertWindow& w) { w.exitModalState(1); }, false },
        { "the Return key",
          [](OPEAlertWindow& w) { static_cast<juce::Component&>(w).keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); }, false },
        { "a click outside", [](OPEAlertWindow& w) { w.inputAttemptWhenModal(); }, false },
        { "Copy Diagnostics Info", [](OPEAlertWindow& w) { w.exitModalState(2); }, true },
    };
    // Each way of closing runs on a fresh dialog, with the clipboard reset to the marker
    // "untouched". A case that must not copy is judged by the marker still being there.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform.clipboard = "untouched";
        OPEAlertWindow* about = showAbout(e);
        ASSERT_NE(about, nullptr);
        c.close(*about);
        // The dialog's end is handled after it has left the screen.
        ASSERT_TRUE(pumpUntil([&] { return topAlert() == nullptr && e.isEnabled(); }, 2000));
        if (!c.copies)
        {
            EXPECT_EQ(platform.clipboard, "untouched");
            continue;
        }
        // The report starts with its heading line, a "---" separator and a blank line, then the
        // settings as XML, which hold the Appearance value of 2 set above.
        EXPECT_TRUE(platform.clipboard.startsWith("Orvane V 1.3.0 diagnostics\n---\n\n<?xml"));
        EXPECT_TRUE(platform.clipboard.contains("<VALUE name=\"Appearance\" val=\"2\"/>"));
    }
}

TEST_F(AboutDialog, TheTextsLinkOpensTheProductPageAndNothingElse)
{
    OrvaneProcessorEditor& e = openShown();
    OPEAlertWindow* about = showAbout(e);
    ASSERT_NE(about, nullptr);
    auto* text = dynamic_cast<OPEMarkupDisplay*>(about->getCustomComponent(1));
    ASSERT_NE(text, nullptr);

    // Somewhere on the display lies the link, and only there.
    juce::Point<float> onLink { -1.0f, -1.0f };
    // Scans the 400 by 220 display in steps of 2 for the first point where linkAt gives an
    // address. Both loops stop once onLink.x is no longer negative, and a missed link leaves it at
    // -1 for the assertion below.
    for (float y = 0; y < 220 && onLink.x < 0; y += 2)
        for (float x = 0; x < 400 && onLink.x < 0; x += 2)
            if (text->linkAt({ x, y }).isNotEmpty())
                onLink = { x, y };
    ASSERT_GE(onLink.x, 0.0f);
    EXPECT_TRUE(text->linkAt({ 8.0f, 10.0f }).isEmpty()); // "Version 1.3.0"
    // The click handler gets the found link and then a foreign address. Only the product page is
    // recorded by the platform, so an address the text does not hold is not opened.
    text->onLinkClicked(text->linkAt(onLink));
    text->onLinkClicked("https://elsewhere.example/");
    EXPECT_EQ(platform.webPages, juce::StringArray({ OPEWebAddresses::productPage.get() }));
    about->exitModalState(1);
    pump(10);
}

// Each case pairs markdown with its expected markup. Single newlines join with a space, while
// blank lines collapse into one paragraph break. ** becomes b, * and _ become i, but underscores
// inside a word stay. Brackets not followed by a (address) stay as typed, <, &, " and > are
// escaped, and an unclosed ** is closed at the end.
TEST(MarkupDisplay, MarkdownBecomesMarkupAndMarkupBecomesStyledSpans)
{
    struct Case
    {
        const char* markdown;
        const char* markup;
    } cases[] = {
        { "plain", "plain" },
        { "one\ntwo\n\n\nthree", "one two\n\nthree" },
        { "**bold** and *italic* and _also_", "<b>bold</b> and <i>italic</i> and <i>also</i>" },
        { "snake_case_name", "snake_case_name" },
        { "[the page](https://a.example/x)", "<a href=\"https://a.example/x\">the page</a>" },
        { "[**bold** link](https://a.example/)", "<a href=\"https://a.example/\"><b>bold</b> link</a>" },
        { "[no address] and [open(", "[no address] and [open(" },
        { "a < b & \"c\" > d", "a &lt; b &amp; &quot;c&quot; &gt; d" },
        { "**unclosed", "<b>unclosed</b>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(OPEMarkupDisplay::convertFromMarkdown(c.markdown), juce::String(c.markup));
    }

    OPEMarkupDisplay display;
    display.setSize(300, 100);
    // Round trip through both steps. The link text "a <b>" is escaped by the conversion and so
    // comes back as literal text rather than bold. The & in the address comes back unescaped, and
    // the blank line before *end* makes the last span start a paragraph.
    display.setMarkupString(OPEMarkupDisplay::convertFromMarkdown(
        "Say **hi** to [a <b>](https://a.example/?q=1&r=2)\n\n*end*"));
    const auto& spans = display.getSpans();
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0].text, "Say ");
    EXPECT_TRUE(spans[1].bold);
    EXPECT_EQ(spans[1].text, "hi");
    EXPECT_EQ(spans[2].text, " to ");
    EXPECT_FALSE(spans[2].bold || spans[2].paragraphStart);
    EXPECT_EQ(spans[3].text, "a <b>");
    EXPECT_EQ(spans[3].link, "https://a.example/?q=1&r=2");
    EXPECT_TRUE(spans[4].italic && spans[4].paragraphStart);
    EXPECT_EQ(spans[4].text, "end");
}

// The window's two logos: the committed SVG files are what tools/logogen
// writes, each parses at its size, and every path is pure black (the window
// recolours black to its accent).
#include "logo_svg.h"
#include "test_paths.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The numbers of an SVG text, in order.
std::vector<double> numbersOf(const juce::String& text)
{
    std::vector<double> numbers;
    juce::String current;
    for (juce::juce_wchar c : text)
    {
        // A '-' joins a number only as its first character, so "10-4" splits into 10 and -4, while
        // a '-' right after a letter or space opens a new number.
        if (juce::CharacterFunctions::isDigit(c) || c == '.' || (c == '-' && current.isEmpty()))
            current += juce::String::charToString(c);
        else
        {
            // A lone "-" with no digits after it is dropped rather than read as zero.
            if (current.isNotEmpty() && current != "-")
                numbers.push_back(current.getDoubleValue());
            // A '-' that ends one number also starts the next, so consecutive signed numbers need
            // no separator between them.
            current = c == '-' ? juce::String("-") : juce::String();
        }
    }
    return numbers;
}
} // namespace

TEST(Logos, CommittedFilesAreWhatTheGeneratorWrites)
{
    // Both logos go through the same checks, and SCOPED_TRACE names the file in any failure.
    for (const logogen::Logo* logo : { &logogen::productLogo(), &logogen::makerLogo() })
    {
        SCOPED_TRACE(logo->fileName);
        const juce::File file =
            juce::File(ORVANE_SOURCE_DIR).getChildFile("resources/images").getChildFile(logo->fileName);
        const juce::String committed = file.loadFileAsString();
        const juce::String generated = logogen::makeSvg(*logo);
        // Outlines may differ in the last printed digit between machines.
        const std::vector<double> a = numbersOf(committed), b = numbersOf(generated);
        // The two files must hold exactly the same count of numbers; only their values may drift,
        // each by at most 0.02.
        ASSERT_EQ(a.size(), b.size()) << "run orvane_logogen resources/images";
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 0.02) << "number " << i << ": run orvane_logogen resources/images";

        std::unique_ptr<juce::XmlElement> svg = juce::parseXML(committed);
        ASSERT_NE(svg, nullptr);
        auto drawable = juce::Drawable::createFromSVG(*svg);
        ASSERT_NE(drawable, nullptr);
        // The SVG root must turn into a DrawableComposite, because the content area and the path
        // children are read from it.
        auto* composite = dynamic_cast<juce::DrawableComposite*>(drawable.get());
        ASSERT_NE(composite, nullptr);
        // The content area must equal the logo's declared width and height exactly.
        EXPECT_EQ(composite->getContentArea(), juce::Rectangle<float>(0, 0, float(logo->width), float(logo->height)));
        const juce::Rectangle<float> ink = composite->getDrawableBounds();
        EXPECT_TRUE(juce::Rectangle<float>(0, 0, float(logo->width), float(logo->height)).contains(ink));
        // The ink must span more than 80 percent of the width: a logo 200 wide needs ink wider
        // than 160.
        EXPECT_GT(ink.getWidth(), 0.8f * float(logo->width));

        int paths = 0;
        // Only direct children that are DrawablePath are checked and counted, and the logo needs
        // at least one.
        for (juce::Component* child : composite->getChildren())
            if (auto* path = dynamic_cast<juce::DrawablePath*>(child))
            {
                ++paths;
                EXPECT_EQ(path->getFill().colour, juce::Colour(0xFF000000));
                // A path passes if its stroke is invisible or has no thickness, so only its fill
                // is drawn.
                EXPECT_TRUE(path->getStrokeFill().isInvisible() || path->getStrokeType().getStrokeThickness() <= 0.0f);
            }
        EXPECT_GE(paths, 1);
    }
}

// The about dialog: the two logos, a short formatted text with the version and
// the product's page, "OK" and "Copy Diagnostics Info", which puts the
// diagnostics report on the clipboard.
#include "editor/OrvaneProcessorEditor.h"

#include "OrvaneImages.h"
#include "editor/OPEMarkupDisplay.h"
#include "editor/about/OPEDiagnostics.h"

namespace
{
const char* const aboutText = "Version 1.3.0\n"
                              "\n"
                              "Orvane V is made by Brenvik Instruments. Copyright 2026 Brenvik Instruments, "
                              "all rights reserved.\n"
                              "\n"
                              "[www.brenvik-instruments.com/orvanev](https://www.brenvik-instruments.com/orvanev)\n"
                              "\n"
                              "The acknowledgements and licences of the software's components are listed in the "
                              "*user manual*.";

std::unique_ptr<juce::Drawable> logo(const char* data, int size, juce::Colour colour)
{
    std::unique_ptr<juce::Drawable> d = juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
    if (d == nullptr)
        d = std::make_unique<juce::DrawableComposite>();
    d->replaceColour(juce::Colours::black, colour);
    return d;
}

// A logo drawn as large as its bounds allow, keeping its proportions, at the
// side the placement names; whatever size its drawing was made at.
class FittedLogo : public juce::Component
{
public:
    FittedLogo(const juce::String& id, std::unique_ptr<juce::Drawable> drawing, juce::RectanglePlacement placement)
        : drawing(std::move(drawing)), placement(placement)
    {
        setComponentID(id);
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override { drawing->drawWithin(g, getLocalBounds().toFloat(), placement, 1.0f); }

private:
    std::unique_ptr<juce::Drawable> drawing;
    juce::RectanglePlacement placement;
};

// The heading above the text (as wide as the text): the product's logo at its
// left, the maker's smaller one at its right, level with the product logo's top.
constexpr int textWidth = 400, textHeight = 220;
constexpr int productLogoWidth = 205, productLogoHeight = 28;
constexpr int makerLogoWidth = 170;

void setMarkdownText(OPEMarkupDisplay& display, const juce::String& markdown)
{
    display.setMarkupString(OPEMarkupDisplay::convertFromMarkdown(markdown));
}
} // namespace


void OrvaneProcessorEditor::showAboutDialog()
{
    juce::LookAndFeel& lf = getLookAndFeel();
    const juce::Colour text = lf.findColour(OPELookAndFeel::textColourId);

    auto* window = new OPEAlertWindow({}, {}, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&lf);
    window->setOpaque(false);

    auto product = std::make_unique<FittedLogo>(
        "productLogo", logo(OrvaneImages::logoorvanev_svg, OrvaneImages::logoorvanev_svgSize, text),
        juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yBottom);
    product->setSize(productLogoWidth, productLogoHeight);
    FittedLogo* productLogo = product.get();
    window->addOwnedCustomComponent(product.release());

    auto maker = std::make_unique<FittedLogo>(
        "makerLogo", logo(OrvaneImages::logobrenviktext_svg, OrvaneImages::logobrenviktext_svgSize, text.withMultipliedAlpha(0.75f)),
        juce::RectanglePlacement::xRight | juce::RectanglePlacement::yTop);
    maker->setSize(makerLogoWidth, productLogoHeight);
    FittedLogo* makerLogo = maker.get();
    window->addOwnedComponent(maker.release());

    auto display = std::make_unique<OPEMarkupDisplay>();
    display->backgroundColour = lf.findColour(OPELookAndFeel::backgroundColourId);
    display->setMarkupString(display->getMarkupString());
    display->setSize(textWidth, textHeight);
    // The text's one link is the product's page; no other address is opened.
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    display->onLinkClicked = [self](const juce::String& address) {
        if (self != nullptr && address == OPEWebAddresses::productPage.get())
            self->platform->openWebPage(OPEWebAddresses::productPage);
    };
    OPEMarkupDisplay* shownText = display.get();
    window->addOwnedCustomComponent(display.release());
    setMarkdownText(*shownText, aboutText);

    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Copy Diagnostics Info", 2);

    // The layout has placed the product logo at the text's left edge.
    makerLogo->setTopLeftPosition(productLogo->getX() + textWidth - makerLogoWidth, productLogo->getY());

    showModalAboveOverlay(window, [self](OPEAlertWindow&, int result) {
        if (result != 2 || self == nullptr)
            return;
        juce::PropertiesFile* settings = self->getUserSettings();
        self->platform->copyTextToClipboard(
            opeDiagnosticsReport(settings, OPEDiagnosticsSources::ofThisMachine()));
    });
}

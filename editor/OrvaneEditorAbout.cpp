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

    std::unique_ptr<juce::Drawable> product = logo(OrvaneImages::logoorvanev_svg, OrvaneImages::logoorvanev_svgSize,
                                                   text);
    product->setSize(71, 24);
    juce::Drawable* productLogo = product.get();
    window->addOwnedCustomComponent(product.release());

    std::unique_ptr<juce::Drawable> maker = logo(OrvaneImages::logobrenviktext_svg,
                                                 OrvaneImages::logobrenviktext_svgSize, text.withMultipliedAlpha(0.75f));
    maker->setSize(306, 24);
    juce::Drawable* makerLogo = maker.get();
    window->addOwnedComponent(maker.release());

    auto display = std::make_unique<OPEMarkupDisplay>();
    display->backgroundColour = lf.findColour(OPELookAndFeel::backgroundColourId);
    display->setMarkupString(display->getMarkupString());
    display->setSize(400, 220);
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

    const juce::Point<int> at = productLogo->getPosition();
    productLogo->setTransformToFit(juce::Rectangle<int>(at.x, at.y, 71, 24).toFloat(),
                                   juce::RectanglePlacement::fillDestination);
    makerLogo->setTransformToFit(juce::Rectangle<int>(at.x, at.y, 200, 24).toFloat(),
                                 juce::RectanglePlacement::centred);
    makerLogo->setBounds(at.x + 370, at.y - 30, makerLogo->getWidth(), makerLogo->getHeight());

    showModalAboveOverlay(window, [self](OPEAlertWindow&, int result) {
        if (result != 2 || self == nullptr)
            return;
        juce::PropertiesFile* settings = self->getUserSettings();
        self->platform->copyTextToClipboard(
            opeDiagnosticsReport(settings, OPEDiagnosticsSources::ofThisMachine()));
    });
}

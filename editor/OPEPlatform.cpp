#include "editor/OPEPlatform.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<OPEStandaloneSettingsOpener> standaloneSettingsOpener { nullptr };

// An environment variable naming an existing folder by an absolute path.
juce::File folderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || !juce::File::isAbsolutePath(value))
        return {};
    const juce::File folder(value);
    return folder.isDirectory() ? folder : juce::File();
}
} // namespace

void opeSetStandaloneSettingsOpener(OPEStandaloneSettingsOpener opener) noexcept
{
    standaloneSettingsOpener.store(opener);
}

std::unique_ptr<juce::FileChooser> OPEPlatform::launchFileChooser(const OPEFileChooserRequest& request,
                                                                  juce::Component& parent,
                                                                  juce::FilePreviewComponent* preview,
                                                                  std::function<void(const juce::Array<juce::File>&)> done)
{
    // JUCE's own chooser (used when the desktop has none) becomes a child of
    // its parent component, which is disabled and covered by the overlay while
    // the chooser is open: it then stands on the desktop by itself instead.
    juce::Component* chooserParent = juce::FileChooser::isPlatformDialogAvailable() ? &parent : nullptr;
    auto chooser = std::make_unique<juce::FileChooser>(request.title, request.initialFile, request.patterns, true,
                                                       false, chooserParent);
    chooser->launchAsync(
        request.flags,
        [done = std::move(done)](const juce::FileChooser& finished) {
            if (done)
                done(finished.getResults());
        },
        preview);
    return chooser;
}

void OPEPlatform::copyTextToClipboard(const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard(text);
}

juce::String OPEPlatform::getTextFromClipboard()
{
    return juce::SystemClipboard::getTextFromClipboard();
}

void OPEPlatform::openWebPage(OPEWebAddress address)
{
    juce::URL(address.get()).launchInDefaultBrowser();
}

juce::File OPEPlatform::getDragOutFolder()
{
    // The session's own runtime folder (private to the user, emptied at log-out)
    // when there is one, else the user's cache folder.
    juce::File base = folderFromEnvironment("XDG_RUNTIME_DIR");
    if (base == juce::File())
    {
        base = folderFromEnvironment("XDG_CACHE_HOME");
        if (base == juce::File())
            base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache");
    }
    return base.getChildFile("orvanev-drag-out");
}

bool OPEPlatform::showStandaloneSettings(std::function<void()> onClosed)
{
    const OPEStandaloneSettingsOpener opener = standaloneSettingsOpener.load();
    return opener != nullptr && opener(std::move(onClosed));
}

OPEPlatform& OPEPlatform::desktop()
{
    static OPEPlatform platform;
    return platform;
}

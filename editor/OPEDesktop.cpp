/*
 * Opens web addresses through a replaceable opener kept in a function-local static, falling back
 * to the default browser.
 */
#include "editor/OPEDesktop.h"

namespace
{
OPEUrlOpener& urlOpener()
{
    static OPEUrlOpener opener;
    return opener;
}
} // namespace

bool opeOpenUrl(const juce::URL& url)
{
    if (urlOpener())
        return urlOpener()(url);
    return url.launchInDefaultBrowser();
}

void opeSetUrlOpener(OPEUrlOpener opener)
{
    urlOpener() = std::move(opener);
}

// The window's door to the desktop for web addresses: opened with the
// desktop's default handler (xdg-open through JUCE) unless a test has put its
// own opener in place, so no test ever starts a browser.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Returns whether the address was handed on.
using OPEUrlOpener = std::function<bool(const juce::URL& url)>;

bool opeOpenUrl(const juce::URL& url);
// Replaces the opener; an empty one restores the desktop's handler.
void opeSetUrlOpener(OPEUrlOpener opener);

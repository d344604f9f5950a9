// The two logos of the editor window, drawn from the embedded Lato Bold: the
// product's name and the maker's name, outlined into SVG paths of pure black
// (so the window can recolour them with Drawable::replaceColour).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace logogen
{
struct Logo
{
    const char* fileName; // under resources/images
    const char* text;
    int width, height;    // the SVG's size
    float kerning;        // extra kerning factor of the letters
    float margin;         // free border inside the size, in pixels
};

// "logo-orvanev" (531 x 179) and "logo-brenvik-text" (433 x 34).
const Logo& productLogo();
const Logo& makerLogo();

// The SVG text of a logo (deterministic for one font file).
juce::String makeSvg(const Logo& logo);
} // namespace logogen

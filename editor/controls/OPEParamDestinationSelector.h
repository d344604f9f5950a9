// The destination of a mapping: the destination module (mapping byte 1) and the
// destination within it (byte 2), shown side by side. The left button opens the
// menu of every module's mapping destinations; the right button offers "Go to "
// the destination module.
#pragma once

#include "editor/controls/OPEParamComponent.h"

class OPEParamDestinationSelector : public OPEParamComponent
{
public:
    OPEParamDestinationSelector(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    ~OPEParamDestinationSelector() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Index 1 shows the destination module, index 2 the destination.
    void setDisplayedValue(uint8_t value, uint8_t parameterIndex) override;

    void handleDestinationMenuResult(int id);
    void handleContextMenuResult(int id);

    const juce::String& getModuleName() const noexcept { return moduleName; }
    const juce::String& getDestinationName() const noexcept { return destinationName; }
    const juce::String& getHelpTitle() const noexcept { return helpTitle; }
    const juce::String& getHelpText() const noexcept { return helpText; }
    int getModule() const noexcept { return module; }
    int getDestination() const noexcept { return destination; }
    bool isValid() const noexcept { return valid; }

private:
    void updateNames();
    juce::Rectangle<int> valueHelpZone() const override;
    bool valueHelp(juce::String& title, juce::String& text) const override;

    juce::String moduleName, destinationName, helpTitle, helpText;
    int module = 0;
    int destination = 0;
    bool pressed = false;
    bool valid = false;
    bool menuOpen = false;
};

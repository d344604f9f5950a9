// The common base of the parameter controls: bound to one parameter byte of the
// current patch by its coordinates, it shows that byte and changes the patch only
// through the editor (applyEdit kind 2, set one byte, or kind 3, reset one
// parameter). On its own it is the control of a parameter without a value type:
// the background and the parameter's help.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/controls/OPEControlSupport.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch_edit.h"
#include "engine/voice/voice_monitor.h"

#include <cstdint>
#include <functional>

class OPEParamComponent : public juce::Component
{
public:
    OPEParamComponent(OPEEditor& editor, metapatch_param_coords_t coords, const metapatch_param_t& param);
    ~OPEParamComponent() override;

    // Shows a byte of the patch (parameterIndex: the parameter it belongs to); never writes the patch.
    virtual void setDisplayedValue(uint8_t value, uint8_t parameterIndex);
    virtual void setSelected(bool selected);
    virtual void clearFeedback();
    virtual void updateFeedback(const synth_dsp_monitor_block_t& monitor);
    // Sets the parameter's byte: one applyEdit of kind 2.
    virtual void setValue(uint8_t value);
    // Resets the parameter to its catalogue default: one applyEdit of kind 3.
    virtual void resetToDefault();

    // Re-reads the control's byte when the change map says it may have changed.
    void refreshFromChangeMap(const metapatch_change_map_t& map);

    // Entering shows the parameter's help; controls with a value zone (valueHelpZone)
    // show their value's help while the pointer is over that zone. Both set
    // `highlighted` and then call hoverChanged.
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    metapatch_param_coords_t getCoords() const noexcept { return coords; }
    const metapatch_param_t& getParam() const noexcept { return *param; }
    bool isHighlighted() const noexcept { return highlighted; }

protected:
    // The argument of an edit of one byte of this control's slot.
    uint64_t editArgument(uint8_t parameterIndex, uint8_t value) const noexcept;
    // The parameter's value type (may be null).
    const metapatch_type_t* type() const noexcept { return param->type; }
    // Shows a menu of this control asynchronously; `handle` runs only while the control still exists.
    template <class Control>
    static void showMenu(Control& control, juce::PopupMenu menu, juce::PopupMenu::Options options,
                         std::function<void(Control&, int)> handle);
    // The options of a context menu: this control as target, its look-and-feel.
    juce::PopupMenu::Options contextMenuOptions();

    // The zone over which the value's own help is shown (empty: none), and that help
    // (false when the value has none to show).
    virtual juce::Rectangle<int> valueHelpZone() const { return {}; }
    virtual bool valueHelp(juce::String& title, juce::String& text) const;
    // Shows the value's help on entering the zone and the parameter's on leaving it;
    // nothing while the side does not change, unless forced.
    void updateValueHelp(juce::Point<int> position, bool force);
    // While the button is held: `highlighted` follows whether the pointer is over
    // the control. True when that changed.
    bool followPointer(const juce::MouseEvent& e);
    // After the pointer entered or left the enabled control, with `highlighted` set:
    // repaints, so a control's paint need only draw its hover state from
    // isHighlighted(). A control that shows its hover otherwise overrides it.
    virtual void hoverChanged();
    // The help row of the selectors: x from 2 to w - 2, 16 pixels high, centred.
    juce::Rectangle<int> helpRow() const;

    OPEEditor& editor;
    metapatch_param_coords_t coords;
    const metapatch_param_t* param;
    bool highlighted = false;
    bool overValueBox = false; // the pointer is over the value help zone
};

template <class Control>
void OPEParamComponent::showMenu(Control& control, juce::PopupMenu menu, juce::PopupMenu::Options options,
                                 std::function<void(Control&, int)> handle)
{
    menu.setLookAndFeel(&control.getLookAndFeel());
    juce::Component::SafePointer<Control> safe(&control);
    opeShowMenuAsync(std::move(menu), options, [safe, handle = std::move(handle)](int id) {
        if (Control* c = safe.getComponent())
            handle(*c, id);
    });
}

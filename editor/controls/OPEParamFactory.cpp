/*
 * Builds a parameter's control from its value kind and, for a two-option list, its option count
 * and style. Ownership goes to the caller. The simple view gets null for a parameter without a
 * type.
 */
#include "editor/controls/OPEParamFactory.h"

#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPEParamSelector.h"
#include "editor/controls/OPEParamSpinner.h"
#include "editor/controls/OPEParamSwitchbox.h"

namespace
{
constexpr uint8_t onOffStyle = 2;
}

std::unique_ptr<OPEParamComponent> opeCreateParamControl(OPEEditor& editor, metapatch_param_coords_t coords,
                                                         const metapatch_param_t& param, OPEControlOwner owner)
{
    const metapatch_type_t* type = param.type;
    if (type == nullptr)
    {
        if (owner == OPEControlOwner::simpleView)
            return nullptr;
        return std::make_unique<OPEParamComponent>(editor, coords, param);
    }
    switch (type->value_kind)
    {
    case METAPATCH_VALUE_RANGE:
        return std::make_unique<OPEParamSpinner>(editor, coords, param);
    case METAPATCH_VALUE_LIST:
        // A list of any count other than two, for example three options, gets a selector.
        if (type->option_count != 2)
            return std::make_unique<OPEParamSelector>(editor, coords, param);
        // A two-option list is a checkbox only in the onOffStyle style.
        if (type->style == onOffStyle)
            return std::make_unique<OPEParamCheckbox>(editor, coords, param);
        return std::make_unique<OPEParamSwitchbox>(editor, coords, param);
    // Every value kind other than range and list falls through to a knob.
    default:
        break;
    }
    auto knob = std::make_unique<OPEParamKnob>(editor, coords, param);
    if (owner == OPEControlOwner::simpleView)
    {
        // Only simple-view knobs show their bubble above and set macroDisplay, which changes their
        // feedback and painting.
        knob->setBubblePlacement(juce::BubbleComponent::above);
        knob->macroDisplay = true;
    }
    return knob;
}

// The one place that chooses a parameter's control from its value type, for the
// module boxes and the simple view: a range is a spinner, a list of other than
// two options a selector, a two-option list a checkbox (the on/off style) or a
// switch box, a 7-bit value a knob.
#pragma once

#include "editor/controls/OPEParamComponent.h"

#include <memory>

enum class OPEControlOwner
{
    moduleBox,  // a parameter without a value type gets a plain control (background and help)
    simpleView, // knobs show their bubble above and a macro's live value; no type gives no control
};

std::unique_ptr<OPEParamComponent> opeCreateParamControl(OPEEditor& editor, metapatch_param_coords_t coords,
                                                         const metapatch_param_t& param,
                                                         OPEControlOwner owner = OPEControlOwner::moduleBox);

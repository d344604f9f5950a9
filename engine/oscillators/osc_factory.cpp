#include "engine/oscillators/osc.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/oscillators/classic.h"
#include "engine/oscillators/resonators.h"

synth_dsp_osc* synth_dsp_osc_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 13: return synth_dsp_osc_place<synth_dsp_osc_modal_resonator>(storage, work);
    case 14: return synth_dsp_osc_place<synth_dsp_osc_string_resonator>(storage, work);
    case 34: return synth_dsp_osc_place<synth_dsp_osc_sine>(storage, work);
    case 35: return synth_dsp_osc_place<synth_dsp_osc_triangle>(storage, work);
    case 36: return synth_dsp_osc_place<synth_dsp_osc_square>(storage, work);
    case 37: return synth_dsp_osc_place<synth_dsp_osc_sawtooth>(storage, work);
    default:
        return nullptr;
    }
}

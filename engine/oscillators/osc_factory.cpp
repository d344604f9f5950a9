#include "engine/oscillators/osc.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/oscillators/classic.h"
#include "engine/oscillators/corroboree.h"
#include "engine/oscillators/noise_saw_fm.h"
#include "engine/oscillators/resonators.h"
#include "engine/oscillators/tonewheel_organ.h"
#include "engine/oscillators/va.h"

synth_dsp_osc* synth_dsp_osc_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 4: return synth_dsp_osc_place<synth_dsp_osc_noise>(storage, work);
    case 12: return synth_dsp_osc_place<synth_dsp_osc_corroboree>(storage, work);
    case 13: return synth_dsp_osc_place<synth_dsp_osc_modal_resonator>(storage, work);
    case 14: return synth_dsp_osc_place<synth_dsp_osc_string_resonator>(storage, work);
    case 25: return synth_dsp_osc_place<synth_dsp_osc_tonewheel_organ>(storage, work);
    case 34: return synth_dsp_osc_place<synth_dsp_osc_sine>(storage, work);
    case 35: return synth_dsp_osc_place<synth_dsp_osc_triangle>(storage, work);
    case 36: return synth_dsp_osc_place<synth_dsp_osc_square>(storage, work);
    case 37: return synth_dsp_osc_place<synth_dsp_osc_sawtooth>(storage, work);
    case 38: return synth_dsp_osc_place<synth_dsp_osc_va>(storage, work);
    case 54: return synth_dsp_osc_place<synth_dsp_osc_meow>(storage, work);
    default:
        return nullptr;
    }
}

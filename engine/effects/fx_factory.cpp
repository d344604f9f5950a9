#include "engine/effects/fx.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/effects/dynamics.h"
#include "engine/effects/granular.h"
#include "engine/effects/resonators.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tuned_filters.h"

synth_dsp_fx* synth_dsp_fx_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_fx_place<synth_dsp_fx_modal_resonator>(storage, work);
    case 2: return synth_dsp_fx_place<synth_dsp_fx_string_resonator>(storage, work);
    case 5: return synth_dsp_fx_place<synth_dsp_fx_comb_filter>(storage, work);
    case 6: return synth_dsp_fx_place<synth_dsp_fx_filter_bank>(storage, work);
    case 12: return synth_dsp_fx_place<synth_dsp_fx_noise_gate>(storage, work);
    case 13: return synth_dsp_fx_place<synth_dsp_fx_compressor>(storage, work);
    case 14: return synth_dsp_fx_place<synth_dsp_fx_booster>(storage, work);
    case 34: return synth_dsp_fx_place<synth_dsp_fx_reverb>(storage, work);
    case 35: return synth_dsp_fx_place<synth_dsp_fx_granular_processor>(storage, work);
    default:
        return nullptr;
    }
}

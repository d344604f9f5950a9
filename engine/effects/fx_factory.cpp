#include "engine/effects/fx.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/effects/amplifier.h"
#include "engine/effects/cross_modulators.h"
#include "engine/effects/dynamics.h"
#include "engine/effects/eq_drive.h"
#include "engine/effects/filters.h"
#include "engine/effects/fm_operator.h"
#include "engine/effects/reverb.h"

synth_dsp_fx* synth_dsp_fx_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 7: return synth_dsp_fx_place<synth_dsp_fx_filter_svf>(storage, work);
    case 8: return synth_dsp_fx_place<synth_dsp_fx_filter_ladder>(storage, work);
    case 9: return synth_dsp_fx_place<synth_dsp_fx_simple_eq>(storage, work);
    case 10: return synth_dsp_fx_place<synth_dsp_fx_vca>(storage, work);
    case 12: return synth_dsp_fx_place<synth_dsp_fx_noise_gate>(storage, work);
    case 13: return synth_dsp_fx_place<synth_dsp_fx_compressor>(storage, work);
    case 14: return synth_dsp_fx_place<synth_dsp_fx_booster>(storage, work);
    case 15: return synth_dsp_fx_place<synth_dsp_fx_crossfader>(storage, work);
    case 16: return synth_dsp_fx_place<synth_dsp_fx_crossfader_drive>(storage, work);
    case 18: return synth_dsp_fx_place<synth_dsp_fx_saturating_amplifier>(storage, work);
    case 19: return synth_dsp_fx_place<synth_dsp_fx_drive>(storage, work);
    case 21: return synth_dsp_fx_place<synth_dsp_fx_crossfolder>(storage, work);
    case 22: return synth_dsp_fx_place<synth_dsp_fx_ringmod>(storage, work);
    case 23: return synth_dsp_fx_place<synth_dsp_fx_xormod>(storage, work);
    case 24: return synth_dsp_fx_place<synth_dsp_fx_cmpmod>(storage, work);
    case 29: return synth_dsp_fx_place<synth_dsp_fx_fm_operator>(storage, work);
    case 34: return synth_dsp_fx_place<synth_dsp_fx_reverb>(storage, work);
    default:
        return nullptr;
    }
}

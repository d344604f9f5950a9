#include "engine/oscillators/osc.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/oscillators/classic.h"
#include "engine/oscillators/corroboree.h"
#include "engine/oscillators/exciters.h"
#include "engine/oscillators/noise_saw_fm.h"
#include "engine/oscillators/tonewheel_organ.h"
#include "engine/oscillators/va.h"
#include "engine/oscillators/ventaro.h"
#include "engine/oscillators/wind_models.h"

synth_dsp_osc* synth_dsp_osc_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_osc_place<synth_dsp_osc_bow>(storage, work);
    case 2: return synth_dsp_osc_place<synth_dsp_osc_wind>(storage, work);
    case 3: return synth_dsp_osc_place<synth_dsp_osc_strike>(storage, work);
    case 4: return synth_dsp_osc_place<synth_dsp_osc_noise>(storage, work);
    case 12: return synth_dsp_osc_place<synth_dsp_osc_corroboree>(storage, work);
    case 15: return synth_dsp_osc_place<synth_dsp_osc_ventaro>(storage, work);
    case 16: return synth_dsp_osc_place<synth_dsp_osc_brass>(storage, work);
    case 17: return synth_dsp_osc_place<synth_dsp_osc_bass_brass>(storage, work);
    case 18: return synth_dsp_osc_place<synth_dsp_osc_flute>(storage, work);
    case 19: return synth_dsp_osc_place<synth_dsp_osc_pocketsax>(storage, work);
    case 20: return synth_dsp_osc_place<synth_dsp_osc_cylysax>(storage, work);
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

#include "engine/oscillators/osc.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/oscillators/bagpipe.h"
#include "engine/oscillators/classic.h"
#include "engine/oscillators/corroboree.h"
#include "engine/oscillators/electrofuse.h"
#include "engine/oscillators/melodica.h"
#include "engine/oscillators/noise_saw_fm.h"
#include "engine/oscillators/quorin/quorin_analog.h"
#include "engine/oscillators/quorin/quorin_fm.h"
#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_wavetable.h"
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
    case 25: return synth_dsp_osc_place<synth_dsp_osc_tonewheel_organ>(storage, work);
    case 26: return synth_dsp_osc_place<synth_dsp_osc_melodica>(storage, work);
    case 27: return synth_dsp_osc_place<synth_dsp_osc_bagpipe>(storage, work);
    case 28: return synth_dsp_osc_place<synth_dsp_osc_electrofuse>(storage, work);
    case 34: return synth_dsp_osc_place<synth_dsp_osc_sine>(storage, work);
    case 35: return synth_dsp_osc_place<synth_dsp_osc_triangle>(storage, work);
    case 36: return synth_dsp_osc_place<synth_dsp_osc_square>(storage, work);
    case 37: return synth_dsp_osc_place<synth_dsp_osc_sawtooth>(storage, work);
    case 38: return synth_dsp_osc_place<synth_dsp_osc_va>(storage, work);
    case 39: return synth_dsp_osc_place<synth_dsp_osc_quorin_sub>(storage, work);
    case 40: return synth_dsp_osc_place<synth_dsp_osc_quorin_csaw>(storage, work);
    case 41: return synth_dsp_osc_place<synth_dsp_osc_quorin_morph>(storage, work);
    case 42: return synth_dsp_osc_place<synth_dsp_osc_quorin_sawsqr>(storage, work);
    case 44: return synth_dsp_osc_place<synth_dsp_osc_quorin_sync>(storage, work);
    case 49: return synth_dsp_osc_place<synth_dsp_osc_quorin_vosm>(storage, work);
    case 50: return synth_dsp_osc_place<synth_dsp_osc_quorin_vowl>(storage, work);
    case 51: return synth_dsp_osc_place<synth_dsp_osc_quorin_vfof>(storage, work);
    case 52: return synth_dsp_osc_place<synth_dsp_osc_quorin_harm>(storage, work);
    case 53: return synth_dsp_osc_place<synth_dsp_osc_quorin_fm>(storage, work);
    case 54: return synth_dsp_osc_place<synth_dsp_osc_meow>(storage, work);
    case 55: return synth_dsp_osc_place<synth_dsp_osc_quorin_zpdf>(storage, work);
    case 56: return synth_dsp_osc_place<synth_dsp_osc_quorin_wtbl>(storage, work);
    case 57: return synth_dsp_osc_place<synth_dsp_osc_quorin_wmap>(storage, work);
    case 58: return synth_dsp_osc_place<synth_dsp_osc_quorin_wlin>(storage, work);
    case 59: return synth_dsp_osc_place<synth_dsp_osc_quorin_wtx4>(storage, work);
    default:
        return nullptr;
    }
}

#include "engine/modulators/mod.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/modulators/envelope.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/sequencer.h"

synth_dsp_mod* synth_dsp_mod_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_mod_place<synth_dsp_mod_lfo_simple>(storage, work);
    case 2: return synth_dsp_mod_place<synth_dsp_mod_lfo>(storage, work);
    case 3: return synth_dsp_mod_place<synth_dsp_mod_slow_lfo>(storage, work);
    case 4: return synth_dsp_mod_place<synth_dsp_mod_lfo_sync>(storage, work);
    case 5: return synth_dsp_mod_place<synth_dsp_mod_env_simple>(storage, work);
    case 6: return synth_dsp_mod_place<synth_dsp_mod_env>(storage, work);
    case 7: return synth_dsp_mod_place<synth_dsp_mod_slow_env>(storage, work);
    case 8: return synth_dsp_mod_place<synth_dsp_mod_sequencer>(storage, work);
    case 9: return synth_dsp_mod_place<synth_dsp_mod_euclidean_sequencer>(storage, work);
    case 10: return synth_dsp_mod_place<synth_dsp_mod_hexadecimal_sequencer>(storage, work);
    case 20: return synth_dsp_mod_place<synth_dsp_mod_lut16>(storage, work);
    default:
        return nullptr;
    }
}

/*
 * Keeps the oscillator, effect and modulator objects of one voice in step with a patch. Whenever a
 * slot's recorded kind differs from the kind asked for, its object is destroyed and
 * placement-created again in the voice's storage with the slot's fixed work region. Oscillators
 * are resolved each block in ascending slot order, and replicants borrow an earlier slot's kind
 * and bytes. A rebuild zeroes the recorded kinds so every nonempty slot is created afresh.
 */
#include "engine/voice/voice_slots.h"

#include <cstring>

namespace
{

// Records `kind` even though no object remains, so the next block sees the slot as up to date and
// does not destroy it again; for example, a replicant of an empty slot records 0.
void release_osc(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    synth_dsp_osc_destroy(v->osc[slot]);
    v->osc[slot] = nullptr;
    v->osc_kinds[slot] = kind;
}

void replace_osc(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    // The old object goes first because the new one is constructed into the same storage and given
    // the same work region.
    release_osc(v, slot, kind);
    v->osc[slot] = synth_dsp_osc_create(kind, v->osc_storage[slot], v->work[slot]);
}

void replace_fx(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    synth_dsp_fx_destroy(v->fx[slot]);
    v->fx_kinds[slot] = kind;
    // Work regions run oscillators first, then effects, then modulators, so effect slot 2 uses
    // region SYNTH_DSP_OSC_SLOTS + 2.
    v->fx[slot] = synth_dsp_fx_create(kind, v->fx_storage[slot], v->work[SYNTH_DSP_OSC_SLOTS + slot]);
}

void replace_mod(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    synth_dsp_mod_destroy(v->mod[slot]);
    v->mod_kinds[slot] = kind;
    v->mod[slot] =
        synth_dsp_mod_create(kind, v->mod_storage[slot], v->work[SYNTH_DSP_OSC_SLOTS + SYNTH_DSP_FX_SLOTS + slot]);
}

} // namespace

void synth_dsp_voice_clear_modules(synth_dsp_voice_t* v)
{
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        release_osc(v, i, 0);
        v->requested_osc_kinds[i] = 0;
    }
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        synth_dsp_fx_destroy(v->fx[i]);
        v->fx[i] = nullptr;
        v->fx_kinds[i] = 0;
    }
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        synth_dsp_mod_destroy(v->mod[i]);
        v->mod[i] = nullptr;
        v->mod_kinds[i] = 0;
    }
}

void synth_dsp_voice_update_osc_slots(synth_dsp_voice_t* v, const metapatch_t* patch,
                                      const uint8_t* params[SYNTH_DSP_OSC_SLOTS],
                                      const uint8_t* own_params[SYNTH_DSP_OSC_SLOTS])
{
    // Ascending order matters: a replicant reads requested_osc_kinds of earlier slots, which this
    // loop has already written for the current block.
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
    {
        const uint8_t* slot = patch->bytes + METAPATCH_OSC_OFFSET + size_t(i) * METAPATCH_OSC_BYTES;
        const uint8_t kind = slot[0];
        v->requested_osc_kinds[i] = kind;
        // Cleared first so that a slot which ends silent, or whose creation yields null, hands the
        // render no bytes.
        params[i] = nullptr;
        own_params[i] = nullptr;

        if (kind == 0 || kind > SYNTH_DSP_OSC_KIND_REPLICANT)
        {
            // Empty or unknown: the slot is silent and its object goes.
            if (v->osc_kinds[i] != 0 || v->osc[i] != nullptr)
                release_osc(v, i, 0);
            continue;
        }

        const uint8_t* bytes = slot;
        const uint8_t* own = nullptr;
        uint8_t effective = kind;
        if (kind == SYNTH_DSP_OSC_KIND_REPLICANT)
        {
            // The first slot has nothing to repeat: silent, its object kept as it is.
            if (i == 0)
                continue;
            // Repeat the nearest earlier slot that is not a replicant itself, at this slot's own pitch.
            for (int j = i - 1; j >= 0; --j)
            {
                // If every earlier slot is a replicant, effective keeps the replicant kind and
                // bytes stay this slot's own; the check below then leaves the slot silent with
                // that kind recorded.
                if (v->requested_osc_kinds[j] != SYNTH_DSP_OSC_KIND_REPLICANT)
                {
                    effective = v->requested_osc_kinds[j];
                    bytes = patch->bytes + METAPATCH_OSC_OFFSET + size_t(j) * METAPATCH_OSC_BYTES;
                    // For example, slot 2 repeating slot 0 gets slot 0's bytes in params[2] and
                    // its own bytes in own_params[2].
                    own = slot;
                    break;
                }
            }
        }

        if (effective == 0 || effective > SYNTH_DSP_OSC_KIND_LAST)
        {
            // Nothing to build (a replicant of an empty slot, or with no source): silent.
            if (v->osc_kinds[i] != effective || v->osc[i] != nullptr)
                release_osc(v, i, effective);
            continue;
        }
        // An unchanged kind keeps the live object and its state; only a change rebuilds it.
        if (effective != v->osc_kinds[i])
            replace_osc(v, i, effective);
        if (v->osc[i] != nullptr)
        {
            params[i] = bytes;
            own_params[i] = own;
        }
    }
}

synth_dsp_fx* synth_dsp_voice_replace_fx_slot(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    replace_fx(v, slot, kind);
    return v->fx[slot];
}

synth_dsp_mod* synth_dsp_voice_replace_mod_slot(synth_dsp_voice_t* v, int slot, uint8_t kind)
{
    replace_mod(v, slot, kind);
    return v->mod[slot];
}

// --- reset ---------------------------------------------------------------------------------------

void synth_dsp_voice_rebuild_modules(synth_dsp_voice_t* v, const metapatch_t* patch)
{
    // Every module is built anew from the patch; a creation destroys the old object first.
    std::memset(v->osc_kinds, 0, sizeof v->osc_kinds);
    std::memset(v->requested_osc_kinds, 0, sizeof v->requested_osc_kinds);
    std::memset(v->fx_kinds, 0, sizeof v->fx_kinds);
    std::memset(v->mod_kinds, 0, sizeof v->mod_kinds);

    const uint8_t* params[SYNTH_DSP_OSC_SLOTS];
    const uint8_t* own[SYNTH_DSP_OSC_SLOTS];
    // Oscillators go through the per-block path, which recreates every buildable slot now that the
    // kinds are zeroed; params and own are not used here.
    synth_dsp_voice_update_osc_slots(v, patch, params, own);
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
    {
        const uint8_t kind = patch->bytes[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES];
        if (kind != 0)
            replace_fx(v, i, kind);
    }
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        const uint8_t kind = patch->bytes[METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES];
        if (kind != 0)
            replace_mod(v, i, kind);
    }
}

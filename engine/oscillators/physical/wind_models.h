// Reed and brass models: brass, bass brass, flute, pocket sax and cylysax.
//
// Each kind is a thin wrapper around the waveguide kernel (wind_voice.h): it
// turns the slot's pitch bytes and its kind parameters into the kernel's
// voice input and controls and hands the kernel its own preset block
// (wind_models_tables.h). The slot level is the breath, so the kinds own
// their amplitude. The kernel's two delay lines fill the slot's work memory.
#pragma once

#include "engine/oscillators/osc.h"
#include "engine/oscillators/physical/wind_voice.h"

static_assert(SYNTH_DSP_WIND_WORK_SIZE <= SYNTH_DSP_OSC_WORK_SIZE, "the kernel's lines must fit the slot's work memory");

// What the five kinds share: the kernel state and the render around it.
class synth_dsp_wind_model : public synth_dsp_osc
{
public:
    // Resets the kernel on the slot's work memory.
    void prepare(void* work) override;
    bool ownsAmplitude() const override { return true; }
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V
    // (engine/dsp/lanes.h): the objects are all of one kind.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    synth_dsp_wind_voice_t voice;
    synth_dsp_wind_voice_t* state = nullptr; // null until prepare: the kernel then renders silence

protected:
    // Kind byte n (4..7) as a unit value.
    static float control_byte(const synth_dsp_osc_context_t* ctx, int byte);
    // The kind's instrument.
    virtual const synth_dsp_wind_preset_t& preset() const = 0;
    // The kernel's controls of the block (SYNTH_DSP_WIND_CONTROLS values,
    // zero where the kind sets none), moving what the kind smooths per block.
    virtual void block_controls(const synth_dsp_osc_context_t* ctx, float* controls) = 0;
    // The DC blocker the kind runs the kernel's output block through, or null.
    virtual synth_dsp_dc_blocker_t* output_blocker() { return nullptr; }

private:
    // The output block through the kind's DC blocker.
    void finish(const synth_dsp_osc_context_t* ctx);
};

// Brass and bass brass: Timbre, Drive, Growl and a smoothed Reflection.
class synth_dsp_wind_brass_model : public synth_dsp_wind_model
{
public:
    static constexpr int timbre_byte = 4;
    static constexpr int drive_byte = 5;
    static constexpr int growl_byte = 6;
    static constexpr int reflection_byte = 7;

    float reflection = 0.0f; // moves once per block towards the Reflection byte
    // The output takes the pressure difference, which carries the mouth
    // pressure: its DC is blocked, as no horn radiates one.
    synth_dsp_dc_blocker_t dc;

protected:
    void block_controls(const synth_dsp_osc_context_t* ctx, float* controls) override;
    synth_dsp_dc_blocker_t* output_blocker() override { return &dc; }
};

// Kind 16 "Brass".
class synth_dsp_osc_brass : public synth_dsp_wind_brass_model
{
protected:
    const synth_dsp_wind_preset_t& preset() const override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_brass);

// Kind 17 "Bass Brass".
class synth_dsp_osc_bass_brass : public synth_dsp_wind_brass_model
{
protected:
    const synth_dsp_wind_preset_t& preset() const override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_bass_brass);

// Kind 18 "Flute": Growl only (bytes 5 to 7 have no effect).
class synth_dsp_osc_flute : public synth_dsp_wind_model
{
public:
    static constexpr int growl_byte = 4;

protected:
    const synth_dsp_wind_preset_t& preset() const override;
    void block_controls(const synth_dsp_osc_context_t* ctx, float* controls) override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_flute);

// Kind 19 "Pocket Sax": Timbre, Noise, Growl, Color.
class synth_dsp_osc_pocketsax : public synth_dsp_wind_model
{
protected:
    const synth_dsp_wind_preset_t& preset() const override;
    void block_controls(const synth_dsp_osc_context_t* ctx, float* controls) override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_pocketsax);

// Kind 20 "Cylysax": Timbre, Noise, Growl, Color.
class synth_dsp_osc_cylysax : public synth_dsp_wind_model
{
protected:
    const synth_dsp_wind_preset_t& preset() const override;
    void block_controls(const synth_dsp_osc_context_t* ctx, float* controls) override;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_cylysax);

// The sax kinds' bytes.
constexpr int SYNTH_DSP_SAX_TIMBRE_BYTE = 4;
constexpr int SYNTH_DSP_SAX_NOISE_BYTE = 5;
constexpr int SYNTH_DSP_SAX_GROWL_BYTE = 6;
constexpr int SYNTH_DSP_SAX_COLOR_BYTE = 7;

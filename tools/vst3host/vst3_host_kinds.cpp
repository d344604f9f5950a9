// Every oscillator and effect kind the factories build, played through the
// plug-in as a host plays it: a patch with the kind is restored into a fresh
// instance through the host state, a note is held, and what comes out is
// measured. A pitched oscillator must play A4 at 440 Hz; an unpitched one
// must sound; an effect on a sawtooth must sound and change the signal; each
// family of modulators, mapped onto a level, must shape the note as its kinds
// are meant to. Under emulation (armhf) the oscillators and effects take the
// sweep's fixed sample of the kinds (support/sweep_sample.h); every kind is
// played there by its own tests.
//
//   orvane_vst3_host <path to "Orvane V.vst3"> --kinds
#include "vst3_host_checks.h"
#include "vst3_host_render.h"

#include "engine/dsp/synth_dsp.h"
#include "engine/effects/fx.h"
#include "engine/oscillators/osc.h"
#include "engine/patch/metapatch_codec.h"
#include "support/dsp_analysis.h"
#include "support/reference_patches.h"
#include "support/sweep_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace
{
using host_checks::check;
using namespace host_render;

constexpr double KINDS_RATE = 48000.0;
constexpr int KINDS_BLOCK = 256;

// Kinds that cannot be held to the default expectations, and why.
struct exception_t
{
    uint8_t section;
    const char* id;
    bool pitched;        // oscillators: the played note must come out as A4
    double cents;        // oscillators: tolerance of the pitch
    const char* set;     // slot bytes to set over the defaults, e.g. "4=127 9=0"
    bool sounds;         // the output must not be silent
    const char* why;
    const char* patch = ""; // patch bytes to set, by offset in the patch, e.g. a mapping "608=45 609=11"
};

const exception_t exceptions[] = {
    {METAPATCH_SECTION_OSC, "corroboree", false, 0.0, "", true,
     "pitched noise: its filters ring a little below the note at low levels and up to 1.5 times higher at full "
     "level, so the note has no exact frequency in the output"},
    {METAPATCH_SECTION_OSC, "tonewheel_organ", true, 10.0, "8=127", true,
     "the default registration pulls the 16', an octave below the note: the slot's own drawbars (8' and 2') play"},
    {METAPATCH_SECTION_OSC, "sine", true, 1.0, "", true, "a pure tone is held tighter"},
    {METAPATCH_SECTION_OSC, "strike", false, 0.0, "2=127", true,
     "its default mallet strikes once at the note-on and is silent long before the measured part; the "
     "softest bouncing mallet keeps bouncing while the note is held"},
    {METAPATCH_SECTION_OSC, "quorin_sub", true, 10.0, "5=64", true,
     "its default mixes in a sub-oscillator two octaves down, which is then the pitch; at the centre the main "
     "oscillator plays alone"},
    {METAPATCH_SECTION_OSC, "quorin_nois", true, 25.0, "", true,
     "noise through a resonance at the note: narrow-band noise, whose period estimate wanders by some cents "
     "from run to run"},
    {METAPATCH_SECTION_OSC, "quorin_twnq", true, 25.0, "4=127", true,
     "noise through two resonances at the note (the sharpest here): narrow-band noise, whose period estimate "
     "wanders by some cents from run to run"},
    {METAPATCH_SECTION_OSC, "quorin_clkn", false, 0.0, "", true,
     "random values clocked at eight times the note in a repeating loop: the loop, not the note, sets the "
     "period"},
    {METAPATCH_SECTION_OSC, "quorin_clou", false, 0.0, "", true,
     "windowed grains that start at random blocks: the carrier is the note but the windows leave no steady "
     "period"},
    {METAPATCH_SECTION_OSC, "quorin_prtc", false, 0.0, "", true,
     "random particles ringing resonances above the note, retuned at random: no pitch"},
    {METAPATCH_SECTION_OSC, "quorin_qpsk", true, 20.0, "5=0", true,
     "the carrier is the note, but the symbols shift its phase; with no data only the frame's training "
     "patterns still do during the measured part of the second"},
    {METAPATCH_SECTION_OSC, "quorin_pluk", false, 0.0, "4=0 5=127", true,
     "the strings are damped at random steps (shared random values, differently seeded each run), and the "
     "period estimate lands on the note or an octave below it from run to run; the pitch is checked with a "
     "fixed seed in the kind's own tests"},
    {METAPATCH_SECTION_OSC, "quorin_bowd", true, 20.0, "", true,
     "the loop is the period less two samples, and the bow and bridge filter add less than that back: A4 "
     "comes out about 16 cents sharp (in tune within 10 cents up to about note 60)"},
    {METAPATCH_SECTION_OSC, "quorin_blow", true, 20.0, "", true,
     "the bore is half the period less one sample, and the reflection adds back only half of it each way: A4 "
     "comes out about 16 cents sharp (in tune within 10 cents up to about note 60)"},
    {METAPATCH_SECTION_OSC, "quorin_bell", false, 0.0, "", true,
     "eleven inharmonic partials, the lowest ten semitones below the note: no single pitch to measure"},
    {METAPATCH_SECTION_OSC, "quorin_kick", false, 0.0, "4=127", false,
     "a kick struck at A4 has died away before the measured part of the second begins, even at its longest "
     "decay"},
    {METAPATCH_SECTION_OSC, "quorin_cymb", false, 0.0, "", true,
     "six squares at inharmonic ratios and noise: no pitch"},
    {METAPATCH_SECTION_OSC, "quorin_snar", false, 0.0, "", false,
     "a snare hit is over within a third of a second, before the measured part of the second begins"},
    {METAPATCH_SECTION_OSC, "quorin_x3", true, 10.0, "4=64 5=64", true,
     "its default puts the second oscillator an octave below the note, which is then the pitch; with both "
     "offsets at the centre the three play the note"},
    {METAPATCH_SECTION_OSC, "quorin_sawswarm", true, 10.0, "4=0", true,
     "the default spread of the seven saws (about 20 cents) beats from random starting phases, and the period "
     "estimate follows the beats; at the narrowest spread the note is plain"},
    {METAPATCH_SECTION_OSC, "quorin_buzz", true, 10.0, "4=0 5=0", true,
     "its default is a narrow pulse train, whose period the estimate misreads at a fractional period, and a "
     "second one half a semitone up (the detune reads 0..1 semitone); at waveform 0 and no detune both are "
     "sines at the note"},
    {METAPATCH_SECTION_OSC, "modal_resonator", true, 10.0, "4=36 6=20 7=16", true,
     "a struck body fades by the measured window at the default damping, so it is damped less; its default "
     "structure stretches the overtones off whole multiples and its middle position silences every other one, so "
     "the waveform's period is not the fundamental's: a harmonic structure struck near its edge shows the pitch"},
    {METAPATCH_SECTION_OSC, "string_resonator", true, 10.0, "6=20", true,
     "a struck string fades by the measured window at the default damping, so it is damped less"},
    {METAPATCH_SECTION_OSC, "bagpipe", false, 0.0, "", true,
     "a fresh voice renders its first block at note 1 with the slot level up; a note below middle C tunes the "
     "drone (here to C#3) and keeps it sounding under later chanter notes, so A4 comes out as the top of a "
     "chord (the unit tests measure the chanter alone)"},
    {METAPATCH_SECTION_OSC, "electrofuse", false, 0.0, "", true,
     "it plays a chord of the note and two voices a fifth above it, tempered, not a pure 3:2: the mix repeats "
     "about every two cycles of the note, so an autocorrelation over 50..2000 Hz finds the octave below (the "
     "unit tests measure the root from just below the note)"},
    {METAPATCH_SECTION_FX, "noise_gate", false, 0.0, "4=127", false,
     "open, the gate passes a steady note as it is; at the top threshold it closes on it"},
    {METAPATCH_SECTION_FX, "comb_filter", false, 0.0, "6=71", true,
     "tuned to the played note, the comb's delay is one period of the sawtooth, which it passes unchanged; a fifth "
     "above, it filters it"},
    {METAPATCH_SECTION_FX, "fm_operator", false, 0.0, "", true,
     "with nothing mapped to its level the operator follows the patch expression, 0 in a patch that maps "
     "nothing to it: mapping 1 sends the constant source in full to the level of effect slot 1",
     "608=45 609=11 610=0 611=127 612=0 613=127 614=64 615=0 616=127"},
    {METAPATCH_SECTION_FX, "bitcrusher", false, 0.0, "3=110 4=40", true,
     "at its default 8.5 bits the error on the quiet test note is about 50 dB down; 3 bits and a "
     "hold of 15 samples make the crushing plain"},
};

const exception_t* exception_for(uint8_t section, const char* id)
{
    for (const exception_t& e : exceptions)
        if (e.section == section && std::strcmp(e.id, id) == 0)
            return &e;
    return nullptr;
}

// Applies an exception's "byte=value" list to the first `size` bytes at `bytes`
// (byte 0 of a slot, its kind, stays).
void setBytes(uint8_t* bytes, const char* list, int size = SYNTH_DSP_SLOT_BYTES)
{
    std::istringstream in(list);
    for (std::string pair; in >> pair;)
    {
        const size_t eq = pair.find('=');
        const int index = std::stoi(pair.substr(0, eq)), value = std::stoi(pair.substr(eq + 1));
        if (index > 0 && index < size && value >= 0 && value < 256)
            bytes[index] = uint8_t(value);
    }
}

bool built(uint8_t section, uint8_t kind)
{
    alignas(64) static uint8_t storage[SYNTH_DSP_OSC_STORAGE_SIZE];
    static uint8_t* work = new uint8_t[SYNTH_DSP_FX_WORK_SIZE];
    if (section == METAPATCH_SECTION_OSC)
    {
        synth_dsp_osc* o = synth_dsp_osc_create(kind, storage, work);
        synth_dsp_osc_destroy(o);
        return o != nullptr;
    }
    synth_dsp_fx* f = synth_dsp_fx_create(kind, storage, work);
    synth_dsp_fx_destroy(f);
    return f != nullptr;
}

// The one instance the checks play through, made on first use; runKindChecks deletes it while
// the plug-in's module is still loaded.
std::unique_ptr<juce::AudioPluginInstance> sharedInstance;

// Plays `patch` for `seconds` at 48 kHz with the MIDI `events`, as a fresh instance plays it: the
// patch is restored through the host state into one instance, which is then prepared again (a
// re-prepared instance starts as a new one). One instance serves every kind: each new one
// would cost the whole engine's memory afresh, most of this check's time.
std::vector<float> playEvents(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc,
                              const metapatch_t& patch, const Events& events, double seconds, bool& finite)
{
    if (sharedInstance == nullptr)
        sharedInstance = instantiate(formats, desc, KINDS_RATE, KINDS_BLOCK);
    juce::AudioPluginInstance* plugin = sharedInstance.get();
    if (plugin == nullptr)
        return {};
    auto state = instrumentState(*plugin);
    metapatch_record_t record{};
    metapatch_init_empty(&record);
    record.image = patch;
    std::memcpy(record.name, "Kind check", 10);
    if (state == nullptr || !setInstrumentState(*plugin, [&] {
            state->deleteAllChildElementsWithTagName("CurrentPatch");
            state->addChildElement(metapatch_to_xml("CurrentPatch", &record).release());
            return *state;
        }()))
    {
        check(false, "the instrument's state could be replaced");
        return {};
    }
    plugin->releaseResources();
    plugin->prepareToPlay(KINDS_RATE, KINDS_BLOCK);
    return render(*plugin, int64_t(KINDS_RATE * seconds), [](int) { return KINDS_BLOCK; }, events, finite);
}

// Plays `patch` in a fresh instance: note `note` held from the start, 1 s at 48 kHz.
std::vector<float> play(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc,
                        const metapatch_t& patch, int note, bool& finite)
{
    return playEvents(formats, desc, patch, {{int64_t(KINDS_RATE / 10), juce::MidiMessage::noteOn(1, note, (juce::uint8)100)}},
                      1.0, finite);
}

void checkOscillators(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    size_t index = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_OSC_KIND_LAST; ++kind)
    {
        if (!built(METAPATCH_SECTION_OSC, kind) || !sweep::take(index++))
            continue;
        const metapatch_module_t& k = metapatch_osc_kinds[kind];
        const exception_t* e = exception_for(METAPATCH_SECTION_OSC, k.id);
        const bool pitched = e != nullptr ? e->pitched : reference::kind_is_pitched(k);
        const double tolerance = e != nullptr ? e->cents : 10.0;
        metapatch_t patch;
        reference::kind_demo_patch(METAPATCH_SECTION_OSC, kind, &patch);
        if (e != nullptr)
            setBytes(patch.bytes + METAPATCH_OSC_OFFSET, e->set);
        bool finite = true;
        auto out = play(formats, desc, patch, 69, finite);
        const std::string what = std::string("oscillator ") + k.id;
        const size_t from = frameAt(600.0, KINDS_RATE);
        const double level = rmsOf(out, from, out.size());
        if (e == nullptr || e->sounds)
            check(finite && level > 1e-3, what + " sounds (rms " + std::to_string(level) + ")");
        else
            check(finite, what + " stays finite");
        if (pitched)
        {
            // The plug-in seeds its random values from the clock, so a kind struck or blown by
            // noise sounds a little different in every play, and on an unlucky excitation the
            // period estimate can land on an octave. A kind plays in tune if one of three plays
            // reads A4: a kind out of tune misses in all three.
            double hz = 0.0;
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                if (attempt > 0)
                    out = play(formats, desc, patch, 69, finite);
                hz = rig::frequency_autocorrelation(std::span<const float>(out).subspan(from), 50.0, 2000.0,
                                                    KINDS_RATE);
                if (std::fabs(rig::cents(hz, 440.0)) <= tolerance)
                    break;
                std::printf("note: %s read %f Hz in play %d of 3\n", what.c_str(), hz, attempt + 1);
            }
            check(std::fabs(rig::cents(hz, 440.0)) <= tolerance,
                  what + " plays A4 at " + std::to_string(hz) + " Hz");
        }
    }
}

void checkEffects(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t dry;
    reference::kind_demo_patch(METAPATCH_SECTION_FX, 0, &dry);
    bool finite = true;
    const auto reference = play(formats, desc, dry, 57, finite);
    const size_t from = frameAt(600.0, KINDS_RATE);
    size_t index = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (!built(METAPATCH_SECTION_FX, kind) || !sweep::take(index++))
            continue;
        const metapatch_module_t& k = metapatch_fx_kinds[kind];
        const exception_t* e = exception_for(METAPATCH_SECTION_FX, k.id);
        metapatch_t patch;
        reference::kind_demo_patch(METAPATCH_SECTION_FX, kind, &patch);
        if (e != nullptr)
        {
            setBytes(patch.bytes + METAPATCH_FX_OFFSET, e->set);
            setBytes(patch.bytes, e->patch, int(sizeof patch.bytes));
        }
        finite = true;
        const auto out = play(formats, desc, patch, 57, finite);
        const std::string what = std::string("effect ") + k.id;
        double difference = 0.0;
        for (size_t i = from; i < std::min(out.size(), reference.size()); ++i)
            difference += double(out[i] - reference[i]) * double(out[i] - reference[i]);
        difference = std::sqrt(difference / double(out.size() - from));
        const double level = rmsOf(out, from, out.size());
        if (e == nullptr || e->sounds)
            check(finite && level > 1e-3, what + " sounds (rms " + std::to_string(level) + ")");
        else
            check(finite, what + " stays finite");
        check(difference > 0.01 * rmsOf(reference, from, reference.size()),
              what + " changes a sawtooth (difference rms " + std::to_string(difference) + ")");
    }
}

// ---- modulators ----------------------------------------------------------------------------------
//
// One patch per family of modulator kinds, each mapping the kinds to
// something audible (the patch expression, which every oscillator's level
// follows, or one oscillator's expression), played through the host and
// measured for what the kinds are meant to do.

constexpr double NOTE_ON_MS = 600.0; // after the start-up fade
constexpr int NOTE = 69;

Events noteFor(double onMs, double offMs)
{
    Events e = {{int64_t(onMs * KINDS_RATE / 1000.0), juce::MidiMessage::noteOn(1, NOTE, (juce::uint8)100)}};
    if (offMs > 0.0)
        e.push_back({int64_t(offMs * KINDS_RATE / 1000.0), juce::MidiMessage::noteOff(1, NOTE)});
    return e;
}

// A dry sawtooth at the played note (oscillator 1 into Main) and the modulator slots given.
metapatch_t modulatorPatch(std::initializer_list<std::initializer_list<uint8_t>> slots)
{
    metapatch_t patch;
    reference::kind_demo_patch(METAPATCH_SECTION_OSC, 37, &patch);
    patch.bytes[37] = 0; // no reverb send and the voice's reverb bypassed: levels end with their cause
    patch.bytes[64] = 1;
    int i = 0;
    for (const auto& bytes : slots)
        reference::set_slot(patch.bytes + METAPATCH_MOD_OFFSET + size_t(i++) * METAPATCH_MOD_BYTES, bytes);
    return patch;
}

// Mapping k: value source `source` fully onto destination `destination` of `module`, unshaped.
void mapFully(metapatch_t& patch, int k, uint8_t source, uint8_t module, uint8_t destination)
{
    reference::set_slot(patch.bytes + METAPATCH_MAPPING_OFFSET + size_t(k) * METAPATCH_MAPPING_BYTES,
                        {source, module, destination, 127, 0, 127, 64, 0, 127, 0, 0});
}

constexpr uint8_t MOD1 = 12;             // value source of modulator slot 1 (slot k: 11 + k)
constexpr uint8_t PATCH_MODULE = 0;      // its destination 0 is the patch expression
constexpr uint8_t OSC_MODULE = 8;        // oscillator n is module 7 + n; destination 0 its expression
constexpr uint8_t NOTE_PLAYED = 3;       // trigger source
constexpr uint8_t TRIGGER_CHANNEL_1 = 20;
constexpr uint8_t GATE1 = 7;

// RMS of the output in consecutive windows of `windowMs` from `fromMs` to `toMs`.
std::vector<double> levels(const std::vector<float>& out, double fromMs, double toMs, double windowMs)
{
    std::vector<double> l;
    for (double t = fromMs; t + windowMs <= toMs; t += windowMs)
        l.push_back(rmsOf(out, frameAt(t, KINDS_RATE), frameAt(t + windowMs, KINDS_RATE)));
    return l;
}

double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// Physics: a ball thrown at the note bounces; each impact retriggers a short
// envelope on the patch expression, so the note sounds a hit at every impact,
// the hits coming closer by the ball's restitution.
void checkBouncingBall(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    // Ball: time step 0.042, restitution 0.869, thrown by "Note played" from
    // the top, impacts to trigger channel 1. Envelope: no gate, retriggered by
    // channel 1, a 7 ms decay to 0.
    metapatch_t patch = modulatorPatch({{21, 100, 100, NOTE_PLAYED, 127, 0, 1},
                                        {6, 0, TRIGGER_CHANNEL_1, 64, 0, 10, 0, 0, 0, 0, 1, 0}});
    mapFully(patch, 0, MOD1 + 1, PATCH_MODULE, 0);
    bool finite = true;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, 0.0), 2.0, finite);
    const auto l = levels(out, NOTE_ON_MS, 1900.0, 1.0);
    const double top = maxOf(l);
    std::vector<double> hits; // ms after the note of each level peak
    for (size_t i = 1; i + 1 < l.size(); ++i)
        if (l[i] > 0.3 * top && l[i] >= l[i - 1] && l[i] > l[i + 1] && (hits.empty() || double(i) - hits.back() > 8.0))
            hits.push_back(double(i));
    check(finite && hits.size() >= 6, "bouncing ball: " + std::to_string(hits.size()) + " hits retrigger the envelope");
    if (hits.size() < 6)
        return;
    check(std::fabs(hits[0] - 34.0) < 6.0, "bouncing ball: first impact " + std::to_string(hits[0]) +
                                               " ms after the throw (a fall of 34 blocks)");
    // Each flight lasts the restitution times the one before (in whole blocks):
    // over four flights the ratio is taken to the fourth root.
    const double ratio = std::pow((hits[5] - hits[4]) / (hits[1] - hits[0]), 0.25);
    check(hits.size() >= 6 && std::fabs(ratio - 0.869) < 0.02,
          "bouncing ball: each flight is the restitution 0.869 of the one before (" + std::to_string(ratio) + ")");
}

// Audio followers: an envelope follower on the Main bus, where the sawtooth
// plays under a gated envelope, drives the level of a sine two octaves up on
// the Aux bus: the sine appears with the note and fades after it.
void checkEnvelopeFollower(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{5, 0, 0, 127, 0},             // envelope on the controller gate
                                        {11, 3, 0, 20, 0, 127}});      // follower of the Main bus, fall 63 ms
    uint8_t* b = patch.bytes;
    reference::set_slot(b + METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES, {34, 1, 88, 64}); // sine at +24 semitones
    b[33] = 0;                               // the sine is not on the Main bus
    b[48] = 0, b[49] = 127;                  // Aux bus: only the sine
    b[52] = 127, b[54] = 64;                 // Aux level and pan
    mapFully(patch, 0, MOD1, OSC_MODULE, 0);     // envelope -> sawtooth level
    mapFully(patch, 1, MOD1 + 1, OSC_MODULE + 1, 0); // follower -> sine level
    bool finite = true;
    const double off = NOTE_ON_MS + 500.0;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, off), 2.0, finite);
    auto sine = [&](double from, double to) {
        return toneAmplitude(out, frameAt(from, KINDS_RATE), frameAt(to, KINDS_RATE), 1760.0, KINDS_RATE);
    };
    auto saw = [&](double from, double to) {
        return toneAmplitude(out, frameAt(from, KINDS_RATE), frameAt(to, KINDS_RATE), 440.0, KINDS_RATE);
    };
    const double before = sine(300.0, 580.0), during = sine(NOTE_ON_MS + 100.0, off - 20.0),
                 after = sine(off + 350.0, off + 600.0);
    check(finite && during > 0.01 && saw(NOTE_ON_MS + 100.0, off - 20.0) > 0.01,
          "envelope follower: the sine sounds while the sawtooth plays (" + std::to_string(during) + ")");
    check(before < 0.02 * during && after < 0.02 * during,
          "envelope follower: the sine is silent before the note and after its release (" + std::to_string(before) +
              ", " + std::to_string(after) + ")");
}

// Shape: the note's on/off gate through a linear smoother rising over 250 ms
// and falling at once: the level swells in after the note-on.
void checkSmooth(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{5, 0, 0, 127, 0}, {18, MOD1, 64, 0, 1, 0, 0}});
    mapFully(patch, 0, MOD1 + 1, PATCH_MODULE, 0);
    bool finite = true;
    const double off = NOTE_ON_MS + 600.0;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, off), 1.6, finite);
    // The gain follows the expression squared: a quarter of the way up in time
    // is a sixteenth of the full level.
    const double l1 = rmsOf(out, frameAt(NOTE_ON_MS + 55.0, KINDS_RATE), frameAt(NOTE_ON_MS + 65.0, KINDS_RATE));
    const double l2 = rmsOf(out, frameAt(NOTE_ON_MS + 120.0, KINDS_RATE), frameAt(NOTE_ON_MS + 130.0, KINDS_RATE));
    const double full = rmsOf(out, frameAt(NOTE_ON_MS + 350.0, KINDS_RATE), frameAt(off, KINDS_RATE));
    const double gone = rmsOf(out, frameAt(off + 30.0, KINDS_RATE), frameAt(off + 100.0, KINDS_RATE));
    check(finite && full > 0.01 && l1 < 0.15 * full && l2 > 2.0 * l1 && l2 < 0.4 * full,
          "smooth: the level swells over the rise time (" + std::to_string(l1 / full) + ", " +
              std::to_string(l2 / full) + " of full at 60 and 125 ms)");
    check(gone < 0.01 * full, "smooth: with fall time 0 the level drops with the gate");
}

// Chaos: an LFO restarted by the note fires a trigger at every cycle (100 ms);
// the logistic map, reset by the note, advances on it and sets the patch
// expression, which holds between advances and follows the map's orbit.
void checkLogisticMap(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{2, 83, NOTE_PLAYED, 0, 64, 64, 0, 1},
                                        {24, NOTE_PLAYED, 120, TRIGGER_CHANNEL_1, 0}});
    mapFully(patch, 0, MOD1 + 1, PATCH_MODULE, 0);
    bool finite = true;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, 0.0), 1.8, finite);
    // The LFO's period: rate byte 83 is 1/15 x 2250^(165/256) Hz.
    const double period = 1000.0 / (std::pow(2250.0, 165.0 / 256.0) / 15.0);
    const double r = 3.8284299 + (3.9999001 - 3.8284299) * 0.5; // parameter 120: between entries 7 and 8
    double x = 0.5, first = 0.0;
    bool follows = finite;
    std::string seen;
    for (int n = 0; n < 6; ++n)
    {
        x = r * x * (1.0 - x);
        // The gain follows the expression squared (the level's square root is x
        // up to a factor), reaching a new step within a few ms.
        const double from = NOTE_ON_MS + double(n) * period + 30.0;
        const double level = std::sqrt(rmsOf(out, frameAt(from, KINDS_RATE), frameAt(from + period - 40.0, KINDS_RATE)));
        if (n == 0)
            first = level / x;
        else
            follows &= std::fabs(level / x / first - 1.0) < 0.1;
        seen += " " + std::to_string(level / first);
    }
    check(follows, "logistic map: one step of the orbit per LFO cycle, held between (levels" + seen + ")");
}

// Logic: a gate combinator copies the note's gate to GATE1, a gate delay
// delays it by 250 blocks, and an envelope on GATE1 sets the patch
// expression: the note starts 250 ms late and ends 250 ms after its release.
void checkGateDelay(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{29, 1, 0, 1}, {32, 1, 32}, {6, GATE1, 0, 64, 0, 0, 127, 0, 0, 0, 1, 0}});
    mapFully(patch, 0, MOD1 + 2, PATCH_MODULE, 0);
    bool finite = true;
    const double off = NOTE_ON_MS + 500.0;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, off), 2.0, finite);
    const double early = rmsOf(out, frameAt(NOTE_ON_MS, KINDS_RATE), frameAt(NOTE_ON_MS + 240.0, KINDS_RATE));
    const double on = rmsOf(out, frameAt(NOTE_ON_MS + 270.0, KINDS_RATE), frameAt(off + 240.0, KINDS_RATE));
    const double late = rmsOf(out, frameAt(off + 270.0, KINDS_RATE), frameAt(off + 500.0, KINDS_RATE));
    check(finite && on > 0.01 && early < 0.01 * on && late < 0.01 * on,
          "gate delay: the combined gate sounds 250 ms late and ends 250 ms after the release (" +
              std::to_string(early) + ", " + std::to_string(on) + ", " + std::to_string(late) + ")");
}

// React: a comparator with hysteresis on a triangle LFO (thresholds 0.75 and
// 0.25) drives GATE1, which gates an envelope on the patch expression: the
// note sounds a quarter of every LFO cycle.
void checkCompare(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{2, 56, NOTE_PLAYED, 1, 64, 64, 0, 0},
                                        {41, MOD1, 96, 32, 1, 0, 0, 0},
                                        {6, GATE1, 0, 64, 0, 0, 127, 0, 0, 0, 1, 0}});
    mapFully(patch, 0, MOD1 + 2, PATCH_MODULE, 0);
    bool finite = true;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, 0.0), 2.8, finite);
    const auto l = levels(out, NOTE_ON_MS, 2700.0, 10.0);
    const double top = maxOf(l);
    // Rate byte 56: 1/15 x 2250^(111/256) Hz.
    const double period = 1000.0 / (std::pow(2250.0, 111.0 / 256.0) / 15.0);
    std::vector<double> lengths; // of the open gate, in ms
    double run = 0.0;
    for (double v : l)
    {
        if (v > 0.5 * top)
            run += 10.0;
        else if (run > 0.0)
        {
            lengths.push_back(run);
            run = 0.0;
        }
    }
    bool quarter = finite && lengths.size() >= 3;
    std::string seen;
    for (double length : lengths)
    {
        quarter &= std::fabs(length - period / 4.0) < 15.0;
        seen += " " + std::to_string(int(length));
    }
    check(quarter, "compare: the gate is open a quarter of each " + std::to_string(int(period)) + " ms cycle (" + seen +
                       " ms)");
}

// Constrain: a sine LFO clamped into 0.504..1 on the patch expression: the
// level swings between (0.504)^2 of full and full, and rests at the floor for
// two thirds of each cycle.
void checkClamp(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    metapatch_t patch = modulatorPatch({{2, 56, NOTE_PLAYED, 0, 64, 64, 0, 0}, {42, MOD1, 64, 127}});
    mapFully(patch, 0, MOD1 + 1, PATCH_MODULE, 0);
    bool finite = true;
    const auto out = playEvents(formats, desc, patch, noteFor(NOTE_ON_MS, 0.0), 2.8, finite);
    auto l = levels(out, NOTE_ON_MS + 50.0, 2650.0, 10.0);
    std::sort(l.begin(), l.end());
    const double bottom = l[l.size() / 10], top = l[l.size() - 1 - l.size() / 50];
    const double floor = 0.50390625 * 0.50390625;
    const double share = double(std::upper_bound(l.begin(), l.end(), bottom * 1.1) - l.begin()) / double(l.size());
    check(finite && std::fabs(bottom / top - floor) < 0.03,
          "clamp: the level's floor is the clamped minimum squared (" + std::to_string(bottom / top) + ")");
    check(std::fabs(share - 0.668) < 0.08, "clamp: the level rests at its floor " + std::to_string(share) +
                                                " of the time (the sine below 0.504)");
}

void checkModulators(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    checkEnvelopeFollower(formats, desc);
    checkSmooth(formats, desc);
    checkBouncingBall(formats, desc);
    checkLogisticMap(formats, desc);
    checkGateDelay(formats, desc);
    checkCompare(formats, desc);
    checkClamp(formats, desc);
}

} // namespace

void runKindChecks(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, bundle.getFullPathName());
    check(types.size() == 1, "one plug-in class in the bundle");
    if (types.isEmpty())
        return;
    checkOscillators(formats, *types[0]);
    checkEffects(formats, *types[0]);
    checkModulators(formats, *types[0]);
    sharedInstance.reset();
}

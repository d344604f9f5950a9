// Every oscillator and effect kind the factories build, played through the
// plug-in as a host plays it: a patch with the kind is restored into a fresh
// instance through the host state, a note is held, and what comes out is
// measured. A pitched oscillator must play A4 at 440 Hz; an unpitched one
// must sound; an effect on a sawtooth must sound and change the signal.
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

#include <cstring>
#include <sstream>
#include <string>

namespace
{
using host_checks::check;
using namespace host_render;

// Every kind renders at 48 kHz in 256-frame blocks.
constexpr double RATE = 48000.0;
constexpr int BLOCK = 256;

// Kinds that cannot be held to the default expectations, and why.
struct exception_t
{
    // Together with id, forms the key that exception_for matches, so the same id may carry
    // different expectations in each section.
    uint8_t section;
    const char* id;
    bool pitched;        // oscillators: the played note must come out as A4
    double cents;        // oscillators: tolerance of the pitch
    const char* set;     // slot bytes to set over the defaults, e.g. "4=127 9=0"
    bool sounds;         // the output must not be silent
    const char* why;
    // Defaults to empty, which makes setBytes a no-op; only checkEffects applies this list, and it
    // applies it from patch byte 0 rather than from a slot.
    const char* patch = ""; // patch bytes to set, by offset in the patch, e.g. a mapping "608=45 609=11"
};

// An entry with sounds false, such as noise_gate, only has to stay finite, but an effect must
// still change the signal.
const exception_t exceptions[] = {
    {METAPATCH_SECTION_OSC, "corroboree", false, 0.0, "", true,
     "pitched noise: its filters ring a little below the note at low levels and up to 1.5 times higher at full "
     "level, so the note has no exact frequency in the output"},
    {METAPATCH_SECTION_OSC, "tonewheel_organ", true, 10.0, "8=127", true,
     "the default registration pulls the 16', an octave below the note: the slot's own drawbars (8' and 2') play"},
    {METAPATCH_SECTION_OSC, "sine", true, 1.0, "", true, "a pure tone is held tighter"},
    {METAPATCH_SECTION_OSC, "quorin_sub", true, 10.0, "5=64", true,
     "its default mixes in a sub-oscillator two octaves down, which is then the pitch; at the centre the main "
     "oscillator plays alone"},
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
    {METAPATCH_SECTION_FX, "fm_operator", false, 0.0, "", true,
     "with nothing mapped to its level the operator follows the patch expression, 0 in a patch that maps "
     "nothing to it: mapping 1 sends the constant source in full to the level of effect slot 1",
     "608=45 609=11 610=0 611=127 612=0 613=127 614=64 615=0 616=127"},
    {METAPATCH_SECTION_FX, "bitcrusher", false, 0.0, "3=110 4=40", true,
     "at its default 8.5 bits the error on the quiet test note is about 50 dB down; 3 bits and a "
     "hold of 15 samples make the crushing plain"},
};

// Linear search by section and id; the first match wins, and nullptr means the kind keeps the
// default expectations.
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
    // Whitespace separates the pairs, each written as index=value; for example "3=110 4=40" sets
    // bytes[3] to 110 and bytes[4] to 40.
    std::istringstream in(list);
    for (std::string pair; in >> pair;)
    {
        const size_t eq = pair.find('=');
        const int index = std::stoi(pair.substr(0, eq)), value = std::stoi(pair.substr(eq + 1));
        // Pairs with index 0, with an index at or beyond size, or with a value outside 0..255 are
        // dropped without notice. For a whole-patch list size is the patch length, so offsets such
        // as 608 pass.
        if (index > 0 && index < size && value >= 0 && value < 256)
            bytes[index] = uint8_t(value);
    }
}

// Reports whether this build's factory makes the kind, by creating one instance and destroying it;
// kinds that come back null are skipped, not failed.
bool built(uint8_t section, uint8_t kind)
{
    // Both buffers are static and shared by every call; storage is aligned to 64 bytes and work is
    // allocated once for the whole process.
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

// Plays `patch` in a fresh instance: note `note` held from the start, 1 s at 48 kHz.
std::vector<float> play(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc,
                        const metapatch_t& patch, int note, bool& finite)
{
    // Each play gets a fresh instance, so nothing carries over from the previous kind.
    auto plugin = instantiate(formats, desc, RATE, BLOCK);
    if (plugin == nullptr)
        return {};
    // Fetches the instrument's state tree, replaces its CurrentPatch children with the record as
    // XML, and hands the tree back.
    auto state = instrumentState(*plugin);
    metapatch_record_t record{};
    metapatch_init_empty(&record);
    record.image = patch;
    // Copies exactly the ten characters of "Kind check", without a terminator.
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
    // Renders 48000 frames (1 s) in 256-frame blocks, with the note on at frame 4800 (100 ms) and
    // never released.
    return render(*plugin, int64_t(RATE), [](int) { return BLOCK; },
                  {{int64_t(RATE / 10), juce::MidiMessage::noteOn(1, note, (juce::uint8)100)}}, finite);
}

void checkOscillators(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    // Kind 0 is skipped; the loop covers 1 through the last kind.
    for (uint8_t kind = 1; kind <= SYNTH_DSP_OSC_KIND_LAST; ++kind)
    {
        if (!built(METAPATCH_SECTION_OSC, kind))
            continue;
        const metapatch_module_t& k = metapatch_osc_kinds[kind];
        const exception_t* e = exception_for(METAPATCH_SECTION_OSC, k.id);
        // An exception overrides both the pitched flag and the tolerance; otherwise the default is
        // 10 cents.
        const bool pitched = e != nullptr ? e->pitched : reference::kind_is_pitched(k);
        const double tolerance = e != nullptr ? e->cents : 10.0;
        metapatch_t patch;
        reference::kind_demo_patch(METAPATCH_SECTION_OSC, kind, &patch);
        if (e != nullptr)
            setBytes(patch.bytes + METAPATCH_OSC_OFFSET, e->set);
        bool finite = true;
        const auto out = play(formats, desc, patch, 69, finite);
        const std::string what = std::string("oscillator ") + k.id;
        // Measurement starts at 600 ms, 500 ms after the note-on, which leaves out the attack.
        const size_t from = frameAt(600.0, RATE);
        const double level = rmsOf(out, from, out.size());
        // An rms above 1e-3 (-60 dB) counts as sounding.
        if (e == nullptr || e->sounds)
            check(finite && level > 1e-3, what + " sounds (rms " + std::to_string(level) + ")");
        else
            check(finite, what + " stays finite");
        if (pitched)
        {
            // Searches 50 to 2000 Hz over the frames from 600 ms to the end.
            const double hz = rig::frequency_autocorrelation(
                std::span<const float>(out).subspan(from), 50.0, 2000.0, RATE);
            // Compared in cents from 440 Hz; a 10-cent tolerance accepts roughly 437.5 to 442.6
            // Hz, and sine's 1 cent accepts about 439.7 to 440.3 Hz.
            check(std::fabs(rig::cents(hz, 440.0)) <= tolerance,
                  what + " plays A4 at " + std::to_string(hz) + " Hz");
        }
    }
}

void checkEffects(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    // The reference is kind 0 in the effect slot, played at note 57 (A3); every effect's output is
    // compared against it sample by sample.
    metapatch_t dry;
    reference::kind_demo_patch(METAPATCH_SECTION_FX, 0, &dry);
    bool finite = true;
    const auto reference = play(formats, desc, dry, 57, finite);
    const size_t from = frameAt(600.0, RATE);
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (!built(METAPATCH_SECTION_FX, kind))
            continue;
        const metapatch_module_t& k = metapatch_fx_kinds[kind];
        const exception_t* e = exception_for(METAPATCH_SECTION_FX, k.id);
        metapatch_t patch;
        reference::kind_demo_patch(METAPATCH_SECTION_FX, kind, &patch);
        if (e != nullptr)
        {
            setBytes(patch.bytes + METAPATCH_FX_OFFSET, e->set);
            // Offsets in this list count from the start of the patch, so size is the whole patch.
            setBytes(patch.bytes, e->patch, int(sizeof patch.bytes));
        }
        // Reset for each kind, so each kind's finiteness is judged on its own render.
        finite = true;
        const auto out = play(formats, desc, patch, 57, finite);
        const std::string what = std::string("effect ") + k.id;
        double difference = 0.0;
        // Sums squared sample differences over the overlapping frames from 600 ms on.
        for (size_t i = from; i < std::min(out.size(), reference.size()); ++i)
            difference += double(out[i] - reference[i]) * double(out[i] - reference[i]);
        // Divides by the number of frames after 600 ms in out and takes the square root, which
        // gives an rms difference.
        difference = std::sqrt(difference / double(out.size() - from));
        const double level = rmsOf(out, from, out.size());
        if (e == nullptr || e->sounds)
            check(finite && level > 1e-3, what + " sounds (rms " + std::to_string(level) + ")");
        else
            check(finite, what + " stays finite");
        // The difference must exceed 1% of the reference's rms; for example, a reference rms of
        // 0.2 needs a difference above 0.002.
        check(difference > 0.01 * rmsOf(reference, from, reference.size()),
              what + " changes a sawtooth (difference rms " + std::to_string(difference) + ")");
    }
}

} // namespace

// Entry point from main for --kinds. Scans the bundle once and reuses its single description for
// every kind.
void runKindChecks(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, bundle.getFullPathName());
    check(types.size() == 1, "one plug-in class in the bundle");
    if (types.isEmpty())
        return;
    // Oscillators run first, then effects, and each kind builds its own instance inside play.
    checkOscillators(formats, *types[0]);
    checkEffects(formats, *types[0]);
}

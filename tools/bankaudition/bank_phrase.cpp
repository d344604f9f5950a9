/*
 * Renders audition segments of bank entries through an OrvaneProcessor and measures them. Each
 * render (hold, play, chord, hold_each) makes a local player, loads the entry's patch with start
 * or start_faded, drives processBlock in BLOCK-sized buffers that it appends to a segment_t's two
 * channels, and ends with releaseResources. start writes the patch into the processor's state
 * under its state guard, prepares the processor, then reseeds the shared random table. The segment
 * measures turn their spans in seconds into sample indices through span(). read_index supplies the
 * entries, and fft stands apart.
 */
#include "bank_phrase.h"

#include "engine/dsp/shared_random.h"
#include "processor/OrvaneProcessor.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace bank_phrase
{

std::vector<entry_t> read_index(const std::string& path)
{
    std::vector<entry_t> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        entry_t e;
        // A blank or malformed line, one without a leading number and category word, is skipped
        // and the read goes on.
        if (!(words >> e.number >> e.category))
            continue;
        // The rest of the line, spaces included, is the name; getline keeps the separating space,
        // hence the erase: "12 pads Warm Pad" gives 12, "pads", "Warm Pad".
        std::getline(words, e.name);
        if (!e.name.empty() && e.name[0] == ' ')
            e.name.erase(0, 1);
        entries.push_back(e);
    }
    return entries;
}

bool is_sequence(const entry_t& entry) { return entry.category == "sequences"; }

// A case-sensitive substring match: "Big Drone" counts, "big drone" does not.
bool is_drone(const entry_t& entry) { return entry.name.find("Drone") != std::string::npos; }

double segment_t::peak() const
{
    double p = 0.0;
    for (const auto* channel : {&left, &right})
        for (float x : *channel)
            p = std::max(p, double(std::fabs(x)));
    return p;
}

bool segment_t::finite() const
{
    for (const auto* channel : {&left, &right})
        for (float x : *channel)
            if (!std::isfinite(x))
                return false;
    return true;
}

double segment_t::silent_after() const
{
    size_t last = 0; // one past the last non-zero sample
    // Each channel is scanned backward only down to the largest end found so far, so `last` ends
    // one past the last non-zero sample of either channel.
    for (const auto* channel : {&left, &right})
        for (size_t i = channel->size(); i > last; --i)
            if ((*channel)[i - 1] != 0.0f)
            {
                last = i;
                break;
            }
    // A non-zero final sample means the segment ended sounding; an all-zero segment gives 0
    // seconds, and a last non-zero sample at index 23999 gives 24000 / 48000 = 0.5 s.
    if (last == left.size() && last > 0)
        return -1.0;
    return double(last) / RATE;
}

namespace
{

struct span_t
{
    size_t begin, end;
};

// Seconds become sample indices by truncation: negative times count as 0 and both ends are clamped
// to the segment, with the end never before the begin. For example, from 0.5 to 0.25 on 48000
// samples gives the empty span [24000, 24000).
span_t span(const segment_t& s, double from, double to)
{
    const size_t size = s.left.size();
    const size_t begin = std::min(size, size_t(std::max(0.0, from) * RATE));
    return {begin, std::clamp(size_t(std::max(0.0, to) * RATE), begin, size)};
}

} // namespace

double segment_t::dc_ratio(double from, double to) const
{
    const span_t at = span(*this, from, to);
    double ratio = 0.0;
    for (const auto* channel : {&left, &right})
    {
        double sum = 0.0, squares = 0.0;
        for (size_t i = at.begin; i < at.end; ++i)
        {
            sum += (*channel)[i];
            squares += double((*channel)[i]) * (*channel)[i];
        }
        // |sum| / sqrt(squares * n) equals |mean| / RMS, because mean = sum / n and RMS =
        // sqrt(squares / n). A constant signal gives 1. A silent channel or an empty span leaves
        // that channel out.
        if (squares > 0.0)
            ratio = std::max(ratio, std::fabs(sum) / std::sqrt(squares * double(at.end - at.begin)));
    }
    return ratio;
}

double segment_t::width(double from, double to) const
{
    const span_t at = span(*this, from, to);
    double mid = 0.0, side = 0.0;
    for (size_t i = at.begin; i < at.end; ++i)
    {
        const double m = 0.5 * (double(left[i]) + right[i]), d = 0.5 * (double(left[i]) - right[i]);
        mid += m * m;
        side += d * d;
    }
    // Both sums cover the same samples, so 10·log10 of their energy ratio is the RMS ratio in dB:
    // side energy a tenth of mid's gives -10. A zero side, from identical channels or an empty
    // span, gives -400; a side with no mid, as from opposite channels, gives +400.
    if (side == 0.0)
        return -400.0;
    return mid > 0.0 ? 10.0 * std::log10(side / mid) : 400.0;
}

segment_t::balance_t segment_t::balance(double from, double to) const
{
    const span_t at = span(*this, from, to);
    const size_t window = size_t(0.02 * RATE);
    std::vector<std::pair<double, double>> energies; // left, right per window
    double loudest = 0.0;
    // Only whole 960-sample windows are measured. A trailing partial window is dropped, and a span
    // shorter than one window leaves both bounds at their default 0.
    for (size_t w = at.begin; w + window <= at.end; w += window)
    {
        double l = 0.0, r = 0.0;
        for (size_t i = w; i < w + window; ++i)
        {
            l += double(left[i]) * left[i];
            r += double(right[i]) * right[i];
        }
        energies.emplace_back(l, r);
        loudest = std::max(loudest, l + r);
    }
    balance_t b;
    for (const auto& [l, r] : energies)
        if (l + r > 0.0 && l + r >= loudest * 1e-4)
        {
            const double x = (l - r) / (l + r);
            b.lowest = std::min(b.lowest, x);
            b.highest = std::max(b.highest, x);
        }
    return b;
}

namespace
{

// One processor is kept across several renders, with a two-channel buffer of BLOCK frames that is
// cleared before each processBlock call.
struct player
{
    std::unique_ptr<OrvaneProcessor> processor;
    juce::AudioBuffer<float> buffer{2, BLOCK};

    // Renders `seconds`, or less when `stop_when_silent`: then it ends once the
    // segment has been exactly silent for half a second.
    void render(segment_t& out, double seconds, const std::vector<juce::MidiMessage>& first = {},
                bool stop_when_silent = false)
    {
        // Durations round to the nearest whole block: 1.5 s at 48000 Hz and 480 frames gives 150
        // blocks, and half a second gives 50.
        const int blocks = int(seconds * RATE / BLOCK + 0.5);
        const int silent_blocks_to_stop = int(0.5 * RATE / BLOCK + 0.5);
        int silent_blocks = 0;
        // The loop stops early only with stop_when_silent, after 50 consecutive all-zero blocks;
        // any sounding block resets the count.
        for (int b = 0; b < blocks && (!stop_when_silent || silent_blocks < silent_blocks_to_stop); ++b)
        {
            juce::MidiBuffer midi;
            // Every given message goes at sample 0 of the first block, in the order given.
            if (b == 0)
                for (const juce::MidiMessage& m : first)
                    midi.addEvent(m, 0);
            buffer.clear();
            processor->processBlock(buffer, midi);
            out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + BLOCK);
            out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + BLOCK);
            const bool silent = buffer.getMagnitude(0, BLOCK) == 0.0f; // of both channels
            silent_blocks = silent ? silent_blocks + 1 : 0;
        }
    }

    // Note-ons open the hold and note-offs open the tail; the hold always runs its full length,
    // and only the tail may end early on silence.
    void play_notes(segment_t& out, const std::vector<int>& notes, double hold, double tail, int velocity = 127)
    {
        std::vector<juce::MidiMessage> on, off;
        for (int n : notes)
        {
            on.push_back(juce::MidiMessage::noteOn(1, n, juce::uint8(velocity)));
            off.push_back(juce::MidiMessage::noteOff(1, n));
        }
        render(out, hold, on);
        render(out, tail, off, true);
    }
};

// The processor (made on first use) with the entry as its current patch,
// prepared as a host prepares it: every voice starts anew.
void start(player& p, const entry_t& entry)
{
    // The processor is made once per player and then restarted, not remade, by later calls.
    if (p.processor == nullptr)
        p.processor = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
    {
        OrvaneStateGuard::Scoped hold(p.processor->getStateGuard());
        OrvaneStateBlock& s = p.processor->getState();
        // Entry numbers are clamped to 1..ORVANE_BANK_SIZE and made 0-based: entry 1 loads
        // bank[0], and so does 0 or any negative number.
        const uint64_t index = uint64_t(std::clamp(entry.number, 1, int(ORVANE_BANK_SIZE)) - 1);
        s.currentPatch = s.bank[index];
        s.bankIndex = index;
    }
    p.processor->prepareToPlay(RATE, BLOCK);
    // Noise, random modulators and self-excited models draw from the shared
    // random table: a fixed start per patch makes every audition the same.
    synth_dsp_seed_shared_random(0x5EED0000u + uint64_t(entry.number));
}

// start(), then the processor's start-up fade.
void start_faded(player& p, const entry_t& entry)
{
    start(p, entry);
    segment_t fade;
    // Half a second is rendered and thrown away, so the caller's segment starts after the fade.
    p.render(fade, 0.5);
}

} // namespace

segment_t hold(const entry_t& entry, int note, double seconds, const std::vector<std::pair<int, int>>& controllers,
               double release_at)
{
    player p;
    start_faded(p, entry);
    std::vector<juce::MidiMessage> on;
    for (const auto& [number, value] : controllers)
        on.push_back(juce::MidiMessage::controllerEvent(1, number, value));
    on.push_back(juce::MidiMessage::noteOn(1, note, juce::uint8(127)));
    segment_t out;
    // A negative release_at, or one at or past the end, holds the note throughout. Otherwise 2 s
    // with a release at 0.5 renders 50 blocks held, then 150 after a note-off at the start of the
    // next block.
    if (release_at < 0.0 || release_at >= seconds)
        p.render(out, seconds, on);
    else
    {
        p.render(out, release_at, on);
        p.render(out, seconds - release_at, {juce::MidiMessage::noteOff(1, note)});
    }
    // hold, play, chord and hold_each each end this way before returning their segments.
    p.processor->releaseResources();
    return out;
}

void fft(std::vector<std::complex<float>>& a)
{
    const size_t n = a.size();
    // Bit-reversal permutation: j runs through the bit-reversed indices, and the i < j test swaps
    // each pair once. An empty or one-element vector passes through unchanged.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Iterative butterflies over sizes 2, 4, ... n, with the twiddle stepped by e^(-2πi/len); the
    // result is the unscaled forward transform.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const float angle = -2.0f * float(M_PI) / float(len);
        const std::complex<float> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<float> w(1.0f, 0.0f);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const std::complex<float> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

phrase_t play(const entry_t& entry, bool full_chord, double tail_seconds)
{
    player p;
    // start without the fade, so `before` holds the processor's start-up fade, as a freshly opened
    // plug-in plays it.
    start(p, entry);
    phrase_t phrase;
    phrase.hold_seconds = is_sequence(entry) ? 8.0 : 1.5; // four bars at 120 BPM
    p.render(phrase.before, 1.0);
    p.play_notes(phrase.note, {60}, phrase.hold_seconds, tail_seconds);
    // The chord follows the note's tail on the same processor, with no new start, so anything the
    // note left running carries into it.
    p.play_notes(phrase.chord, {48, 55, 60, 64}, phrase.hold_seconds, tail_seconds);
    if (full_chord)
    {
        // From a fresh start again, so that the chord's peak depends on nothing
        // before it (oscillators that run freely would otherwise meet it at
        // phases set by how long the tails took).
        start_faded(p, entry);
        p.play_notes(phrase.full_chord, OPEN_VOICING, FULL_CHORD_HOLD, tail_seconds, FULL_CHORD_VELOCITY);
    }
    p.processor->releaseResources();
    return phrase;
}

segment_t chord(const entry_t& entry, const std::vector<int>& notes, int velocity, double hold, double tail_seconds)
{
    player p;
    start_faded(p, entry);
    segment_t out;
    p.play_notes(out, notes, hold, tail_seconds, velocity);
    p.processor->releaseResources();
    return out;
}

std::vector<segment_t> hold_each(const entry_t& entry, const std::vector<int>& notes, double seconds)
{
    player p;
    std::vector<segment_t> out(notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Each note gets its own fresh start and the same seed for the entry, so no note hears
        // what the one before it left.
        start_faded(p, entry);
        p.render(out[i], seconds, {juce::MidiMessage::noteOn(1, notes[i], juce::uint8(127))});
    }
    p.processor->releaseResources();
    return out;
}

} // namespace bank_phrase

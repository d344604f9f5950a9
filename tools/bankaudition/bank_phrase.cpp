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
        if (!(words >> e.number >> e.category))
            continue;
        std::getline(words, e.name);
        if (!e.name.empty() && e.name[0] == ' ')
            e.name.erase(0, 1);
        entries.push_back(e);
    }
    return entries;
}

bool is_sequence(const entry_t& entry) { return entry.category == "sequences"; }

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
    for (const auto* channel : {&left, &right})
        for (size_t i = channel->size(); i > last; --i)
            if ((*channel)[i - 1] != 0.0f)
            {
                last = i;
                break;
            }
    if (last == left.size() && last > 0)
        return -1.0;
    return double(last) / RATE;
}

namespace
{

struct player
{
    std::unique_ptr<OrvaneProcessor> processor;
    juce::AudioBuffer<float> buffer{2, BLOCK};

    void render(segment_t& out, double seconds, const std::vector<juce::MidiMessage>& first = {})
    {
        const int blocks = int(seconds * RATE / BLOCK + 0.5);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (const juce::MidiMessage& m : first)
                    midi.addEvent(m, 0);
            buffer.clear();
            processor->processBlock(buffer, midi);
            out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + BLOCK);
            out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + BLOCK);
        }
    }

    void play_notes(segment_t& out, const std::vector<int>& notes, double hold, double tail)
    {
        std::vector<juce::MidiMessage> on, off;
        for (int n : notes)
        {
            on.push_back(juce::MidiMessage::noteOn(1, n, juce::uint8(127)));
            off.push_back(juce::MidiMessage::noteOff(1, n));
        }
        render(out, hold, on);
        render(out, tail, off);
    }
};

} // namespace

phrase_t play(const entry_t& entry, double tail_seconds)
{
    player p;
    p.processor = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
    {
        OrvaneStateGuard::Scoped hold(p.processor->getStateGuard());
        OrvaneStateBlock& s = p.processor->getState();
        const uint64_t index = uint64_t(std::clamp(entry.number, 1, int(ORVANE_BANK_SIZE)) - 1);
        s.currentPatch = s.bank[index];
        s.bankIndex = index;
    }
    p.processor->prepareToPlay(RATE, BLOCK);
    // Noise, random modulators and self-excited models draw from the shared
    // random table: a fixed start per patch makes every audition the same.
    synth_dsp_seed_shared_random(0x5EED0000u + uint64_t(entry.number));

    phrase_t phrase;
    phrase.hold_seconds = is_sequence(entry) ? 8.0 : 1.5; // four bars at 120 BPM
    p.render(phrase.before, 1.0);
    p.play_notes(phrase.note, {60}, phrase.hold_seconds, tail_seconds);
    p.play_notes(phrase.chord, {48, 55, 60, 64}, phrase.hold_seconds, tail_seconds);
    p.processor->releaseResources();
    return phrase;
}

} // namespace bank_phrase

// orvane_bankaudition: the factory bank's listening proof, a developer tool.
// Plays every designed patch's audition phrase (nothing, a single note, a
// four-note chord; sequences over four bars at 120 BPM) through the processor,
// writes each as a stereo WAV file and draws one contact sheet per category:
// for every patch its name and measures, a stereo view of the waveform (left
// channel up, right channel down, their difference over both in orange) and a
// spectrogram. Polyphonic patches also play the sixteen-note chord, whose
// peak the label shows.
//
//   orvane_bankaudition [<output folder>] [<bank index>]
//
// The defaults are <build>/bank_audition and the index the bank generator wrote.
#include "bank_phrase.h"

#include "engine/patch/factory_bank.h"
#include "processor/OrvaneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <vector>

namespace
{

constexpr int TILE_W = 640;
constexpr int WAVE_H = 90;
constexpr int SPEC_H = 160;
constexpr int LABEL_H = 22;
constexpr int TILE_H = LABEL_H + WAVE_H + SPEC_H + 8;
constexpr int COLUMNS = 3;
constexpr int FFT_SIZE = 1024;

// The phrase as one stereo take: half a second of nothing, the note, the
// chord, each cut half a second after it has fallen silent.
juce::AudioBuffer<float> take(const bank_phrase::phrase_t& phrase)
{
    const bank_phrase::segment_t* parts[] = {&phrase.before, &phrase.note, &phrase.chord};
    int lengths[3];
    int length = 0;
    for (int k = 0; k < 3; ++k)
    {
        const double silent = parts[k]->silent_after();
        const int size = int(parts[k]->left.size());
        lengths[k] = k == 0 ? std::min(size, int(0.5 * bank_phrase::RATE))
                   : silent < 0.0 ? size
                                  : std::min(size, int((silent + 0.5) * bank_phrase::RATE));
        length += lengths[k];
    }
    juce::AudioBuffer<float> buffer(2, length);
    int at = 0;
    for (int k = 0; k < 3; ++k)
    {
        buffer.copyFrom(0, at, parts[k]->left.data(), lengths[k]);
        buffer.copyFrom(1, at, parts[k]->right.data(), lengths[k]);
        at += lengths[k];
    }
    return buffer;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), bank_phrase::RATE, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

juce::Colour heat(float level) // 0..1
{
    return juce::Colour::fromHSV(0.7f - 0.7f * level, 0.9f, std::min(1.0f, 0.15f + level), 1.0f);
}

// The measures of the phrase as the bank test takes them.
juce::String measures(const bank_phrase::phrase_t& phrase)
{
    const double full_chord = bank_phrase::decibels(phrase.full_chord.peak());
    const double hold = phrase.hold_seconds;
    juce::String text = juce::String::formatted("note %.1f  chord %.1f", bank_phrase::decibels(phrase.note.peak()),
                                                bank_phrase::decibels(phrase.chord.peak()));
    if (full_chord > -400.0)
        text << juce::String::formatted("  16: %.1f", full_chord);
    text << juce::String::formatted(" dB  DC %.2f  width %.0f dB", phrase.note.dc_ratio(0.05, hold),
                                    std::max(-99.0, phrase.chord.width(0.05, hold)));
    return text;
}

void drawTile(juce::Graphics& g, juce::Rectangle<int> area, const bank_phrase::entry_t& e,
              const juce::String& label, const juce::AudioBuffer<float>& buffer)
{
    g.setColour(juce::Colour(0xff101418));
    g.fillRect(area);
    g.setColour(juce::Colours::white);
    g.setFont(14.0f);
    g.drawText(juce::String(e.number) + "  " + e.name + "   " + label, area.getX() + 6, area.getY() + 2,
               area.getWidth() - 12, LABEL_H - 4, juce::Justification::centredLeft);

    // Stereo view: per column the left channel's peak above the line, the
    // right channel's below, and the peak of their half difference (the side
    // signal) over both in orange.
    const int n = buffer.getNumSamples();
    const int wy = area.getY() + LABEL_H, mid = wy + WAVE_H / 2;
    const auto height = [](float peak) { return int(std::min(1.0f, peak) * (WAVE_H / 2 - 1)); };
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const int a = int(int64_t(n) * x / area.getWidth()), b = std::max(a + 1, int(int64_t(n) * (x + 1) / area.getWidth()));
        float side = 0.0f;
        for (int i = a; i < b && i < n; ++i)
            side = std::max(side, 0.5f * std::fabs(buffer.getSample(0, i) - buffer.getSample(1, i)));
        const float x0 = float(area.getX() + x);
        g.setColour(juce::Colour(0xff3ad0a0));
        g.drawVerticalLine(int(x0), float(mid - height(buffer.getMagnitude(0, a, b - a))), float(mid));
        g.setColour(juce::Colour(0xff4aa0e0));
        g.drawVerticalLine(int(x0), float(mid), float(mid + height(buffer.getMagnitude(1, a, b - a)) + 1));
        if (side > 0.0f)
        {
            g.setColour(juce::Colour(0xfff0a030));
            g.drawVerticalLine(int(x0), float(mid - height(side)), float(mid + height(side) + 1));
        }
    }

    // Spectrogram of the left+right sum, log frequency 30 Hz..20 kHz, -96..0 dB.
    const int sy = wy + WAVE_H + 4;
    std::vector<float> window(FFT_SIZE);
    for (int i = 0; i < FFT_SIZE; ++i)
        window[size_t(i)] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * float(i) / float(FFT_SIZE));
    std::vector<std::complex<float>> bins(FFT_SIZE);
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const int start = int(int64_t(n) * x / area.getWidth());
        for (int i = 0; i < FFT_SIZE; ++i)
        {
            const int k = start + i;
            const float s = k < n ? 0.5f * (buffer.getSample(0, k) + buffer.getSample(1, k)) : 0.0f;
            bins[size_t(i)] = {s * window[size_t(i)], 0.0f};
        }
        bank_phrase::fft(bins);
        for (int y = 0; y < SPEC_H; ++y)
        {
            const double f = 30.0 * std::pow(20000.0 / 30.0, double(SPEC_H - 1 - y) / (SPEC_H - 1));
            const int bin = std::clamp(int(f * FFT_SIZE / bank_phrase::RATE), 1, FFT_SIZE / 2 - 1);
            const float magnitude = std::abs(bins[size_t(bin)]) * (4.0f / FFT_SIZE);
            const float db = magnitude > 0.0f ? 20.0f * std::log10(magnitude) : -200.0f;
            g.setColour(heat(std::clamp((db + 96.0f) / 96.0f, 0.0f, 1.0f)));
            g.fillRect(area.getX() + x, sy + y, 1, 1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File out(argc > 1 ? argv[1] : ORVANE_BANK_AUDITION_DIR);
    const std::string indexPath = argc > 2 ? argv[2] : ORVANE_FACTORY_BANK_INDEX;
    const std::vector<bank_phrase::entry_t> index = bank_phrase::read_index(indexPath);
    if (index.empty())
    {
        std::fprintf(stderr, "orvane_bankaudition: cannot read the bank index %s\n", indexPath.c_str());
        return 1;
    }
    out.getChildFile("wav").createDirectory();

    std::vector<metapatch_record_t> bank(ORVANE_BANK_SIZE);
    metapatch_load_factory_bank(bank.data());
    std::map<std::string, std::vector<bank_phrase::entry_t>> categories;
    std::vector<std::string> order;
    for (const bank_phrase::entry_t& e : index)
    {
        if (e.number < 1 || e.number > int(bank.size()) || metapatch_is_empty(&bank[size_t(e.number - 1)]))
            continue;
        if (categories.count(e.category) == 0)
            order.push_back(e.category);
        categories[e.category].push_back(e);
    }

    for (const std::string& category : order)
    {
        const auto& entries = categories[category];
        const int rows = (int(entries.size()) + COLUMNS - 1) / COLUMNS;
        juce::Image sheet(juce::Image::RGB, COLUMNS * (TILE_W + 4), rows * (TILE_H + 4) + 28, true);
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff202428));
        g.setColour(juce::Colours::white);
        g.setFont(18.0f);
        g.drawText(category, 6, 2, 400, 24, juce::Justification::centredLeft);
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const bank_phrase::entry_t& e = entries[i];
            const bank_phrase::phrase_t phrase = bank_phrase::play(e, bank[size_t(e.number - 1)].image.bytes[7] == 1);
            const juce::String label = measures(phrase);
            const juce::AudioBuffer<float> buffer = take(phrase);
            const juce::String file = juce::String(e.number).paddedLeft('0', 3) + " " + e.name + ".wav";
            if (!writeWav(out.getChildFile("wav").getChildFile(juce::File::createLegalFileName(file)), buffer))
                std::fprintf(stderr, "orvane_bankaudition: cannot write %s\n", file.toRawUTF8());
            const int col = int(i) % COLUMNS, row = int(i) / COLUMNS;
            drawTile(g, {col * (TILE_W + 4) + 2, 28 + row * (TILE_H + 4), TILE_W, TILE_H}, e, label, buffer);
            std::printf("%3d %-10s %-16s %s\n", e.number, category.c_str(), e.name.c_str(), label.toRawUTF8());
        }
        const juce::File png = out.getChildFile(category + ".png");
        png.deleteFile();
        juce::FileOutputStream stream(png);
        juce::PNGImageFormat format;
        if (!stream.openedOk() || !format.writeImageToStream(sheet, stream))
        {
            std::fprintf(stderr, "orvane_bankaudition: cannot write %s\n", png.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    std::printf("Contact sheets and WAV files in %s\n", out.getFullPathName().toRawUTF8());
    return 0;
}

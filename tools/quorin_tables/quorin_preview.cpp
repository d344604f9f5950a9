// orvane_quorin_preview: listening and measuring the Quorin wave bank.
//
//   orvane_quorin_preview [output folder]      (default: quorin_preview)
//
// For each of the sixteen families of waves it writes a WAV file (48 kHz,
// 16-bit, mono) that sweeps through the family's waves in index order, up and
// back down, at C2, C4 and C6 in turn, read the way the wavetable kinds read
// the bank. It prints, per wave, what its spectrum holds (spectral centroid,
// highest harmonic within 40 dB of the strongest, energy beyond the band
// limit, DC and peak), per family how far neighbouring waves lie apart, and
// how much inharmonic energy (aliasing) the reader adds at high notes; and it
// draws the whole bank's spectra as an image, bank_spectra.pgm.
#include "engine/oscillators/quorin/quorin_wave_bank.h"
#include "engine/oscillators/quorin/quorin_wavetable.h"
#include "tools/quorin_tables/quorin_tables_gen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int points = SYNTH_DSP_QUORIN_WAVE_POINTS;

// Harmonic magnitudes 0..64 of a wave's 128 points (about the centre 128).
std::vector<double> harmonics_of(int wave)
{
    std::vector<double> mag(points / 2 + 1);
    for (int h = 0; h <= points / 2; ++h)
    {
        std::complex<double> s = 0;
        for (int i = 0; i < points; ++i)
            s += (synth_dsp_quorin_wave_bank[wave][i] - 128.0) * std::polar(1.0, -2.0 * quorin_gen::pi * h * i / points);
        mag[size_t(h)] = std::abs(s) / (h == 0 ? points : points / 2);
    }
    return mag;
}

struct wave_report_t
{
    double centroid;  // in harmonics, amplitude-weighted
    int highest;      // last harmonic within 40 dB of the strongest
    double beyond_db; // energy above the band limit, dB below the total
    double dc;        // in points
    int peak;         // largest distance from the centre
};

wave_report_t report_of(int wave)
{
    const std::vector<double> m = harmonics_of(wave);
    double strongest = 0, weighted = 0, sum = 0, total = 0, beyond = 0;
    for (int h = 1; h <= points / 2; ++h)
    {
        strongest = std::max(strongest, m[size_t(h)]);
        weighted += h * m[size_t(h)];
        sum += m[size_t(h)];
        total += m[size_t(h)] * m[size_t(h)];
        if (h > quorin_gen::wave_harmonics)
            beyond += m[size_t(h)] * m[size_t(h)];
    }
    int highest = 1;
    for (int h = 1; h <= points / 2; ++h)
        if (m[size_t(h)] >= strongest * 0.01)
            highest = h;
    int peak = 0;
    for (int i = 0; i <= points; ++i)
        peak = std::max(peak, std::abs(int(synth_dsp_quorin_wave_bank[wave][i]) - 128));
    return {weighted / std::max(sum, 1e-12), highest, 10.0 * std::log10(std::max(beyond, 1e-12) / std::max(total, 1e-12)),
            m[0], peak};
}

// Distance between two waves' spectra: RMS of the difference of their harmonic
// magnitudes, relative to the RMS of the first.
double spectral_distance(int a, int b)
{
    const std::vector<double> x = harmonics_of(a), y = harmonics_of(b);
    double d = 0, e = 0;
    for (size_t h = 1; h < x.size(); ++h)
    {
        d += (x[h] - y[h]) * (x[h] - y[h]);
        e += x[h] * x[h];
    }
    return std::sqrt(d / std::max(e, 1e-12));
}

// A sweep through waves first..last and back, the way the wavetable kinds read
// them: each wave at the phase, neighbours crossfaded.
std::vector<float> sweep(int first, int last, double hz, double seconds)
{
    const size_t n = size_t(seconds * rate);
    std::vector<float> out(n);
    const uint32_t inc = uint32_t(hz / rate * 4294967296.0);
    uint32_t phase = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / double(n);
        const double x = (t < 0.5 ? 2 * t : 2 - 2 * t) * (last - first);
        const int a = first + std::min(int(x), last - first), b = std::min(a + 1, last);
        const double f = x - std::floor(x);
        phase += inc;
        const double va = synth_dsp_quorin_wave_read(a, phase), vb = synth_dsp_quorin_wave_read(b, phase);
        out[i] = float((va + (vb - va) * f) / 32767.0 * 0.7);
    }
    return out;
}

bool write_wav(const std::string& path, const std::vector<float>& x)
{
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(x.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float v : x)
        u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return bool(f);
}

// Inharmonic energy of one wave played at `hz` through the reader, in dB
// below the total: a Hann-windowed spectrum, everything farther than 3 bins
// from a harmonic counted as aliasing.
double aliasing_db(int wave, double hz)
{
    constexpr int n = 8192;
    std::vector<double> x(n);
    const uint32_t inc = uint32_t(hz / rate * 4294967296.0);
    uint32_t phase = 0;
    for (int i = 0; i < n; ++i)
    {
        phase += inc;
        x[size_t(i)] = synth_dsp_quorin_wave_read(wave, phase) * (0.5 - 0.5 * std::cos(2 * quorin_gen::pi * i / n));
    }
    double total = 0, off = 0;
    for (int k = 1; k < n / 2; ++k)
    {
        std::complex<double> s = 0;
        const std::complex<double> w = std::polar(1.0, -2.0 * quorin_gen::pi * k / n);
        std::complex<double> z = 1;
        for (int i = 0; i < n; ++i, z *= w)
            s += x[size_t(i)] * z;
        const double e = std::norm(s), f = k * rate / n, h = f / hz;
        total += e;
        if (std::fabs(h - std::round(h)) * hz > 3 * rate / n)
            off += e;
    }
    return 10.0 * std::log10(std::max(off, 1e-12) / std::max(total, 1e-12));
}

// The whole bank's spectra as an image (PGM): one column of 3 pixels per wave,
// one row of 4 pixels per harmonic 1..64 (low harmonics at the bottom), the
// brightness the harmonic's level over 60 dB below the wave's strongest.
bool write_spectra_image(const std::string& path)
{
    constexpr int cw = 3, rh = 4, width = SYNTH_DSP_QUORIN_WAVES * cw, height = (points / 2) * rh;
    std::vector<uint8_t> image(size_t(width * height));
    for (int w = 0; w < SYNTH_DSP_QUORIN_WAVES; ++w)
    {
        const std::vector<double> m = harmonics_of(w);
        const double strongest = *std::max_element(m.begin() + 1, m.end());
        for (int h = 1; h <= points / 2; ++h)
        {
            const double db = 20.0 * std::log10(std::max(m[size_t(h)], 1e-9) / strongest);
            const uint8_t v = uint8_t(std::clamp((db + 60.0) / 60.0, 0.0, 1.0) * 255.0);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < cw; ++x)
                    image[size_t((height - h * rh + y) * width + w * cw + x)] = v;
        }
    }
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << width << " " << height << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return bool(f);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "quorin_preview";
    std::filesystem::create_directories(folder);
    const auto& families = quorin_gen::wave_families();
    for (size_t f = 0; f < families.size(); ++f)
    {
        const quorin_gen::wave_family_t& family = families[f];
        std::printf("family %zu, waves %d..%d: %s (%s)\n", f + 1, family.first, family.last, family.name,
                    family.description);
        double largest_step = 0, mean_step = 0;
        for (int w = family.first; w <= family.last; ++w)
        {
            const wave_report_t r = report_of(w);
            std::printf("  wave %3d: centroid %5.2f, highest %2d, beyond the limit %6.1f dB, dc %5.2f, peak %3d\n", w,
                        r.centroid, r.highest, r.beyond_db, r.dc, r.peak);
            if (w > family.first)
            {
                const double d = spectral_distance(w - 1, w);
                largest_step = std::max(largest_step, d);
                mean_step += d / (family.last - family.first);
            }
        }
        std::printf("  neighbour distance: mean %.3f, largest %.3f\n", mean_step, largest_step);
        std::printf("  aliasing at C6 (1047 Hz), first / middle / last wave: %.1f / %.1f / %.1f dB\n",
                    aliasing_db(family.first, 1046.5), aliasing_db((family.first + family.last) / 2, 1046.5),
                    aliasing_db(family.last, 1046.5));
        std::vector<float> all;
        for (double hz : {65.406, 261.63, 1046.5})
        {
            const std::vector<float> part = sweep(family.first, family.last, hz, 4.0);
            all.insert(all.end(), part.begin(), part.end());
        }
        char name[128];
        std::snprintf(name, sizeof name, "family_%02zu_%s.wav", f + 1, family.name);
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '_');
        if (!write_wav((folder / file).string(), all))
        {
            std::fprintf(stderr, "cannot write %s\n", (folder / file).string().c_str());
            return 1;
        }
    }
    if (!write_spectra_image((folder / "bank_spectra.pgm").string()))
        return 1;
    std::printf("WAV files and the bank's spectra (bank_spectra.pgm) in %s\n", folder.string().c_str());
    return 0;
}

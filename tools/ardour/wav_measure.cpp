// Measures one render written by Ardour as 32-bit float WAV files (one file
// per channel, as a bounce writes them, or one file with every channel, as an
// export does), for preset-renders.sh. Prints one line:
//   <FNV-1a hash of every sample, in hex> <level in dBFS> <first sounding frame>
// The level is the mean square of every channel over one second (at the
// file's rate) from the first frame in which any channel is not zero.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
struct Channels
{
    uint32_t rate = 0;
    std::vector<std::vector<float>> samples;
};

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

bool read(const char* path, Channels& out)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (raw.size() < 12 || std::memcmp(raw.data(), "RIFF", 4) != 0 || std::memcmp(raw.data() + 8, "WAVE", 4) != 0)
        return false;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= raw.size();)
    {
        const uint32_t size = le32(raw.data() + at + 4);
        const unsigned char* body = raw.data() + at + 8;
        if (size > raw.size() - at - 8)
            return false;
        if (std::memcmp(raw.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26)
                format = le16(body + 24); // the sub-format's first two bytes
        }
        else if (std::memcmp(raw.data() + at, "data", 4) == 0)
        {
            if (format != 3 || bits != 32 || channels == 0)
                return false;
            const size_t frames = size / (4u * channels);
            const size_t first = out.samples.size();
            out.samples.resize(first + channels, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (uint16_t c = 0; c < channels; ++c)
                    std::memcpy(&out.samples[first + c][f], body + 4 * (f * channels + c), 4);
            out.rate = rate;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    Channels all;
    for (int i = 1; i < argc; ++i)
        if (!read(argv[i], all))
        {
            std::fprintf(stderr, "%s: not a 32-bit float WAV file\n", argv[i]);
            return 1;
        }
    if (all.samples.empty())
        return 1;
    size_t frames = all.samples[0].size();
    for (const auto& c : all.samples)
        frames = std::min(frames, c.size());

    uint64_t hash = 1469598103934665603ull;
    for (const auto& c : all.samples)
        for (size_t f = 0; f < frames; ++f)
        {
            unsigned char bytes[4];
            std::memcpy(bytes, &c[f], 4);
            for (unsigned char b : bytes)
                hash = (hash ^ b) * 1099511628211ull;
        }

    size_t first = frames;
    for (const auto& c : all.samples)
        for (size_t f = 0; f < first; ++f)
            if (c[f] != 0.0f)
            {
                first = f;
                break;
            }
    const size_t end = std::min(frames, first + size_t(all.rate));
    double sum = 0.0;
    for (const auto& c : all.samples)
        for (size_t f = first; f < end; ++f)
            sum += double(c[f]) * c[f];
    const double count = double(end - first) * double(all.samples.size());
    const double level = sum > 0.0 ? 10.0 * std::log10(sum / count) : -999.0;
    std::printf("%016llx %.2f %zu\n", static_cast<unsigned long long>(hash), level, first);
    return 0;
}

// Stereo sample-rate converter: two planar float channels through one libsamplerate sinc
// converter (medium quality) at one fixed ratio, fed blocks of varying length.
//
// Life cycle: createStereoResampler, then setRates (message thread / prepare), then any number
// of process calls (audio thread; they allocate nothing), setRates again at will, then
// destroyStereoResampler. The object is embedded in its owner and never copied.
#pragma once

#include <samplerate.h>

#include <cstdint>

struct StereoResampler
{
    SRC_STATE* converter = nullptr;  // null when creation failed
    SRC_DATA data = {};              // conversion record; end_of_input always 0
    float* interleavedInput = nullptr;   // 2 x blockSize samples, L R L R ...
    float* interleavedOutput = nullptr;  // 2 x outputCapacity samples
    float* leftOutput = nullptr;         // converted left channel (2 x outputCapacity samples)
    float* rightOutput = nullptr;        // converted right channel (same size)
    uint64_t blockSize = 0;              // most input frames one call may pass
    uint64_t outputCapacity = 0;         // ceil(blockSize x ratio), frames
    bool resampling = false;             // ratio differs from 1

    StereoResampler() = default;
    StereoResampler(const StereoResampler&) = delete;
    StereoResampler& operator=(const StereoResampler&) = delete;
    ~StereoResampler();

    // Sets the block size (frames) and the rates (Hz); returns the ratio toRate / fromRate.
    // Allocates the buffers, clears the converter's history and primes it with one block
    // of silence, so it converts from then on exactly as a new converter would.
    // A ratio outside 1/256..256 (including 0, negative, infinite or NaN from a rate of 0,
    // a negative or a non-finite rate) is refused: every later conversion returns 0 frames,
    // the buffers are sized as for the nearest bound, and the returned ratio is clamped into
    // 1/256..256 (1 for NaN) so that sizes a caller derives from it stay finite.
    float setRates(uint64_t newBlockSize, float fromRate, float toRate);

    // Converts `frames` frames of left and right; returns the number of frames now in
    // leftOutput and rightOutput (valid until the next call or rate change). At a ratio of
    // exactly 1 the input is copied. A count above the block size is cut to the block size;
    // a negative count converts nothing. Never allocates.
    int64_t process(const float* left, const float* right, int64_t frames);

    // The ratio in force is refused (out of range): conversions return 0 frames.
    bool ratioRefused() const noexcept;
};

// Clears every field, then creates the converter (2 channels, SRC_SINC_MEDIUM_QUALITY).
// On failure the converter stays null and nothing is reported.
void createStereoResampler(StereoResampler& resampler);

// Deletes the converter and frees the buffers; safe to call again.
void destroyStereoResampler(StereoResampler& resampler);

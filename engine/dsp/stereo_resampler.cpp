#include "engine/dsp/stereo_resampler.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kMinRatio = 1.0f / 256.0f;
constexpr float kMaxRatio = 256.0f;

bool ratio_in_range(double ratio)
{
    return ratio >= kMinRatio && ratio <= kMaxRatio; // false for NaN
}

// The ratio held within 1/256..256; NaN becomes 1.
float bounded_ratio(float ratio)
{
    if (ratio > kMaxRatio)
        return kMaxRatio;
    if (ratio < kMinRatio)
        return kMinRatio;
    if (!(ratio == ratio))
        return 1.0f;
    return ratio;
}

void free_buffers(StereoResampler& r)
{
    delete[] r.interleavedInput;
    delete[] r.interleavedOutput;
    delete[] r.leftOutput;
    delete[] r.rightOutput;
    r.interleavedInput = nullptr;
    r.interleavedOutput = nullptr;
    r.leftOutput = nullptr;
    r.rightOutput = nullptr;
}
} // namespace

void createStereoResampler(StereoResampler& resampler)
{
    destroyStereoResampler(resampler);
    resampler.data = SRC_DATA{};
    resampler.blockSize = 0;
    resampler.outputCapacity = 0;
    resampler.resampling = false;
    int error = 0;
    resampler.converter = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
}

void destroyStereoResampler(StereoResampler& resampler)
{
    if (resampler.converter != nullptr)
        resampler.converter = src_delete(resampler.converter); // returns null
    free_buffers(resampler);
}

StereoResampler::~StereoResampler()
{
    destroyStereoResampler(*this);
}

bool StereoResampler::ratioRefused() const noexcept
{
    return !ratio_in_range(data.src_ratio);
}

float StereoResampler::setRates(uint64_t newBlockSize, float fromRate, float toRate)
{
    const float ratio = toRate / fromRate;
    const bool usable = ratio_in_range(ratio);
    // A converter set up again starts from scratch, exactly as a new one does.
    if (converter != nullptr && usable)
    {
        src_reset(converter);
        src_set_ratio(converter, ratio);
    }
    resampling = (ratio != 1.0f);

    // Sizes come from the ratio held within range, so a refused ratio never yields an
    // undefined or huge capacity.
    const float sizing = bounded_ratio(ratio);
    blockSize = newBlockSize;
    outputCapacity = static_cast<uint64_t>(std::ceil(static_cast<float>(newBlockSize) * sizing));

    // Allocate all before freeing anything, so an allocation failure leaves the old buffers.
    // The input starts as silence: it primes the converter below.
    float* newInput = new float[2 * blockSize]();
    float* newOutput = nullptr;
    float* newLeft = nullptr;
    float* newRight = nullptr;
    try
    {
        newOutput = new float[2 * outputCapacity]();
        newLeft = new float[2 * outputCapacity]();
        newRight = new float[2 * outputCapacity]();
    }
    catch (...)
    {
        delete[] newInput;
        delete[] newOutput;
        delete[] newLeft;
        throw;
    }
    free_buffers(*this);
    interleavedInput = newInput;
    interleavedOutput = newOutput;
    leftOutput = newLeft;
    rightOutput = newRight;

    data = SRC_DATA{};
    data.data_in = interleavedInput;
    data.data_out = interleavedOutput;
    data.input_frames = static_cast<long>(blockSize);
    data.output_frames = static_cast<long>(outputCapacity);
    data.end_of_input = 0;
    data.src_ratio = static_cast<double>(ratio); // a refused ratio stays here and is checked per call

    // Fill the converter's history with one block of silence; its output is discarded.
    if (converter != nullptr && usable)
        src_process(converter, &data);
    data.input_frames_used = 0;
    data.output_frames_gen = 0;

    return usable ? ratio : sizing;
}

int64_t StereoResampler::process(const float* left, const float* right, int64_t frames)
{
    if (frames < 0)
        frames = 0;
    if (static_cast<uint64_t>(frames) > blockSize)
        frames = static_cast<int64_t>(blockSize);

    if (!resampling)
    {
        if (frames > 0)
        {
            std::memcpy(leftOutput, left, static_cast<size_t>(frames) * sizeof(float));
            std::memcpy(rightOutput, right, static_cast<size_t>(frames) * sizeof(float));
        }
        return frames;
    }

    if (converter == nullptr || ratioRefused())
        return 0;

    for (int64_t i = 0; i < frames; ++i)
    {
        interleavedInput[2 * i] = left[i];
        interleavedInput[2 * i + 1] = right[i];
    }
    data.input_frames = static_cast<long>(frames);
    data.output_frames_gen = 0;
    if (src_process(converter, &data) != 0)
        return 0;

    const long generated = data.output_frames_gen;
    for (long i = 0; i < generated; ++i)
    {
        leftOutput[i] = interleavedOutput[2 * i];
        rightOutput[i] = interleavedOutput[2 * i + 1];
    }
    return generated;
}

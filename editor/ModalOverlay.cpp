/*
 * Blurs a half-resolution snapshot of the target and paints it stretched over the target, with an
 * optional rounded box holding an upper-cased title above a message. refreshSnapshot takes the
 * snapshot and marks it unblurred. The next paint blurs it once with a two-pass stack blur, and
 * later paints only scale the stored result. clear drops the snapshot, which makes paint draw
 * nothing. boxFor measures the texts with the same fonts paint draws them with.
 */
#include "editor/ModalOverlay.h"

#include "editor/controls/OPELookAndFeel.h"

#include <cmath>
#include <vector>

// --- stack blur -----------------------------------------------------------------------------------

namespace
{
// The multiplier and shift that divide a weighted sum by (radius + 1)^2.
struct BlurDivisor
{
    uint32_t multiply;
    int shift;
};

BlurDivisor divisorFor(int radius)
{
    if (radius == 16)
        return { 454, 17 }; // the algorithm's table entry for radius 16
    // Other radii use round(2^24 / (radius + 1)^2); radius 2 gives 16777216 / 9, so multiply
    // 1864135 with shift 24.
    const double weights = double(radius + 1) * double(radius + 1);
    return { static_cast<uint32_t>(std::lround(double(1 << 24) / weights)), 24 };
}

// One pass over `count` lines of `length` samples; samples step by `step`
// bytes along a line and lines start `lineStep` bytes apart.
void blurLines(uint8_t* data, int count, int length, int step, int lineStep, int channels, int radius)
{
    if (length <= 0 || count <= 0)
        return;
    const BlurDivisor divisor = divisorFor(radius);
    // The stack is a ring buffer of the 2 * radius + 1 samples in the current window.
    const int div = 2 * radius + 1;
    std::vector<uint8_t> stack(static_cast<size_t>(div));
    const int last = length - 1;
    for (int line = 0; line < count; ++line)
    {
        for (int c = 0; c < channels; ++c)
        {
            uint8_t* p = data + line * lineStep + c;
            auto at = [&](int i) -> uint8_t& { return p[i * step]; };
            uint32_t sum = 0, sumIn = 0, sumOut = 0;
            // Primes the window around sample 0 with weights radius + 1 - |i|, which sum to
            // (radius + 1)^2 (radius 1: weights 1, 2, 1 make 4). Indexes outside the line repeat
            // the nearest end sample. sumOut holds the left half with the centre, and sumIn holds
            // the right half.
            for (int i = -radius; i <= radius; ++i)
            {
                const uint8_t v = at(juce::jlimit(0, last, i));
                stack[static_cast<size_t>(i + radius)] = v;
                const uint32_t weight = static_cast<uint32_t>(radius + 1 - std::abs(i));
                sum += v * weight;
                if (i <= 0)
                    sumOut += v;
                else
                    sumIn += v;
            }
            int stackPointer = radius;
            // Writing results in place works because each step reads only the sample at x + radius
            // + 1, which is still unwritten; the samples behind it are already held in the stack.
            for (int x = 0; x <= last; ++x)
            {
                at(x) = static_cast<uint8_t>((uint64_t(sum) * divisor.multiply) >> divisor.shift);
                // Stepping right lowers each left-half weight by one (minus sumOut) and raises
                // each right-half weight by one (plus sumIn, once the incoming sample has joined
                // it).
                sum -= sumOut;
                // The sample leaving the window sits radius + 1 slots behind the pointer in the
                // ring, and the incoming sample takes its slot.
                int start = stackPointer - radius + div;
                if (start >= div)
                    start -= div;
                sumOut -= stack[static_cast<size_t>(start)];
                const uint8_t incoming = at(juce::jmin(x + radius + 1, last));
                stack[static_cast<size_t>(start)] = incoming;
                sumIn += incoming;
                sum += sumIn;
                stackPointer = stackPointer + 1 == div ? 0 : stackPointer + 1;
                const uint8_t passing = stack[static_cast<size_t>(stackPointer)];
                sumOut += passing;
                sumIn -= passing;
            }
        }
    }
}
} // namespace

void opeStackBlur(juce::Image& image, int radius)
{
    if (!image.isValid() || radius < 1)
        return;
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readWrite);
    // Each byte of a pixel is blurred as a channel of its own, so the pixel stride doubles as the
    // channel count.
    const int channels = bitmap.pixelStride;
    blurLines(bitmap.data, bitmap.height, bitmap.width, bitmap.pixelStride, bitmap.lineStride, channels, radius);
    // Swapping the strides makes columns the lines, so this pass runs vertically over the
    // horizontal result.
    blurLines(bitmap.data, bitmap.width, bitmap.height, bitmap.lineStride, bitmap.pixelStride, channels, radius);
}

// --- overlay --------------------------------------------------------------------------------------

void ModalOverlay::refreshSnapshot(const juce::String& newTitle, const juce::String& newMessage)
{
    snapshot = target.createComponentSnapshot(target.getLocalBounds(), true, 0.5f);
    title = newTitle;
    message = newMessage;
    blurred = false;
    target.repaint();
}

void ModalOverlay::clear()
{
    snapshot = juce::Image();
    target.repaint();
}

juce::Font ModalOverlay::titleFont(float height)
{
    juce::Font f(height, juce::Font::bold);
    f.setExtraKerningFactor(-0.03f);
    return f;
}

juce::Font ModalOverlay::messageFont(float height)
{
    juce::Font f(height, juce::Font::bold);
    f.setExtraKerningFactor(-0.02f);
    return f;
}

ModalOverlay::Box ModalOverlay::boxFor(int W, int H, const juce::String& title, const juce::String& message)
{
    Box b;
    const int aw = W >= 21 ? W - 20 : 0;
    const int ah = H >= 21 ? H - 20 : 0;
    const int m = juce::jmin(aw, ah);
    b.pad = juce::jmax(10, static_cast<int>(m * 0.025));
    b.line = juce::jmax(2, static_cast<int>(b.pad * 0.25));
    b.titleHeight = static_cast<float>(juce::jmax(22, static_cast<int>(m * 0.04)));
    b.messageHeight = static_cast<float>(juce::jmax(14, static_cast<int>(m * 0.022)));
    const int tw = static_cast<int>(std::ceil(titleFont(b.titleHeight).getStringWidthFloat(title.toUpperCase())));
    const int mw = static_cast<int>(std::ceil(messageFont(b.messageHeight).getStringWidthFloat(message)));
    // Takes the larger of 2.5 title widths and the message width, caps it at 60% of the area, and
    // never goes below the title width.
    const int cw = juce::jmax(juce::jmin(juce::jmax(static_cast<int>(tw * 2.5), mw), static_cast<int>(aw * 0.6)), tw);
    b.width = juce::jmin(juce::jmax(cw + 2 * b.pad, 400), aw);
    // In the example, 3 * 17 + 27 + 14 = 92 rises to the minimum of 100. A 400-wide box then gets
    // x0 = (980 - 400) / 2 + 10 = 300 and y0 = (680 - 100) / 2 + 10 = 300.
    b.height = juce::jmin(juce::jmax(static_cast<int>(3 * b.pad + b.titleHeight + b.messageHeight), 100), ah);
    b.x0 = (aw - b.width) / 2 + 10;
    b.y0 = (ah - b.height) / 2 + 10;
    return b;
}

void ModalOverlay::paint(juce::Graphics& g)
{
    if (!snapshot.isValid())
        return;
    const int W = target.getWidth(), H = target.getHeight();
    if (!blurred)
    {
        // Detaches the pixels first, so the in-place blur cannot alter another Image that shares
        // them.
        snapshot.duplicateIfShared();
        opeStackBlur(snapshot, 16);
        blurred = true;
    }

    {
        juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        // The half-scale snapshot usually scales by about 2, for example 400 x 300 onto 800 x 600.
        // An empty snapshot keeps scale 1 instead of dividing by zero.
        const float sx = snapshot.getWidth() >= 1 ? float(W) / float(snapshot.getWidth()) : 1.0f;
        const float sy = snapshot.getHeight() >= 1 ? float(H) / float(snapshot.getHeight()) : 1.0f;
        g.drawImageTransformed(snapshot, juce::AffineTransform::scale(sx, sy));
    }

    if (title.isEmpty() && message.isEmpty())
        return;

    const Box b = boxFor(W, H, title, message);
    const juce::Colour background = target.findColour(OPELookAndFeel::backgroundColourId);
    const juce::Rectangle<float> frame(static_cast<float>(b.x0 - b.pad), static_cast<float>(b.y0 - b.pad),
                                       static_cast<float>(juce::jmax(b.width + 2 * b.pad, 0)),
                                       static_cast<float>(juce::jmax(b.height + 2 * b.pad, 0)));
    const int alpha = juce::jmin(255, static_cast<int>(std::lround(background.getAlpha() * 0.7)));
    g.setColour(background.withAlpha(static_cast<juce::uint8>(alpha)));
    g.fillRoundedRectangle(frame, static_cast<float>(b.pad));
    g.setColour(background);
    g.drawRoundedRectangle(frame, static_cast<float>(b.pad), static_cast<float>(b.line));

    g.setColour(target.findColour(OPELookAndFeel::textColourId));
    // The title gets up to twice its font height at the top, bottom-aligned. The message starts
    // half a pad lower and may wrap to three lines. In the example, th is 54 and half is 8, giving
    // a 46-pixel title area and a message starting at y0 + 62.
    const int th = juce::jmin(static_cast<int>(2 * b.titleHeight), b.height);
    const int half = b.pad / 2;
    g.setFont(titleFont(b.titleHeight));
    g.drawFittedText(title.toUpperCase(), b.x0, b.y0, b.width, juce::jmax(th - half, 0),
                     juce::Justification::centredBottom, 1);
    g.setFont(messageFont(b.messageHeight));
    g.drawFittedText(message, b.x0, b.y0 + th + half, b.width, juce::jmax(b.height - th - half, 0),
                     juce::Justification::centredTop, 3);
}

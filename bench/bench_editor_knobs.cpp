// Painting cost of the editor's knobs with JUCE's software renderer: one column
// of thirty knobs repainted into an image, as an idle view's feedback redraws
// would (values unchanged), and with every knob's value changed before each
// repaint, as a refresh or a drag would. Reported per repaint of the column and
// per knob. The reference row fills the column's image with one colour.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/controls/OPELookAndFeel.h"
#include "fake_editor.h"
#include "editor/controls/OPEParamKnob.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <memory>
#include <vector>

namespace
{
constexpr int knobCount = 30;
constexpr int knobSize = 44;

// Thirty knobs of the Patch's and the two mixes' parameters, unipolar and
// bipolar, some modulated, in a column painted into an image.
struct KnobColumn
{
    KnobColumn() : lookAndFeel(OPELookAndFeel::create(opeMakeAppearance(1, 6)))
    {
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
        column.setOpaque(true);
        column.setSize(knobSize, knobSize * knobCount);
        synth_dsp_monitor_block_t monitor{};
        for (auto& offset : monitor.modulated_offsets)
            offset = -1;
        for (int i = 0; i < knobCount; ++i)
        {
            const uint8_t slot = static_cast<uint8_t>(i / 10 == 0 ? 0 : 1 + i / 10); // Patch, Mix (Main bus), Mix (Aux bus)
            const metapatch_module_t* kind = metapatch_find_slot_kind(&editor.patch.image, 0, slot);
            const uint8_t param = static_cast<uint8_t>(i % 10 % (kind->param_count > 0 ? kind->param_count : 1));
            const metapatch_param_t* record = metapatch_find_param(kind, param);
            auto knob = std::make_unique<OPEParamKnob>(editor, metapatch_param_coords_t{0, slot, param}, *record);
            knob->setBounds(0, i * knobSize, knobSize, knobSize);
            knob->setDisplayedValue(static_cast<uint8_t>((i * 37) % 128), param);
            if (i % 3 == 0)
            {
                monitor.modulated_offsets[i / 3] = static_cast<int16_t>(slot * 16 + param);
                monitor.modulated_values[i / 3] = static_cast<uint8_t>((i * 11) % 128);
            }
            column.addAndMakeVisible(*knob);
            knobs.push_back(std::move(knob));
        }
        for (auto& knob : knobs)
            knob->updateFeedback(monitor);
    }

    ~KnobColumn()
    {
        knobs.clear();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    void paint()
    {
        juce::Graphics g(image);
        column.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(knobSize / 2, knobSize / 2));
    }

    std::unique_ptr<OPELookAndFeel> lookAndFeel;
    FakeEditor editor;
    juce::Component column;
    std::vector<std::unique_ptr<OPEParamKnob>> knobs;
    juce::Image image{juce::Image::ARGB, knobSize, knobSize * knobCount, true, juce::SoftwareImageType()};
};

void perKnob(benchmark::State& state)
{
    state.counters["us_per_knob"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * knobCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_PaintKnobColumn(benchmark::State& state)
{
    KnobColumn column;
    for (auto _ : state)
        column.paint();
    perKnob(state);
}
BENCHMARK(BM_PaintKnobColumn)->Unit(benchmark::kMicrosecond);

void BM_PaintKnobColumnValuesChanging(benchmark::State& state)
{
    KnobColumn column;
    uint8_t step = 0;
    for (auto _ : state)
    {
        ++step;
        for (size_t i = 0; i < column.knobs.size(); ++i)
            column.knobs[i]->setDisplayedValue(static_cast<uint8_t>((i * 37 + step) % 128), 0);
        column.paint();
    }
    perKnob(state);
}
BENCHMARK(BM_PaintKnobColumnValuesChanging)->Unit(benchmark::kMicrosecond);

// Reference: the column's image filled with one colour, timed the same way.
void BM_ReferenceFillKnobColumn(benchmark::State& state)
{
    juce::Image image(juce::Image::ARGB, knobSize, knobSize * knobCount, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xFF336699));
        benchmark::DoNotOptimize(image.getPixelAt(knobSize / 2, knobSize / 2));
    }
    perKnob(state);
}
BENCHMARK(BM_ReferenceFillKnobColumn)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Painting cost of the editor's knobs with JUCE's software renderer: one column
// of thirty knobs repainted into an image, as an idle view's feedback redraws
// would. Reported per repaint of the column and per knob.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPELookAndFeel.h"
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

void BM_PaintKnobColumn(benchmark::State& state)
{
    auto lookAndFeel = OPELookAndFeel::create(opeMakeAppearance(1, 6));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    FakeEditor editor;
    juce::Component column;
    column.setOpaque(true);
    column.setSize(knobSize, knobSize * knobCount);
    std::vector<std::unique_ptr<OPEParamKnob>> knobs;
    // The Patch's and the two mixes' parameters: unipolar and bipolar, some modulated.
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

    juce::Image image(juce::Image::ARGB, column.getWidth(), column.getHeight(), true,
                      juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        column.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(knobSize / 2, knobSize / 2));
    }
    state.counters["us_per_knob"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * knobCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    knobs.clear();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
BENCHMARK(BM_PaintKnobColumn)->Unit(benchmark::kMicrosecond);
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

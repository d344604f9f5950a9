// Cost of the patch views with JUCE's software renderer: a full repaint of the
// patch-view area (1056 x 560) in the advanced and the simple view, and an idle
// feedback pass (the engine's values unchanged since the last tick) over every
// control of the advanced view; and building the advanced view with its first
// full refresh. The patch is a factory patch with boxes in most
// slots and modulated parameters.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEAdvancedViewComponent.h"
#include "editor/controls/OPESimpleViewComponent.h"
#include "editor_test_rig.h"
#include "engine/patch/factory_bank.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int viewWidth = 1056, viewHeight = 560;

// The factory patch with the most modules in use.
metapatch_record_t busiestFactoryPatch()
{
    std::vector<metapatch_record_t> bank(200);
    metapatch_load_factory_bank(bank.data());
    size_t best = 0;
    int bestCount = -1;
    for (size_t p = 0; p < bank.size(); ++p)
    {
        int count = 0;
        for (uint8_t section : {METAPATCH_SECTION_OSC, METAPATCH_SECTION_FX, METAPATCH_SECTION_MOD})
            for (uint8_t slot = 0; slot < metapatch_families[section].slot_count; ++slot)
                count += metapatch_find_slot_bytes(&bank[p].image, section, slot)[0] != 0;
        if (count > bestCount)
        {
            best = p;
            bestCount = count;
        }
    }
    return bank[best];
}

// Live values as the feedback tick hands them over: every mapping's destination modulated.
struct Monitor
{
    explicit Monitor(const metapatch_t& image)
    {
        for (auto& offset : block.modulated_offsets)
            offset = -1;
        int slot = 0;
        for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS && slot < SYNTH_DSP_MODULATION_SLOTS; ++m)
        {
            const uint8_t* mapping = metapatch_find_slot_bytes(&image, METAPATCH_SECTION_MAPPINGS, m);
            if (mapping[0] == 0)
                continue;
            const metapatch_module_coords_t c = metapatch_module_coords(mapping[1]);
            const uint8_t section = metapatch_coords_section(c), moduleSlot = metapatch_coords_slot(c);
            const metapatch_module_t* kind = metapatch_find_slot_kind(&image, section, moduleSlot);
            metapatch_destination_t d{};
            if (kind == nullptr || !metapatch_find_destination(kind, mapping[2], &d) || d.param == nullptr)
                continue;
            block.modulated_offsets[slot] = static_cast<int16_t>(
                metapatch_section_offsets[section] + moduleSlot * metapatch_families[section].bytes_per_slot + d.entry);
            block.modulated_values[slot] = static_cast<uint8_t>((slot * 29 + 11) % 128);
            ++slot;
        }
        for (int i = 0; i < METAPATCH_VALUE_SOURCE_COUNT; ++i)
            block.value_sources[i] = static_cast<float>(i % 7) / 7.0f;
        for (int i = 0; i < static_cast<int>(METAPATCH_MAPPING_SLOTS); ++i)
            outputs[i] = static_cast<float>(i % 5) / 5.0f;
        block.mapping_outputs = outputs;
        block.activity = activity;
        block.time = 5000;
    }

    synth_dsp_monitor_block_t block{};
    float outputs[METAPATCH_MAPPING_SLOTS] = {};
    float activity[SYNTH_DSP_STAGE_ACTIVITY] = {};
};

metapatch_change_map_t wholeMap()
{
    metapatch_change_map_t map;
    std::memset(map.entries, METAPATCH_CHANGE_WHOLE, sizeof(map.entries));
    return map;
}

struct Fixture
{
    Fixture() : lookAndFeel(OPELookAndFeel::create(opeMakeAppearance(0, 6)))
    {
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
        editor.patch = busiestFactoryPatch();
        monitor = std::make_unique<Monitor>(editor.patch.image);
    }
    ~Fixture() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    std::unique_ptr<OPELookAndFeel> lookAndFeel;
    FakeEditor editor;
    std::unique_ptr<Monitor> monitor;
};

void repaint(benchmark::State& state, juce::Component& view)
{
    juce::Image image(juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(viewWidth / 2, viewHeight / 2));
    }
}

void BM_RepaintAdvancedView(benchmark::State& state)
{
    Fixture f;
    OPEAdvancedViewComponent view(f.editor);
    view.setSize(viewWidth, viewHeight);
    view.patchChanged(wholeMap());
    view.updateFeedback(f.monitor->block);
    repaint(state, view);
}
BENCHMARK(BM_RepaintAdvancedView)->Unit(benchmark::kMillisecond);

void BM_RepaintSimpleView(benchmark::State& state)
{
    Fixture f;
    OPESimpleViewComponent view(f.editor);
    view.setSize(viewWidth, viewHeight);
    view.appearance = f.lookAndFeel->getAppearance();
    view.showPage();
    view.patchChanged(wholeMap());
    view.updateFeedback(f.monitor->block);
    repaint(state, view);
}
BENCHMARK(BM_RepaintSimpleView)->Unit(benchmark::kMillisecond);

// Building the view and its first full refresh, as opening the editor does.
void BM_BuildAdvancedView(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        OPEAdvancedViewComponent view(f.editor);
        view.setSize(viewWidth, viewHeight);
        view.patchChanged(wholeMap());
        benchmark::DoNotOptimize(view.getColumn(3).getContents().getHeight());
    }
}
BENCHMARK(BM_BuildAdvancedView)->Unit(benchmark::kMillisecond);

void BM_IdleFeedbackPassAdvancedView(benchmark::State& state)
{
    Fixture f;
    OPEAdvancedViewComponent view(f.editor);
    view.setSize(viewWidth, viewHeight);
    view.patchChanged(wholeMap());
    view.updateFeedback(f.monitor->block); // the first pass takes the values; the next ones find them unchanged
    int controls = 0;
    view.forEachModule([&controls](OPEModuleComponent& box, OPEModuleColumnComponent&, int) {
        controls += static_cast<int>(box.getControls().size());
    });
    for (auto _ : state)
        view.updateFeedback(f.monitor->block);
    state.counters["controls"] = controls;
}
BENCHMARK(BM_IdleFeedbackPassAdvancedView)->Unit(benchmark::kMicrosecond);
} // namespace

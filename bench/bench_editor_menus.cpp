// Building the mapping destination menu (every destination of every module of
// the patch, as the value meters' "Add mapping to..." and the mapping editor
// show it): on a full patch, every oscillator, effect and modulator slot holding
// the kind of its section with the most destinations and all 32 mappings used,
// and on the empty patch as the reference.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/controls/OPEParamMenus.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

namespace
{
void set(metapatch_t& image, uint8_t section, uint8_t slot, uint8_t param, uint8_t value)
{
    metapatch_change_map_t changes;
    metapatch_change_map_clear(&changes);
    const metapatch_edit_t edit{METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, slot, param, value)};
    metapatch_apply_edit(&image, &edit, &changes);
}

metapatch_t emptyPatch()
{
    metapatch_record_t record;
    metapatch_init_empty(&record);
    return record.image;
}

metapatch_t fullPatch()
{
    metapatch_t image = emptyPatch();
    for (uint8_t section : {METAPATCH_SECTION_OSC, METAPATCH_SECTION_FX, METAPATCH_SECTION_MOD})
    {
        const metapatch_family_t& family = metapatch_families[section];
        uint8_t widest = 1;
        for (uint8_t k = 1; k < family.kind_count; ++k)
            if (family.kinds[k].destination_count > family.kinds[widest].destination_count)
                widest = k;
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
            set(image, section, slot, 0, widest);
    }
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
        set(image, METAPATCH_SECTION_MAPPINGS, m, 0, static_cast<uint8_t>(1 + m % 5));
    return image;
}

void buildMenu(benchmark::State& state, const metapatch_t& image)
{
    int items = 0;
    for (auto _ : state)
    {
        const juce::PopupMenu menu = OPEParamMenus::buildParameterMenu(255, 255, image);
        benchmark::DoNotOptimize(menu.getNumItems());
    }
    const juce::PopupMenu menu = OPEParamMenus::buildParameterMenu(255, 255, image);
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        ++items;
    state.counters["items"] = items;
}

void BM_BuildDestinationMenuFullPatch(benchmark::State& state)
{
    buildMenu(state, fullPatch());
}
BENCHMARK(BM_BuildDestinationMenuFullPatch)->Unit(benchmark::kMillisecond);

void BM_BuildDestinationMenuEmptyPatch(benchmark::State& state)
{
    buildMenu(state, emptyPatch());
}
BENCHMARK(BM_BuildDestinationMenuEmptyPatch)->Unit(benchmark::kMillisecond);
} // namespace

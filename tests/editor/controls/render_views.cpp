// Renders the patch views to PNG files so their drawing can be looked at: for
// each of the five appearance settings, at 100% and 150%, one sheet with the
// signal strip (signal view and both scopes), the advanced view at the window's
// size and both simple-view pages, all with live feedback. With --coverage it
// also renders, for the same settings and scales, a sheet per section with the
// box of every oscillator, effect and modulator kind, each taken from the
// advanced view of the first factory patch that uses it, in that patch's
// colour. Usage: editor_views_render <output folder> [--coverage]
#include "editor_test_rig.h"

#include "editor/controls/OPEAdvancedViewComponent.h"
#include "editor/controls/OPEScopeComponent.h"
#include "editor/controls/OPESignalComponent.h"
#include "editor/controls/OPESimpleViewComponent.h"
#include "engine/patch/factory_bank.h"
#include "support/x11_atoms.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <algorithm>
#include <set>
#include <vector>

namespace
{
// The advanced and simple views each fill 1056 by 560; the strip above them is 80 high with the
// scopes taking its rightmost 200.
constexpr int viewWidth = 1056, viewHeight = 560;
constexpr int stripHeight = 80, scopeWidth = 200;

// The look an "Appearance" setting draws as: 0 (automatic) and 1 are the light look.
constexpr uint32_t lookOfSetting(int setting)
{
    // Setting 0 and 1 both give look 0; 2, 3 and 4 give looks 1, 2 and 3.
    return setting >= 1 ? static_cast<uint32_t>(setting - 1) : 0u;
}

// Every entry of the change map is set to the whole-patch mark, so a view treats every part of the
// patch as changed.
metapatch_change_map_t wholeMap()
{
    metapatch_change_map_t map;
    std::memset(map.entries, METAPATCH_CHANGE_WHOLE, sizeof(map.entries));
    return map;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream appends to an existing file, so the old one is deleted first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Live values that move something in every kind of display.
struct Feedback
{
    // Values come from fixed formulas, so every run draws the same frames.
    Feedback()
    {
        for (auto& offset : monitor.modulated_offsets)
            offset = -1;
        // Activity cycles through tenths: i = 0, 1, 2, 3 give 0.0, 0.7, 0.3 and 1.0, since (i*7) %
        // 11 yields 0, 7, 3 and 10.
        for (int i = 0; i < SYNTH_DSP_STAGE_ACTIVITY; ++i)
            activity[i] = static_cast<float>((i * 7) % 11) / 10.0f;
        for (int i = 0; i < static_cast<int>(METAPATCH_MAPPING_SLOTS); ++i)
            mappingOutputs[i] = std::sin(static_cast<float>(i) * 1.3f);
        // The monitor points into this object's own arrays, so a copy of Feedback would still
        // point at the original's arrays.
        monitor.activity = activity;
        monitor.mapping_outputs = mappingOutputs;
        monitor.time = 1000;
        // Value source 0 is left at zero; the others range from 0.05 to 0.95, and the bend source
        // is then set negative to draw a bipolar value.
        for (int i = 1; i < METAPATCH_VALUE_SOURCE_COUNT; ++i)
            monitor.value_sources[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i));
        monitor.value_sources[METAPATCH_VALUE_SOURCE_BEND] = -0.3f;
    }

    // Modulates the first parameters that mappings of the patch drive.
    void modulate(const metapatch_t& image)
    {
        // At most 8 modulated entries are filled, one per mapping that is in use and whose
        // destination resolves to a parameter.
        int slot = 0;
        for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS && slot < 8; ++m)
        {
            const uint8_t* mapping = metapatch_find_slot_bytes(&image, METAPATCH_SECTION_MAPPINGS, m);
            // A mapping whose first byte is 0 is skipped; its second byte names the module and its
            // third the destination within that module's kind.
            if (mapping[0] == 0)
                continue;
            const metapatch_module_coords_t c = metapatch_module_coords(mapping[1]);
            const metapatch_module_t* kind =
                metapatch_find_slot_kind(&image, metapatch_coords_section(c), metapatch_coords_slot(c));
            metapatch_destination_t d{};
            if (kind == nullptr || !metapatch_find_destination(kind, mapping[2], &d) || d.param == nullptr)
                continue;
            // The offset counts patch bytes: section start, plus slot times the section's bytes
            // per slot, plus the destination's entry; for example, start 40, slot 2 of 12 bytes
            // and entry 3 give 67.
            monitor.modulated_offsets[slot] = static_cast<int16_t>(
                metapatch_section_offsets[metapatch_coords_section(c)] +
                metapatch_coords_slot(c) * metapatch_families[metapatch_coords_section(c)].bytes_per_slot +
                d.entry);
            // Each entry gets a different value within 0 to 127: slots 0, 1, 2 and 3 give 20, 57,
            // 94 and 3.
            monitor.modulated_values[slot] = static_cast<uint8_t>((slot * 37 + 20) % 128);
            ++slot;
        }
    }

    synth_dsp_monitor_block_t monitor{};
    float activity[SYNTH_DSP_STAGE_ACTIVITY] = {};
    float mappingOutputs[METAPATCH_MAPPING_SLOTS] = {};
};

// The strip above the patch views: the signal view and the two scopes.
class Strip : public juce::Component
{
public:
    // Lays out the signal view across the left 856 pixels, with the two 40-pixel scopes stacked on
    // the right.
    explicit Strip(FakeEditor& editor) : signal(editor), upper(editor), lower(editor)
    {
        addAndMakeVisible(signal);
        addAndMakeVisible(upper);
        addAndMakeVisible(lower);
        setSize(viewWidth, stripHeight);
        signal.setBounds(0, 0, viewWidth - scopeWidth, stripHeight);
        upper.setBounds(viewWidth - scopeWidth, 0, scopeWidth, stripHeight / 2);
        lower.setBounds(viewWidth - scopeWidth, stripHeight / 2, scopeWidth, stripHeight / 2);
        // The upper scope follows the last focused module, set to modulator slot 0; the lower
        // follows the expression source.
        upper.showLastFocused();
        upper.setLastFocusedModule(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 0));
        lower.showSource(METAPATCH_VALUE_SOURCE_EXPRESSION);
    }

    // Refreshes the signal view from the whole patch, then pushes 150 samples so both scopes have
    // a filled history.
    void show(FakeEditor& editor, Feedback& feedback)
    {
        signal.refreshFromPatch(wholeMap(), editor.patch.image);
        signal.updateLevels(feedback.monitor);
        signal.setMonitoredModule(SYNTH_DSP_MONITOR_FX1);
        for (int i = 0; i < 150; ++i)
        {
            // A sine on the first modulator source and a 50-step ramp on expression; these writes
            // leave both sources at their last values in the shared block for the views shown
            // afterwards.
            feedback.monitor.value_sources[METAPATCH_VALUE_SOURCE_MOD1] = 0.5f + 0.4f * std::sin(i * 0.15f);
            feedback.monitor.value_sources[METAPATCH_VALUE_SOURCE_EXPRESSION] = static_cast<float>(i % 50) / 50.0f;
            upper.pushValue(feedback.monitor);
            lower.pushValue(feedback.monitor);
        }
    }

    OPESignalComponent signal;
    OPEScopeComponent upper, lower;
};

// One sheet: the strip, the advanced view and the two simple-view pages.
class Sheet : public juce::Component
{
public:
    // The strip, the advanced view and the two simple pages are stacked vertically, for a total
    // height of 80 + 3 * 560 = 1760.
    explicit Sheet(FakeEditor& e) : editor(e), strip(e), advanced(e), simpleMain(e), simpleAlt(e)
    {
        setOpaque(true);
        addAndMakeVisible(strip);
        addAndMakeVisible(advanced);
        addAndMakeVisible(simpleMain);
        addAndMakeVisible(simpleAlt);
        strip.setTopLeftPosition(0, 0);
        advanced.setBounds(0, stripHeight, viewWidth, viewHeight);
        simpleMain.setBounds(0, stripHeight + viewHeight, viewWidth, viewHeight);
        simpleAlt.setBounds(0, stripHeight + 2 * viewHeight, viewWidth, viewHeight);
        setSize(viewWidth, stripHeight + 3 * viewHeight);
    }

    // The strip is shown first, then the advanced view gets the whole-patch change, a selection on
    // oscillator slot 0 and the live feedback.
    void show(uint64_t appearance, Feedback& feedback)
    {
        strip.show(editor, feedback);
        advanced.patchChanged(wholeMap());
        advanced.selectionChanged(metapatch_make_module_coords(METAPATCH_SECTION_OSC, 0));
        advanced.updateFeedback(feedback.monitor);
        for (OPESimpleViewComponent* view : {&simpleMain, &simpleAlt})
        {
            // The alternate flag is set before showPage so each simple view builds its own page,
            // and cleared afterwards so later code sees the main page.
            editor.simpleMatrixAlternate = view == &simpleAlt;
            view->appearance = appearance;
            view->showPage();
            view->patchChanged(wholeMap());
            view->updateFeedback(feedback.monitor);
        }
        editor.simpleMatrixAlternate = false;
    }

    // The sheet paints magenta behind its children, so any area no view covers shows up in the
    // image.
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::magenta); } // gaps would show

    FakeEditor& editor;
    Strip strip;
    OPEAdvancedViewComponent advanced;
    OPESimpleViewComponent simpleMain, simpleAlt;
};

// Every oscillator, effect and modulator kind as the box of the first factory
// patch that uses it, drawn in that patch's advanced view in the given look and
// scale, tiled four across. Returns the sheets by section; kinds no factory
// patch uses are listed in `unused`.
std::vector<std::pair<juce::String, juce::Image>> kindSheets(FakeEditor& editor, OPELookAndFeel& lookAndFeel,
                                                             const std::vector<metapatch_record_t>& bank,
                                                             Feedback& feedback, uint32_t look, float scale,
                                                             std::vector<juce::String>& unused)
{
    struct Use
    {
        // A patch of -1 means no factory patch uses the kind yet.
        int patch = -1;
        uint8_t slot = 0;
    };
    std::vector<std::pair<juce::String, juce::Image>> sheets;
    // One advanced view is reused for every kind; it is reloaded with each chosen patch.
    OPEAdvancedViewComponent view(editor);
    view.setSize(viewWidth, viewHeight);
    const struct
    {
        uint8_t section;
        const char* name;
    } sections[] = {{METAPATCH_SECTION_OSC, "oscillators"}, {METAPATCH_SECTION_FX, "effects"},
                    {METAPATCH_SECTION_MOD, "modulators"}};
    for (const auto& sec : sections)
    {
        const metapatch_family_t& family = metapatch_families[sec.section];
        std::vector<juce::Image> tiles;
        std::vector<juce::String> captions;
        // Kinds start at 1; kind 0 is what richestPatch treats as an empty slot.
        for (uint8_t kind = 1; kind < family.kind_count; ++kind)
        {
            Use use;
            // The outer condition stops at the first patch with a match, and break leaves the slot
            // loop, so the first patch and its lowest slot are used.
            for (size_t p = 0; p < bank.size() && use.patch < 0; ++p)
                for (uint8_t slot = 0; slot < family.slot_count; ++slot)
                    if (metapatch_find_slot_bytes(&bank[p].image, sec.section, slot)[0] == kind)
                    {
                        use = {static_cast<int>(p), slot};
                        break;
                    }
            if (use.patch < 0)
            {
                unused.push_back(juce::String(sec.name) + " " + juce::String(kind));
                continue;
            }
            // Replaces the editor's patch and sets the appearance from that patch's colour byte;
            // values above 8 fall back to accent 0.
            editor.patch = bank[static_cast<size_t>(use.patch)];
            const uint8_t colour = editor.patch.image.bytes[1];
            lookAndFeel.setAppearance(opeMakeAppearance(look, colour <= 8 ? colour : 0));
            // Makes the view pick up the new appearance before it reloads the patch.
            view.sendLookAndFeelChange();
            view.patchChanged(wholeMap());
            feedback.modulate(editor.patch.image);
            view.updateFeedback(feedback.monitor);
            OPEModuleComponent* box = view.findModule(metapatch_make_module_coords(sec.section, use.slot));
            // The tile is rendered at the sheet's scale, so a 1.5 sheet gets sharp 1.5 tiles.
            tiles.push_back(box->createComponentSnapshot(box->getLocalBounds(), true, scale));
            captions.push_back("patch " + juce::String(use.patch + 1) + ", slot " + juce::String(use.slot + 1));
        }
        // Masonry: each tile into the shortest of four columns, a caption line above it.
        constexpr int columns = 4, captionHeight = 14, tileWidth = 264;
        int heights[columns] = {};
        std::vector<juce::Point<int>> places;
        for (const juce::Image& tile : tiles)
        {
            // Each tile goes into the column with the least height so far, ties going to the
            // leftmost.
            const int c = static_cast<int>(std::min_element(heights, heights + columns) - heights);
            places.emplace_back(c * tileWidth, heights[c]);
            // Heights are kept in unscaled units: a 150-pixel tile at scale 1.5 counts as 100, so
            // the column grows by 14 + 100 + 6 = 120.
            heights[c] += captionHeight + juce::roundToInt(static_cast<float>(tile.getHeight()) / scale) + 6;
        }
        const int sheetHeight = *std::max_element(heights, heights + columns);
        // Pixel size is units times scale: 4 * 264 * 1.5 = 1584 pixels wide at 150%.
        juce::Image sheet(juce::Image::RGB, juce::roundToInt(columns * tileWidth * scale),
                          juce::roundToInt(static_cast<float>(sheetHeight) * scale), true);
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::white);
        // Drawing after this is in unscaled units, matching places and heights.
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setFont(11.0f);
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            g.setColour(juce::Colours::black);
            g.drawText(captions[i], places[i].x + 2, places[i].y, tileWidth - 4, captionHeight,
                       juce::Justification::centredLeft);
            // The tile was drawn at the sheet's scale: it lands pixel for pixel.
            g.drawImageTransformed(tiles[i], juce::AffineTransform::scale(1.0f / scale)
                                                 .translated(static_cast<float>(places[i].x),
                                                             static_cast<float>(places[i].y + captionHeight)));
        }
        // Sheets are named after the section, for example "kinds-effects".
        sheets.emplace_back(juce::String("kinds-") + sec.name, sheet);
    }
    return sheets;
}

// The factory patch that uses the most kinds.
int richestPatch(const std::vector<metapatch_record_t>& bank)
{
    int best = 0;
    size_t bestCount = 0;
    for (size_t p = 0; p < bank.size(); ++p)
    {
        // Kinds are counted once per patch, keyed as section * 100 + kind, so sections stay apart
        // while kind numbers stay under 100.
        std::set<int> kinds;
        for (uint8_t section : {METAPATCH_SECTION_OSC, METAPATCH_SECTION_FX, METAPATCH_SECTION_MOD})
            for (uint8_t slot = 0; slot < metapatch_families[section].slot_count; ++slot)
                if (const uint8_t kind = metapatch_find_slot_bytes(&bank[p].image, section, slot)[0]; kind != 0)
                    kinds.insert(section * 100 + kind);
        // Strictly greater, so on a tie the earlier patch is kept; an empty bank returns 0.
        if (kinds.size() > bestCount)
        {
            best = static_cast<int>(p);
            bestCount = kinds.size();
        }
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: editor_views_render <output folder> [--coverage]\n";
        return 2;
    }
    // Coverage is turned on only when the second argument is exactly "--coverage".
    const bool coverage = argc > 2 && std::strcmp(argv[2], "--coverage") == 0;
    if (std::getenv("DISPLAY") != nullptr)
        internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    int written = 0, failed = 0;
    {
        // A bank of 200 records is handed to the loader to fill.
        std::vector<metapatch_record_t> bank(200);
        metapatch_load_factory_bank(bank.data());
        auto lookAndFeel = OPELookAndFeel::create(0);
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
        FakeEditor editor;

        // A patch with many kinds of boxes.
        const int shown = richestPatch(bank);
        editor.patch = bank[static_cast<size_t>(shown)];
        // Taken from the patch's colour byte, as in kindSheets; values above 8 give accent 0.
        const uint32_t accent = editor.patch.image.bytes[1] <= 8 ? editor.patch.image.bytes[1] : 0;
        Feedback feedback;
        // Modulation entries are filled once from the shown patch and reused by every sheet.
        feedback.modulate(editor.patch.image);
        // The patch number is printed counting from 1.
        std::cout << "sheets show factory patch " << shown + 1 << "\n";

        // The five "Appearance" settings.
        for (int setting = 0; setting <= 4; ++setting)
        {
            const uint64_t appearance = opeMakeAppearance(lookOfSetting(setting), accent);
            lookAndFeel->setAppearance(appearance);
            // A fresh sheet per setting, sharing the editor and feedback; show mutates the
            // feedback's scope sources each time.
            Sheet sheet(editor);
            sheet.setLookAndFeel(lookAndFeel.get());
            sheet.show(appearance, feedback);
            const juce::String name = "views-appearance" + juce::String(setting);
            // Each setting gives two files, at 100% and at 150%, for 10 sheets in all.
            for (float scale : {1.0f, 1.5f})
                (writePng(sheet.createComponentSnapshot(sheet.getLocalBounds(), true, scale),
                          folder.getChildFile(name + (scale > 1.0f ? "@150.png" : ".png")))
                     ? written
                     : failed)++;
            sheet.setLookAndFeel(nullptr);
        }

        if (coverage)
        {
            // The five settings, as for the sheets above.
            std::vector<juce::String> unused;
            // Ten runs of three sections give 30 coverage sheets; kindSheets changes the editor's
            // patch and the look-and-feel's appearance, which nothing after it uses.
            for (int setting = 0; setting <= 4; ++setting)
                for (float scale : {1.0f, 1.5f})
                {
                    // The unused list is cleared per run, so the printed list comes from the last
                    // run.
                    unused.clear();
                    const juce::String suffix = "-appearance" + juce::String(setting) + (scale > 1.0f ? "@150" : "");
                    for (const auto& [name, image] :
                         kindSheets(editor, *lookAndFeel, bank, feedback, lookOfSetting(setting), scale, unused))
                        (writePng(image, folder.getChildFile(name + suffix + ".png")) ? written : failed)++;
                }
            std::cout << "kinds no factory patch uses: " << (unused.empty() ? juce::String("none")
                                                                             : juce::StringArray(unused.data(),
                                                                                                 static_cast<int>(unused.size()))
                                                                                   .joinIntoString(", "))
                      << "\n";
        }
        // Cleared before the look-and-feel is destroyed at the end of the block.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    std::cout << written << " images written to " << folder.getFullPathName() << ", " << failed << " failed\n";
    // Success needs no failed writes and at least one written image.
    return failed == 0 && written > 0 ? 0 : 1;
}

// The audio path of the current patch as a diagram: three oscillator boxes feed
// the main and the auxiliary bus, which run as two rows through the five effect
// slots (each effect on the row or rows it processes) into the pan box and the
// reverb, and on to the output. Every line is lit by the monitored voice's level
// on that part of the path. A click on a box selects its module; holding it for
// 200 ms listens to that point for as long as the button is held; the box of
// the point being monitored is drawn inverted.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/controls/OPETimer.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch_edit.h"
#include "engine/voice/voice_monitor.h"

#include <array>
#include <cstdint>
#include <memory>

class OPESignalComponent : public juce::Component
{
public:
    static constexpr int levelCount = SYNTH_DSP_STAGE_ACTIVITY; // 27
    static constexpr int longPressMs = 200;

    // Row codes of the effect boxes.
    enum EffectRow : uint8_t
    {
        bothBuses = 0,
        mainBus = 1,
        auxBus = 2,
        emptySlot = 3,
    };

    class ModuleComponent : public juce::Component
    {
    public:
        ModuleComponent(OPEEditor& editor, metapatch_module_coords_t coords, int monitorPoint);

        // Stores the help; a box that can be monitored says so.
        void setHelp(const juce::String& title, const juce::String& text);

        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        OPEEditor& editor;
        OPETimer longPressTimer;
        juce::String label;
        juce::String helpTitle, helpText;
        metapatch_module_coords_t coords;
        int monitorPoint;
        bool inUse = false;
        bool monitored = false;
        bool selected = false; // the editor's selected module is this box's
    };

    class BackgroundComponent : public juce::Component
    {
    public:
        explicit BackgroundComponent(OPESignalComponent& owner) : owner(owner) {}
        void paint(juce::Graphics& g) override;
        void resized() override;
        void parentSizeChanged() override;
        // Repaints what the last paint drew in the colour of level `i` (all of
        // the background before the first paint, nothing where it drew none).
        void repaintLevel(int i);

        OPESignalComponent& owner;
        // Per level, the bounds of the lines and dots the last paint drew in it.
        std::array<juce::Rectangle<int>, levelCount> drawnAreas{};
        bool painted = false;
    };

    explicit OPESignalComponent(OPEEditor& editor);
    ~OPESignalComponent() override;

    // Inverts the box of this point (none for 11 and above).
    void setMonitoredModule(int point);
    // Marks the boxes of the editor's selected module (the main mix has two: "Main" and "Pan").
    void setSelectedModule(metapatch_module_coords_t coords);

    // The patch refresh: the slot boxes' names and use, the effects' rows (laying
    // the view out again when one was recomputed) and, while no live levels have
    // come, the oscillators' static bus levels.
    void refreshFromPatch(const metapatch_change_map_t& changes, const metapatch_t& image);
    // A feedback tick: takes the levels that moved by two tenths or more.
    void updateLevels(const synth_dsp_monitor_block_t& monitor);
    // Feedback cleared: back to the patch's static bus levels.
    void clearLevels(const metapatch_t& image);

    void resized() override;

    // The part of the background between the oscillators and the two bus boxes.
    void updateLevelArea();

    ModuleComponent& oscillatorBox(int k) noexcept { return *oscillatorBoxes[static_cast<size_t>(k)]; }
    ModuleComponent& effectBox(int k) noexcept { return *effectBoxes[static_cast<size_t>(k)]; }
    BackgroundComponent& getBackground() noexcept { return background; }

    // Fields the editor's refresh and feedback write (through the operations above).
    std::array<uint8_t, 5> effectBus{emptySlot, emptySlot, emptySlot, emptySlot, emptySlot};
    std::array<float, levelCount> levels{};
    bool levelsLive = false;
    juce::Rectangle<int> levelArea;

    ModuleComponent mainBox, auxBox, reverbBox, panBox, outBox;

private:
    template <class F>
    void forEachBox(F&& f);
    // Sets the static levels from the patch; true when any changed.
    bool setStaticLevels(const metapatch_t& image);
    void refreshSlotBox(ModuleComponent& box, const metapatch_module_t* kind, uint8_t section, uint8_t slot);

    OPEEditor& editor;
    std::array<std::unique_ptr<ModuleComponent>, 3> oscillatorBoxes;
    std::array<std::unique_ptr<ModuleComponent>, 5> effectBoxes;
    BackgroundComponent background{*this};
};

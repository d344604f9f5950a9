// The full view of the patch: every slot as a module box, in four titled
// columns of 264 pixels that scroll sideways ("GENERAL", "OSCILLATORS",
// "EFFECTS", "MODULATORS"), and the row of the 32 mappings along the bottom.
// The editor window drives it through OPEEditorView.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/OPEEditorView.h"
#include "editor/controls/OPEModuleColumnComponent.h"

#include <array>

class OPEAdvancedViewComponent : public juce::Component, public OPEEditorView, public juce::ComponentListener
{
public:
    static constexpr int columnWidth = 264;
    static constexpr int mappingRowHeight = 146;

    class AdvancedViewViewport : public juce::Viewport
    {
    public:
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
    };

    class AdvancedViewViewportContents : public juce::Component
    {
    public:
        explicit AdvancedViewViewportContents(OPEAdvancedViewComponent& owner) : owner(owner) {}
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        OPEAdvancedViewComponent& owner;
    };

    // Builds the five columns with a box for every slot of the patch. The boxes
    // build their controls at the first full patch refresh.
    explicit OPEAdvancedViewComponent(OPEEditor& editor);
    ~OPEAdvancedViewComponent() override;

    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component& component) override;

    void updateFeedback(const synth_dsp_monitor_block_t& monitor) override;
    void clearFeedback() override;
    void patchChanged(const metapatch_change_map_t& changes) override;
    void selectionChanged(metapatch_module_coords_t coords) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Places the four columns side by side in the scrolled contents.
    void layoutColumns();

    AdvancedViewViewport& getViewport() noexcept { return viewport; }
    OPEModuleColumnComponent& getColumn(int index) noexcept { return *columns[static_cast<size_t>(index)]; }
    OPEModuleColumnComponent& getMappingRow() noexcept { return mappingRow; }
    // The box of a slot (null for a slot the patch does not have).
    OPEModuleComponent* findModule(metapatch_module_coords_t coords) noexcept;
    // Calls f(box, column, index in the column) for every box: the four columns, then the mapping row.
    template <class F>
    void forEachModule(F&& f);

private:
    AdvancedViewViewportContents contents{*this};
    AdvancedViewViewport viewport;
    OPEModuleColumnComponent generalColumn, oscillatorColumn, effectColumn, modulatorColumn, mappingRow;
    std::array<OPEModuleColumnComponent*, 4> columns;
    int lastDragX = 0;
    bool layingOut = false;
};

template <class F>
void OPEAdvancedViewComponent::forEachModule(F&& f)
{
    for (OPEModuleColumnComponent* column : columns)
        for (int i = 0; i < column->getNumModules(); ++i)
            f(*column->getModule(i), *column, i);
    for (int i = 0; i < mappingRow.getNumModules(); ++i)
        f(*mappingRow.getModule(i), mappingRow, i);
}

// A titled strip of module boxes: a row of header buttons (one per box) above a
// scrolling area where the boxes stand from top to bottom, or, for the mapping
// row, side by side. It owns its boxes and buttons, lays them out whenever a box
// changes size, scrolls by wheel, scroll bar or by dragging the background and
// while a box is dragged near its edge, keeps the selected box in view, and is
// the drag-and-drop container in which module drags run.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/controls/OPEModuleComponent.h"
#include "editor/controls/OPESmallWidgets.h"

#include <memory>
#include <vector>

class OPEModuleColumnComponent : public juce::Component,
                                 public juce::ComponentListener,
                                 public OPEModuleComponentContainer,
                                 public juce::DragAndDropContainer
{
public:
    static constexpr int headerHeight = 24;
    static constexpr int buttonRowHeight = 20;

    class ColumnScrollBar : public juce::ScrollBar
    {
    public:
        using juce::ScrollBar::ScrollBar;
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    };

    class ColumnViewport : public juce::Viewport
    {
    public:
        bool horizontal = false;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        void paint(juce::Graphics& g) override;
        juce::ScrollBar* createScrollBarComponent(bool isVertical) override;
    };

    class ColumnViewportContents : public juce::Component
    {
    public:
        explicit ColumnViewportContents(OPEModuleColumnComponent& owner);
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        OPEModuleColumnComponent& owner;
        int lastDragX = 0, lastDragY = 0;
    };

    OPEModuleColumnComponent(OPEEditor& editor, const char* title, bool horizontal, bool forwardMouseToParent);
    ~OPEModuleColumnComponent() override;

    // Takes ownership of a box, makes its header button and lays the column out.
    void addModule(std::unique_ptr<OPEModuleComponent> box);
    // Selects the box at these coordinates (and no other) and scrolls it into view.
    void selectModule(metapatch_module_coords_t coords);
    // Places the boxes one after the other in the viewport's contents.
    void layoutModules();

    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged(juce::Component& component) override;

    bool isHorizontal() override { return horizontal; }
    void autoScrollForDrag(const juce::MouseEvent& e) override;
    void forwardMouseDown(const juce::MouseEvent& e) override;
    void forwardMouseDrag(const juce::MouseEvent& e) override;
    void forwardMouseUp(const juce::MouseEvent& e) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumModules() const noexcept { return static_cast<int>(modules.size()); }
    OPEModuleComponent* getModule(int index) const noexcept;
    OPETextButton* getHeaderButton(int index) const noexcept;
    ColumnViewport& getViewport() noexcept { return viewport; }
    ColumnViewportContents& getContents() noexcept { return contents; }
    const juce::String& getTitle() const noexcept { return title; }

private:
    OPEEditor& editor;
    ColumnViewportContents contents{*this};
    ColumnViewport viewport;
    std::vector<std::unique_ptr<OPETextButton>> headerButtons;
    std::vector<std::unique_ptr<OPEModuleComponent>> modules;
    juce::String title;
    bool horizontal;
    bool forwardMouseToParent;
    bool layingOut = false;
};

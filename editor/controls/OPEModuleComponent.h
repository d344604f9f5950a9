// The box of one slot of the patch in the advanced view: a 20-pixel title bar
// and, below it, one control per parameter of the slot's module kind with its
// caption, laid out from the catalogue's grid cells. The box rebuilds its
// controls when the slot's kind (a mapping's source) changes, shows live
// feedback, has a context menu (copy, paste, reset, mapping shortcuts), moves
// its slot when dragged onto another box of its section, and carries a
// press-and-hold monitor button on the slots that have a listening point.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/controls/OPEHoverButton.h"
#include "editor/controls/OPEParamComponent.h"
#include "editor/controls/OPESmallWidgets.h"
#include "engine/catalogue/catalogue.h"
#include "engine/voice/voice_monitor.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// What a module box knows of the column that holds it.
class OPEModuleComponentContainer
{
public:
    virtual bool isHorizontal() = 0;
    virtual void autoScrollForDrag(const juce::MouseEvent& e) = 0;
    virtual void forwardMouseDown(const juce::MouseEvent& e) = 0;
    virtual void forwardMouseDrag(const juce::MouseEvent& e) = 0;
    virtual void forwardMouseUp(const juce::MouseEvent& e) = 0;

protected:
    ~OPEModuleComponentContainer() = default;
};

class OPEModuleComponent : public juce::Component, public juce::DragAndDropTarget
{
public:
    static constexpr int titleHeight = 20;
    static constexpr int noMonitorPoint = SYNTH_DSP_MONITOR_OFF;

    // The activity lamp of a mapping's title bar: the mapping's current output.
    class TitlebarActivityIndicator : public juce::Component
    {
    public:
        explicit TitlebarActivityIndicator(OPEEditor& editor);
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        OPEEditor& editor;
        juce::String helpTitle, helpText;
        float level = 0.0f; // -1..1
        bool selected = false;
    };

    class Titlebar : public juce::Component
    {
    public:
        // The headphones button: monitors while it is held.
        class IconPushButton : public OPEHoverButton
        {
        public:
            explicit IconPushButton(OPEEditor& editor) : OPEHoverButton(editor) {}
            void mouseDown(const juce::MouseEvent& e) override;
            void mouseUp(const juce::MouseEvent& e) override;
            void lookAndFeelChanged() override;
            void paint(juce::Graphics& g) override;

            std::function<void()> onPress;
            std::function<void(const juce::MouseEvent&)> onRelease;
            using OPEHoverButton::helpText;
            using OPEHoverButton::helpTitle;
            const char* icon = nullptr; // one glyph of the icon font, UTF-8
            bool selected = false;
            bool dimmed = false;
        };

        explicit Titlebar(OPEModuleComponent& owner);
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        OPEModuleComponent& owner;
        TitlebarActivityIndicator activityIndicator;
        IconPushButton monitorButton;
        juce::String moduleName, slotName;
        juce::String helpTitle, helpText;
        int monitorPoint = noMonitorPoint;
    };

    OPEModuleComponent(OPEEditor& editor, metapatch_module_coords_t coords);
    ~OPEModuleComponent() override;

    // entry: the change-map entry of the box's slot; headerButton: the column's
    // button of this box (may be null). True when the controls were rebuilt.
    virtual bool patchChanged(uint8_t entry, OPETextButton* headerButton);
    virtual void setSelected(bool selected);
    virtual void clearFeedback();
    virtual void updateFeedback(const synth_dsp_monitor_block_t& monitor);

    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    virtual void updateMonitorControls();
    virtual void updateTitlebar(OPETextButton* headerButton);

    // The context menu of the title bar (enabled: the title bar is enabled).
    void showModulePopupMenu(const juce::MouseEvent& e, bool enabled);
    // Acts on a chosen item of that menu (source: the value source the mapping
    // items were offered for; firstFree: the first free mapping when it opened).
    void handleMenuResult(int result, uint8_t source, bool mappingItemsOffered, int firstFree);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    void setContainer(OPEModuleComponentContainer* newContainer) noexcept { container = newContainer; }
    OPEModuleComponentContainer* getContainer() const noexcept { return container; }
    metapatch_module_coords_t getCoords() const noexcept { return coords; }
    uint8_t getSection() const noexcept { return metapatch_coords_section(coords); }
    uint8_t getSlot() const noexcept { return metapatch_coords_slot(coords); }
    bool isSelected() const noexcept { return selected; }
    bool isDraggable() const noexcept { return draggable; }
    bool isDimmed() const noexcept { return dimmed; }
    bool isSlotEmpty() const noexcept { return slotEmpty; }
    bool isDragHover() const noexcept { return dragHover; }
    bool isDropBefore() const noexcept { return dropBefore; }
    int getParamCount() const noexcept { return paramCount; }
    const std::vector<std::unique_ptr<OPEParamComponent>>& getControls() const noexcept { return controls; }
    const std::vector<std::unique_ptr<OPELabelComponent>>& getLabels() const noexcept { return labels; }
    OPEParamComponent* controlFor(int parameterIndex) const noexcept;
    Titlebar& getTitlebar() noexcept { return titlebar; }

private:
    friend class Titlebar;

    const metapatch_module_t* moduleRecord() const;
    const uint8_t* slotBytes() const;
    void showCurrentValues();
    void rebuild();
    void layoutGeneral(const metapatch_module_t& kind);
    void layoutMapping(const metapatch_module_t& kind);
    OPEParamComponent* addControl(std::unique_ptr<OPEParamComponent> control, int index);
    OPELabelComponent* addLabel(std::unique_ptr<OPELabelComponent> label);
    std::unique_ptr<OPELabelComponent> createLabel(const metapatch_param_t& param);
    void resetModule();

    OPEEditor& editor;
    Titlebar titlebar;
    std::vector<std::unique_ptr<OPEParamComponent>> controls;
    std::vector<std::unique_ptr<OPELabelComponent>> labels;
    std::array<OPEParamComponent*, 32> controlByIndex{};
    OPEModuleComponentContainer* container = nullptr;
    metapatch_module_coords_t coords;
    bool selected = false;
    bool dragHover = false;
    bool dropBefore = false;
    bool draggable = false;
    bool dimmed = false;
    bool dragging = false;
    bool hasKind = false;
    bool slotEmpty = false;
    bool needsFirstBuild = true;
    int paramCount = 0;
    uint8_t lastKind = 255;
};

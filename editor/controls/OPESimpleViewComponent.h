// The compact view of the patch: five Patch controls along the top and, below
// them, the fourteen matrix macros and the Morph in a 4 x 4 grid whose rows are
// captioned "EXCITE", "VIBRATE", "DIFFUSE" and "GLOBAL", each with its icon. A
// switch flips the grid between the main and the alternate matrix, which the
// Morph blends between; the alternate page is drawn in a second accent colour.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "editor/OPEEditorView.h"
#include "editor/controls/OPELookAndFeel.h"
#include "editor/controls/OPEParamComponent.h"
#include "editor/controls/OPESmallWidgets.h"
#include "editor/controls/OPEToolbarButton.h"

#include <array>
#include <cstdint>
#include <memory>

class OPESimpleViewComponent : public juce::Component, public OPEEditorView
{
public:
    static constexpr int pageControlCount = 14;
    static constexpr int topControlCount = 5;

    // The grid cell (column, row) of page control j; the Morph takes (0, 3).
    static constexpr std::array<std::array<int, 2>, pageControlCount> gridCells{{
        {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}};

    // The accent of the alternate page for each patch colour.
    static constexpr std::array<uint32_t, 9> alternateAccent{6, 4, 7, 6, 1, 8, 3, 2, 5};

    // Sizes computed by resized (whole pixels).
    struct Layout
    {
        int bw = 0, bh = 0, ox = 0, oy = 0, pad = 0, fw = 0, fh = 0, lh = 0, th = 0, lw = 0, g = 0;
        int mh = 0, cw = 0, ch = 0, ml = 0, kh = 0, x0 = 0, y0 = 0;
    };

    explicit OPESimpleViewComponent(OPEEditor& editor);
    ~OPESimpleViewComponent() override;

    // The label and the control of a parameter (section | slot << 8 | parameter << 16);
    // null when the slot's module, the parameter or (for a control) its value type is missing.
    static std::unique_ptr<OPELabelComponent> createParamLabel(OPEEditor& editor, uint32_t coords);
    static std::unique_ptr<OPEParamComponent> createParamComponent(OPEEditor& editor, uint32_t coords);

    // Shows the page the editor's matrix state names, in its accent. Run after
    // construction and after every change of appearance.
    void showPage();

    void updateFeedback(const synth_dsp_monitor_block_t& monitor) override;
    void clearFeedback() override;
    void patchChanged(const metapatch_change_map_t& changes) override;
    void selectionChanged(metapatch_module_coords_t) override {}

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    const Layout& getLayout() const noexcept { return layout; }
    OPELookAndFeel& getOwnLookAndFeel() noexcept { return *ownLookAndFeel; }
    OPEToolbarButton& getPageSwitch() noexcept { return pageSwitch; }
    OPEParamComponent* getTopControl(int i) const noexcept { return topControls[static_cast<size_t>(i)].get(); }
    OPEParamComponent* getMainControl(int j) const noexcept { return mainControls[static_cast<size_t>(j)].get(); }
    OPEParamComponent* getAltControl(int j) const noexcept { return altControls[static_cast<size_t>(j)].get(); }
    OPEParamComponent* getMorphControl() const noexcept { return morphControl.get(); }
    OPELabelComponent* getMorphLabel() const noexcept { return morphLabel.get(); }
    juce::Colour getIconColour() const noexcept { return iconColour; }

    // The editor's appearance (look in the low 32 bits, accent in the high 32 bits).
    uint64_t appearance = 0;

private:
    // Every control in feedback order: the top row, each grid cell's main and
    // alternate control, the Morph.
    template <class F>
    void forEachControl(F&& f);

    std::unique_ptr<OPELookAndFeel> ownLookAndFeel;
    std::array<std::unique_ptr<juce::Drawable>, 4> icons;
    juce::Colour iconColour{0xFF000000};
    OPEEditor& editor;
    OPEToolbarButton pageSwitch;
    std::array<std::unique_ptr<OPEParamComponent>, topControlCount> topControls;
    std::array<std::unique_ptr<OPELabelComponent>, topControlCount> topLabels;
    std::array<std::unique_ptr<OPELabelComponent>, pageControlCount> matrixLabels;
    std::array<std::unique_ptr<OPEParamComponent>, pageControlCount> mainControls;
    std::array<std::unique_ptr<OPEParamComponent>, pageControlCount> altControls;
    std::unique_ptr<OPEParamComponent> morphControl;
    std::unique_ptr<OPELabelComponent> morphLabel;
    Layout layout;
};

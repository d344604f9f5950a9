// The interface of the two patch views (the advanced view of module columns and
// the simple matrix view). The editor window drives whichever view is shown
// through it: live feedback, clearing the feedback, patch changes and selection
// changes.
#pragma once

#include "engine/patch/metapatch_edit.h"
#include "engine/catalogue/patch_types.h"
#include "engine/voice/voice_monitor.h"

class OPEEditorView
{
public:
    // Live values of the monitored voice: the editor's own copy of the monitor
    // block, whose mapping outputs and levels (when present) point into that copy.
    virtual void updateFeedback(const synth_dsp_monitor_block_t& monitor) = 0;
    // Turns every live display off.
    virtual void clearFeedback() = 0;
    // Re-reads what the change map marks (one entry per module slot in slot order).
    virtual void patchChanged(const metapatch_change_map_t& changes) = 0;
    // Shows the module at these coordinates (section in the low byte, slot in the high byte).
    virtual void selectionChanged(metapatch_module_coords_t coords) = 0;

protected:
    // Not deleted through this interface.
    ~OPEEditorView() = default;
};

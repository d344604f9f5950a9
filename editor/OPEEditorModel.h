// The data side of the editor window, without any display: the copy of the
// state the window shows, the edits with their undo grouping and their
// accumulated change map, the module clipboard, the host gestures and value
// reports, the selected module, the monitored tap and the copy of the live
// monitor values. The window composes it and adds timers and drawing.
//
// The copy is what the controls read (getPatch): it is refreshed under the
// processor's state guard after every edit the editor makes and whenever the
// processor announces a change, so the controls never read bytes another
// thread may be writing. Message thread only.
#pragma once

#include "editor/OPEProcessorPort.h"

#include <cstdint>

// The module clipboard: the copied slot's bytes from its first byte.
struct OPEModuleClipboard
{
    uint8_t bytes[32] {};
    uint8_t section = 0;
    uint8_t length = 0;
    bool filled = false;
};

class OPEEditorModel
{
public:
    static constexpr int monitorOff = 11;
    // The monitor points' names, as the toolbar's monitor menu lists them.
    static constexpr const char* monitorTapNames[monitorOff] = {
        "OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3", "FX4", "FX5", "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb",
    };

    explicit OPEEditorModel(OrvaneProcessor& processor);

    OPEProcessorPort& getPort() noexcept { return port; }

    // --- the shown state -----------------------------------------------------------------------
    // Copies the processor's state again.
    void refresh();
    const OPEStateCopy& state() const noexcept { return shown; }
    metapatch_record_t* getPatch() noexcept { return &shown.currentPatch; }
    int getCurrentPatchIndex() const noexcept { return shown.bankIndex; }
    // Name and colour of a bank entry; 18 zero bytes outside 0..199.
    metapatch_name_t patchName(int index) const noexcept;

    // One undo snapshot, then `change` on the live state (under the state
    // guard: small writes only), then the copy taken again. With
    // `requestPatchChange` the engine fades the voices and takes the patch anew.
    void changeState(const std::function<void(OrvaneStateBlock&)>& change, bool requestPatchChange = false);

    // --- edits ---------------------------------------------------------------------------------
    // One edit of the current patch: one undo snapshot first unless a gesture
    // is in progress, then the edit, its changes merged into the pending map.
    // Returns whether it pushed an undo snapshot.
    bool applyEdit(uint8_t kind, uint64_t argument);
    void setGestureInProgress(bool inProgress) noexcept { gesture = inProgress; }
    bool isGestureInProgress() const noexcept { return gesture; }
    // The changes since the last take, then all ' ' again.
    metapatch_change_map_t takePendingChanges() noexcept;
    const metapatch_change_map_t& pendingChanges() const noexcept { return pending; }
    // A replaced patch makes pending edits moot: the map is cleared and the
    // next edit starts a new undo step.
    void discardPendingEdits() noexcept;

    // Merges a later map into an earlier one, entry by entry.
    static void mergeChanges(metapatch_change_map_t& into, const metapatch_change_map_t& later) noexcept;
    // Whether a change-map entry marks a whole slot (anything above ' ').
    static bool isMarked(uint8_t entry) noexcept { return entry > METAPATCH_CHANGE_NONE; }

    // --- selection and module clipboard ---------------------------------------------------------
    metapatch_module_coords_t selectedModule = 0;
    bool canCopyModule(metapatch_module_coords_t module) const noexcept;
    bool canPasteModule(metapatch_module_coords_t module) const noexcept;
    void copyModule(metapatch_module_coords_t module);
    // One edit (one undo step) per pasted byte; false when refused.
    bool pasteModule(metapatch_module_coords_t module);
    const OPEModuleClipboard& clipboard() const noexcept { return moduleClipboard; }

    // --- host parameters -------------------------------------------------------------------------
    void beginParameterGesture(metapatch_param_coords_t coords);
    void parameterValueChanged(metapatch_param_coords_t coords);
    void endParameterGesture(metapatch_param_coords_t coords);
    // Reports every exposed parameter the map marks (or names) to the host,
    // inside a gesture of its own unless a mouse gesture holds one open; a
    // parameter the host is setting itself is skipped. Returns the count sent.
    int notifyHost(const metapatch_change_map_t& changes);

    // --- monitoring ---------------------------------------------------------------------------------
    // The tap held by a module box (11 and above: none); returns the tap in effect.
    int setHeldMonitorPoint(int point) noexcept;
    // The tap chosen in the toolbar (11 = off); returns the tap in effect.
    int setToolbarMonitorPoint(int point) noexcept;
    int heldMonitorPoint() const noexcept { return held; }
    int toolbarMonitorPoint() const noexcept { return toolbar; }
    int effectiveMonitorPoint() const noexcept { return held < monitorOff ? held : toolbar; }

    // Takes the latest live values; a read that overlapped the audio thread's
    // publish keeps the last good copy. The block's references point into
    // this model. Returns whether a fresh copy was taken.
    bool readMonitor() noexcept;
    const synth_dsp_monitor_block_t& monitor() const noexcept { return monitorCopy.block; }
    uint32_t tornMonitorReads() const noexcept { return tornReads; }

    // --- the view bytes ------------------------------------------------------------------------------
    void setInAdvancedView(bool advanced);
    void setSimpleMatrixAlternate(bool alternate);

private:
    OPEProcessorPort port;
    OPEStateCopy shown {};
    metapatch_change_map_t pending {};
    bool gesture = false;
    OPEModuleClipboard moduleClipboard;
    int toolbar = monitorOff;
    int held = monitorOff;
    OrvaneMonitorValues monitorCopy {};
    uint32_t tornReads = 0;
};

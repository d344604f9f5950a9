// The editor's one door to the processor: the reads and writes of the
// persistent state, the host parameters and the live monitor values that the
// editor's data side needs, and the window's commands, reads and change
// messages; nothing else in the editor includes the processor. Every state
// read copies under the processor's state guard; no reference into the
// processor's state leaves this class. Message thread only.
#pragma once

#include "editor/files/OPEBankFiles.h"
#include "engine/midi/midi_mapping.h"
#include "engine/patch/metapatch_edit.h"
#include "engine/catalogue/patch_types.h"
#include "processor/OrvaneMonitorMirror.h"
#include "state/OrvaneStateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

class OrvaneProcessor;

// What the window shows of the persistent state, copied in one hold of the guard.
struct OPEStateCopy
{
    metapatch_record_t currentPatch;
    metapatch_name_t bankNames[200]; // name and colour of each bank entry
    int bankIndex;
    uint64_t undoPosition;
    uint64_t undoTop;
    uint64_t globalTuningIndex;
    uint16_t internalClockTempo;
    uint8_t polyphonic;
    uint8_t mpe;
    uint8_t polyphony;
    uint8_t forceInternalClock;
    uint8_t masterVolume;
    uint8_t inAdvancedView;
    uint8_t simpleMatrixIsAlternate;
    uint8_t mtsESPClient;
    OrvaneMidiMapping midiMapping;
    OrvaneUserTuning userTunings[ORVANE_USER_TUNINGS];
};

class OPEProcessorPort
{
public:
    explicit OPEProcessorPort(OrvaneProcessor& processor) noexcept : processor(processor) {}

    // Copies the shown state.
    void copyState(OPEStateCopy& out);

    // In one hold of the guard: one undo snapshot when asked, then the edit on
    // the current patch (marking `changes`), then the shown state copied out.
    void applyEdit(bool pushUndo, const metapatch_edit_t& edit, metapatch_change_map_t& changes, OPEStateCopy& out);

    void pushUndoSnapshot();

    // In one hold of the guard: one undo snapshot, then `change` on the live
    // state, then (when asked) the engine's patch change with its fade, then
    // the shown state copied out. `change` runs with the guard held: small
    // writes only (no allocation, file access, dialog or call into the host).
    // A change of the bank index is the host's news (its program).
    void changeState(const std::function<void(OrvaneStateBlock&)>& change, OPEStateCopy& out,
                     bool requestPatchChange = false);

    // --- whole patches and the bank: each one undo snapshot first, then the
    // change, then the processor's change messages ------------------------------------------
    // The 200 bank entries as stored.
    void copyBank(OPEBank& out);
    // `record` becomes the current patch only: its bank entry keeps the stored
    // version, and no change message goes out (the caller refreshes itself).
    void replaceCurrentPatch(const metapatch_record_t& record);
    // The current patch stored into its bank entry. A patch still named
    // "(empty)" or "(random)" is first named after its bank slot, before the
    // snapshot (so an undo keeps that name in the current patch).
    void saveCurrentPatch();
    // The current patch renamed and stored into its bank entry; false, with
    // nothing changed and no snapshot, when the text keeps fewer than two name
    // characters.
    bool renameCurrentPatch(const juce::String& text);

    // The two view bytes; written without an undo snapshot.
    void setInAdvancedView(bool advanced);
    void setSimpleMatrixAlternate(bool alternate);
    // "mtsESPClient"; written without an undo snapshot.
    void setMtsClientFlag(bool client);
    // "masterVolume"; the caller pushes the undo snapshot.
    void setMasterVolume(uint8_t volume);

    // Host parameters by row of the exposed-parameter table (-1: not exposed).
    static int hostRow(metapatch_param_coords_t coords) noexcept;
    static metapatch_param_coords_t hostCoords(int row) noexcept;
    bool hasHostParameter(int row) const noexcept;
    bool isHostBusy(int row) const noexcept;
    bool isHostGestureOpen(int row) const noexcept;
    void beginHostGesture(int row);
    void endHostGesture(int row);
    void sendHostValue(int row);

    // The monitored tap (0..10, 11 and above off) and the live values.
    void setMonitoredPoint(int point) noexcept;
    bool readMonitor(OrvaneMonitorValues& out) const noexcept;

    // --- the window's commands and reads ------------------------------------------------------
    // The processor as JUCE sees it (what the window is the editor of).
    static juce::AudioProcessor& audioProcessor(OrvaneProcessor& processor) noexcept;

    // One step back or forward in the undo history, with the change messages.
    void undo();
    void redo();
    // `record` becomes the current patch and its bank entry (one undo
    // snapshot first), with the change messages.
    void setCurrentPatchData(const metapatch_record_t& record);
    // Bank entry `index` becomes the current patch; the host hears of it.
    void selectPatch(int index);
    // The bank entry at `from` moved to `to`, the entries between shifted.
    void movePatch(int from, int to);
    void setPolyphonicMode(bool polyphonic);
    // Drops the mode a MIDI message forced on MPE, so the stored one holds.
    void clearMidiMpeOverride() noexcept;
    // The engine takes the tuning the state now selects.
    void updateTuningInEffect() noexcept;

    // The MTS-ESP client: whether it is registered, whether a master is
    // present, and switching it on and off.
    bool isMtsClientRegistered() const noexcept;
    bool hasMtsMaster();
    void registerMtsClient();
    void dropMtsClient();

    // What the audio thread last reported (atomics; a moment old).
    bool isAudioRunning() const noexcept;
    uint8_t getClockMode() const noexcept;
    uint32_t getTempoWord() const noexcept;
    bool isHostPositionValid() const noexcept;
    uint8_t getMidiVoiceModeOverride() const noexcept;
    uint8_t getMidiMpeOverride() const noexcept;
    uint64_t getTuningInEffect() const noexcept;
    juce::String getTuningNameInEffect();

    // The processor's change messages: one broadcaster per kind of news.
    enum class News
    {
        patch,
        bank,
        voiceMode,
        tunings,
        clock,
        globals
    };
    static constexpr News allNews[] = {News::patch,   News::bank,  News::voiceMode,
                                       News::tunings, News::clock, News::globals};
    juce::ChangeBroadcaster& broadcaster(News news) noexcept;
    // Sends that news to every listener (the window too, by its message).
    void announce(News news);
    // Called on the message thread with the coordinates of a parameter the
    // host changed; an empty function stops the calls.
    void setParameterChangedByHost(std::function<void(metapatch_param_coords_t)> callback);

    // The on-screen keyboard's state, which the audio thread merges in.
    juce::MidiKeyboardState& getKeyboardState() noexcept;
    // The editor's settings file shared by the plug-in and the standalone program.
    juce::PropertiesFile* getUserSettings();

private:
    OrvaneProcessor& processor;
};

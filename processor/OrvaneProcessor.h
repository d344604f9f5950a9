#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/dsp/stereo_resampler.h"
#include "engine/voice/voice.h"
#include "processor/OrvaneEngineBlock.h"
#include "processor/OrvaneMonitorMirror.h"
#include "processor/OrvaneExternalTuner.h"
#include "state/OrvaneStateBlock.h"
#include "processor/OPEAudioParameter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Steinberg::Vst
{
class IEditController;
class IComponentHandler;
} // namespace Steinberg::Vst

// A ring of floats between the input converter and the engine blocks. One slot
// always stays empty, so held + free = capacity - 1.
struct OrvaneFloatFifo
{
    std::unique_ptr<float[]> storage;
    uint64_t capacity = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;

    uint64_t held() const noexcept
    {
        return writeIndex >= readIndex ? writeIndex - readIndex : capacity - (readIndex - writeIndex);
    }
    uint64_t freeSpace() const noexcept { return capacity == 0 ? 0 : capacity - held() - 1; }
    void write(const float* samples, uint64_t count) noexcept;
    void writeZeros(uint64_t count) noexcept;
    void read(float* samples, uint64_t count) noexcept;
    void allocate(uint64_t newCapacity);
};

// The bridge between the host rate and the engine's 48 kHz.
struct HostRateResampler
{
    StereoResampler inputConverter;  // host rate to 48 kHz
    StereoResampler outputConverter; // 48 kHz to host rate
    OrvaneFloatFifo inputFifoLeft;
    OrvaneFloatFifo inputFifoRight;
    float engineOutput[2][SYNTH_DSP_BLOCK] = {};
    uint64_t outputPosition = 0;
    uint64_t outputLength = 0;

    // Silence bypass: once a converter has seen nothing but zeros for longer
    // than its filter reaches, its output is exactly zero; it is then not run,
    // and the same number of zero frames (by its ratio, continuing its count)
    // is delivered instead.
    double inputRatio = 1.0;
    double outputRatio = 1.0;
    uint64_t silentInputFrames = 0;  // host frames of silent input in a row
    uint64_t silentEngineBlocks = 0; // silent engine output blocks in a row
    double inputPhase = 0.0;         // fractional frames owed while bypassed
    double outputPhase = 0.0;
    uint64_t inputFramesFed = 0;     // frames into and out of each converter (or its bypass) since prepareToPlay
    uint64_t inputFramesMade = 0;
    uint64_t outputFramesFed = 0;
    uint64_t outputFramesMade = 0;
    bool inputBypassed = false;      // the input converter is not being run
    bool outputBypassed = false;     // the current output is zeros, not the converter's

    HostRateResampler();
    ~HostRateResampler();
};

// A tuning write received by MIDI, waiting in the processor's queue of audio-side writes.
struct OrvaneTuningWrite
{
    uint8_t slot;
    uint8_t isBulkDump;   // pushes an undo snapshot and sets the name
    uint8_t name[16];
    uint8_t changed[128]; // 1 where the note gets a new value
    uint8_t semitones[128];
    uint16_t fractions[128];
};

// One write of the persistent state that MIDI input asked for.
struct OrvaneQueuedWrite
{
    enum Kind : uint8_t
    {
        programChange,
        tuning,
    };
    Kind kind;
    uint8_t program;
    OrvaneTuningWrite tuningWrite;
};

// The audio processor: everything that sounds lives here.
//
// Threads, in short (the full rules are at the top of OrvaneStateBlock.h):
//  * "message thread" below means any thread but the audio thread: the
//    message thread, the host's state thread, a host's parameter thread;
//  * "takes the guard" means the call waits (microseconds) for the state
//    guard and releases it before returning. The guard is re-entrant, so such
//    a call may also be made while holding it (inside a StateAccess), but
//    calls marked "call without the guard" run long and would keep the audio
//    thread from the state meanwhile;
//  * nothing here may be called on the audio thread except where it says so.
class OrvaneProcessor : public juce::AudioProcessor,
                        public juce::VST3ClientExtensions,
                        public OrvaneExternalTuner,
                        private OrvaneHostParameterOwner
{
public:
    OrvaneProcessor();
    // Loads the MTS-ESP master library from `mtsLibraryPath` instead of the
    // system's (tests use a stand-in library).
    explicit OrvaneProcessor(const char* mtsLibraryPath);
    ~OrvaneProcessor() override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;

    // The editor window is made by the function the wrappers hand over when
    // they create the processor: this library knows no window. Without one
    // the processor has no editor (its tests, the benchmarks, the tools).
    using EditorFactory = juce::AudioProcessorEditor* (*)(OrvaneProcessor&);
    void setEditorFactory(EditorFactory factory) noexcept { editorFactory = factory; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    // Host programs: the bank entries. Take the guard. A program set by the
    // host is not reported back to it.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The VST3 host's edit controller and component handler, known so that a
    // program the host sets is shown to it before setCurrentProgram returns
    // (see OrvaneHostController.cpp). Host threads, never the audio thread.
    void addListener(juce::AudioProcessorListener* listener) override;
    void removeListener(juce::AudioProcessorListener* listener) override;
    void setIComponentHandler(Steinberg::FUnknown* handler) override;

    // Host state. Message thread or the host's state thread; call without the
    // guard (they parse and allocate, and take the guard only to copy).
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // OrvaneExternalTuner: the MTS-ESP master's retuning of a note, 0 when not
    // registered. Audio thread.
    int32_t retuningInCents(int8_t note) override;

    // --- guarded access to the persistent state ----------------------------------------------
    // A scoped hold of the state guard for reading and editing the persistent
    // state in place. Message thread only (never the audio thread). Keep it
    // for copies and small edits; never show a dialog, parse a file or call
    // into the host while holding it. Host parameter values waiting for the
    // guard are written when it is taken, so the holder sees the host's latest
    // values and its own edits come after them.
    class StateAccess
    {
    public:
        explicit StateAccess(OrvaneProcessor& processor) noexcept;
        ~StateAccess();
        StateAccess(const StateAccess&) = delete;
        StateAccess& operator=(const StateAccess&) = delete;

        OrvaneStateBlock& state() const noexcept { return owner.state; }
        OrvaneStateBlock* operator->() const noexcept { return &owner.state; }
        const OrvaneUndoRing& undoRing() const noexcept { return owner.undoRing; }

        // One undo snapshot of the live block, as part of this hold: push, then edit.
        void pushUndoSnapshot() noexcept;
        // The engine fades the voices out, takes the current patch and resets
        // them (the bank commands and the bank import ask for this after
        // replacing the current patch within the same hold).
        void requestPatchChange() noexcept;

    private:
        OrvaneProcessor& owner;
    };
    StateAccess accessState() noexcept { return StateAccess(*this); }

    // --- state operations ----------------------------------------------------------------------
    // Message thread. Each takes the guard itself and announces its change
    // messages after releasing it; inside a StateAccess they nest (the guard
    // is re-entrant) and their messages go out at once.
    // Copies the live state into the undo ring: one undo step. Push before
    // every change of the state block made on the user's behalf.
    void pushUndoSnapshot() noexcept;
    // Sets the patch-change-pending flag: the engine fades the voices out, takes
    // the current patch and resets every voice. Any thread but the audio thread.
    void requestPatchChange() noexcept;
    // Selects bank entry `index` as the current patch with the patch-change fade
    // (one undo snapshot) and tells the host its program changed; an index
    // above 199 does nothing.
    void selectPatch(uint64_t index);
    // Replaces the current patch and the bank entry at the bank index (one undo snapshot).
    void setCurrentPatchData(const metapatch_record_t& record);
    // Moves bank entry `from` to `to`; the bank index follows the current entry.
    void movePatchInBank(uint64_t from, uint64_t to);
    // Sets the global voice mode and cancels a mode chosen by MIDI.
    void setPolyphonicMode(bool polyphonic);
    // Both tell the host its program changed when the step moved the bank index.
    void undo();
    void redo();
    // Tells the host the current program after the bank index changed other
    // than through selectPatch, undo or redo (a bank replaced). Message thread.
    void reportProgramToHost();
    bool canUndo() noexcept;
    bool canRedo() noexcept;
    // Points the engine at the tuning the current patch selects (its tuning
    // byte, or "globalTuningIndex" for 0) and updates the tuning in effect and
    // its name. Correct with or without audio running.
    void updateTuningInEffect() noexcept;

    // Registers with the MTS-ESP master (replacing a registration) or drops it.
    // Message thread; call without the guard (they call into the MTS-ESP library).
    void registerMtsClient();
    void dropMtsClient();
    bool isMtsClientRegistered() const noexcept { return mtsActive.load(std::memory_order_acquire); }
    OrvaneMtsClient& getMtsClient() noexcept { return *mtsClient; }

    // --- values the editor reads and sets (any thread, no guard) -----------------------------
    // Clock display, valid after clockChanged.
    uint32_t getTempoWord() const noexcept { return tempoWord.load(std::memory_order_relaxed); }
    uint8_t getClockMode() const noexcept { return clockMode.load(std::memory_order_relaxed); }
    // Whether audio runs: a block was processed since construction or the last
    // release (the clock mode is 0 until then). Without it the clock and the
    // tuning in effect say only what the last block found, or nothing.
    bool isAudioRunning() const noexcept { return getClockMode() != 0; }
    bool isHostPositionValid() const noexcept { return hostPositionValid.load(std::memory_order_relaxed) != 0; }
    // The user slot in effect (0..7), or 8 for the built-in table.
    uint64_t getTuningInEffect() const noexcept { return currentTuningIndex.load(std::memory_order_relaxed); }
    uint64_t getCurrentTuningIndex() const noexcept { return getTuningInEffect(); }
    // The name of the user slot in effect; empty for the built-in table. Takes the guard.
    juce::String getTuningNameInEffect();
    // MIDI's mode choices: 0 off, 1 on, 2 follow the "polyphonic" / "mpe" setting.
    uint8_t getMidiVoiceModeOverride() const noexcept { return midiVoiceModeOverride.load(); }
    uint8_t getMidiMpeOverride() const noexcept { return midiMpeOverride.load(); }
    // Back to following the setting.
    void clearMidiVoiceModeOverride() noexcept { midiVoiceModeOverride.store(2); }
    void clearMidiMpeOverride() noexcept { midiMpeOverride.store(2); }
    // The monitored point (0..10 a synth_dsp_monitor_point_t, 11 and above off),
    // taken by the engine at its next block.
    void setMonitoredPoint(int32_t point) noexcept { monitoredPoint.store(point, std::memory_order_relaxed); }
    int32_t getMonitoredPoint() const noexcept { return monitoredPoint.load(std::memory_order_relaxed); }

    // --- for tests and diagnostics -----------------------------------------------------------
    // The state and the ring themselves: hold the guard (or be the only thread) to use them.
    OrvaneStateBlock& getState() noexcept { return state; }
    OrvaneStateGuard& getStateGuard() noexcept { return stateGuard; }
    const OrvaneUndoRing& getUndoRing() const noexcept { return undoRing; }
    // The engine: audio thread only while audio runs.
    synth_dsp_engine_t& getEngine() noexcept { return engine; }

    // Sends a change message now on the message thread; from any other thread
    // the message is sent by the notification timer within a few milliseconds.
    void announce(juce::ChangeBroadcaster& broadcaster);

    std::function<void(metapatch_param_coords_t)> onParameterChangedByHost;
    juce::ChangeBroadcaster patchChanged, bankChanged, voiceModeChanged, tuningsChanged, clockChanged, globalsChanged;

    juce::ApplicationProperties settings;
    // The monitored voice's monitor block with its mapping outputs and path
    // levels, published by value by the audio thread at the end of every host
    // block; the editor reads it on its feedback timer (see OrvaneMonitorMirror.h).
    OrvaneMonitorMirror monitorMirror;
    // Set whenever the keyboard state takes a note (the on-screen keyboard's,
    // queued for the audio thread, or a host note it was shown): while it is
    // clear and a host block brings no note, the audio thread leaves the
    // keyboard state and its lock alone. Declared before the state, which
    // calls it until the state is gone.
    struct KeyboardQueueWatch : juce::MidiKeyboardState::Listener
    {
        std::atomic<bool> pending { true };
        void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { mark(); }
        void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override { mark(); }
        void mark() noexcept { pending.store(true, std::memory_order_release); }
    } keyboardQueueWatch;
    // The on-screen keyboard's notes, under the keyboard state's own lock.
    juce::MidiKeyboardState keyboardState;
    std::function<void(metapatch_param_coords_t)> parameterChangedCallback;

    // The 34 host parameters in row order (owned by the JUCE base), with the
    // editor's flags per row: busy while the editor hook runs for a host
    // change, gesture-open while the editor holds a host gesture.
    OPEAudioParameter* hostParameters[ORVANE_HOST_PARAMETER_COUNT] {};
    uint8_t parameterBusy[ORVANE_HOST_PARAMETER_COUNT] {};
    uint8_t parameterGestureOpen[ORVANE_HOST_PARAMETER_COUNT] {};

    // Milliseconds counter of the last setStateInformation (0 before any).
    uint32_t getLastStateRestoreTime() const noexcept { return lastStateRestoreTime.load(std::memory_order_relaxed); }

private:
    EditorFactory editorFactory = nullptr;

    // Sends the change messages the audio thread left pending.
    class NotificationTimer : public juce::Timer
    {
    public:
        explicit NotificationTimer(OrvaneProcessor& p) : owner(p) {}
        void timerCallback() override
        {
            owner.noteMessageThread();
            owner.deliverPendingNotifications();
        }

    private:
        OrvaneProcessor& owner;
    };

    void construct();
    // Whether the caller runs on the message thread, told apart without a lock
    // (JUCE's own test takes a mutex, which the audio thread must not): the
    // thread that last ran the notification timer, or that constructed the
    // processor as the message thread. The message thread may move (a VST3
    // host's run loop takes over from JUCE's own thread when the editor opens);
    // the timer then runs on the new thread within its interval, and until it
    // does the new thread is merely taken for another thread, whose
    // notifications the timer delivers.
    bool isMessageThread() const noexcept
    {
        return juce::Thread::getCurrentThreadId() == messageThread.load(std::memory_order_acquire);
    }
    void noteMessageThread() noexcept
    {
        messageThread.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
    }
    void deliverPendingNotifications();
    // Tells the host the value of each of the 34 parameters, after the current
    // patch was replaced by a program change. Message thread.
    void reportParametersToHost();
    // Audio thread: step 4 of a host block (see processBlock).
    void mergeKeyboardState(juce::MidiBuffer& midi, int frames);
    juce::ChangeBroadcaster* broadcasterForBit(int bit);
    // Makes bank entry `index` the current patch and tells the engine and the
    // editor; the host is told by the caller. Call without the guard.
    // `byHostProgram`: the host's own program call (see setupStepsOnly).
    void switchToPatch(uint64_t index, bool byHostProgram = false);
    // Sets the VST3 controller's value of each of the 34 parameters to the
    // current patch's and its program to `program`. False when there is no
    // controller to set. Host threads.
    bool setHostControllerValues(int program);
    // Asks the VST3 host to read every parameter value again from the
    // controller (nothing outside the VST3 plug-in). Message thread.
    void askHostToReadValues();

    // Guard held. Every push but the host's program call ends the setup
    // history (setupStepsOnly).
    void pushUndoSnapshotLocked(bool byHostProgram = false) noexcept;
    void selectPatchLocked(uint64_t index, bool byHostProgram = false);
    void refreshTuningChoice() noexcept;

    // Audio thread.
    void readPlayHead(uint32_t& tempo);
    void syncWithState();
    void copyGlobalsForAudio() noexcept;
    void applyEngineGlobals();
    void queueProgramChange(uint8_t program) noexcept;
    void queueTuningWrite(const OrvaneTuningWrite& write) noexcept;
    void applyQueuedWrites() noexcept;
    void applyTuningWrite(const OrvaneTuningWrite& write) noexcept;
    double engineTimeAt(int64_t frame) const noexcept;
    void parseCarriedMidi();
    void carryMidi(const juce::MidiBuffer& midi, int horizon);
    void convertInput(const float* left, const float* right, int frames);
    void renderChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int first, int end,
                     juce::MidiBuffer& midi, juce::MidiBufferIterator& nextEvent, int& horizon, bool& outputFailed);

    // Host parameters (OrvaneHostParameters.cpp).
    void createHostParameters();
    void hostParameterChanged(metapatch_param_coords_t coords);
    void callParameterHook(int row, metapatch_param_coords_t coords);
    void deliverHostParameterChanges();
    uint8_t readHostParameterByte(int row) noexcept override;
    Write writeHostParameterByte(int row, uint8_t value) noexcept override;
    void copyCurrentPatch(metapatch_t& image) noexcept override;
    uint8_t& hostParameterByte(int row) noexcept;
    void applyWaitingHostValues() noexcept; // guard held

    OrvaneUndoRing undoRing;
    OrvaneStateBlock state {};
    OrvaneStateGuard stateGuard;
    juce::AudioBuffer<float> scratch;
    synth_dsp_engine_t engine {};
    std::unique_ptr<HostRateResampler> rateBridge;
    // MIDI held over to the next host block: events stored back to back as a
    // 32-bit length and the bytes, in storage sized once by the constructor.
    std::unique_ptr<uint8_t[]> carriedMidi;
    size_t carriedMidiSize = 0;
    std::unique_ptr<OrvaneMtsClient> mtsClient;
    std::atomic<bool> mtsActive { false };

    float fadeGain = 0.0f;
    double processedTime = 0.0;  // ms since prepareToPlay
    int64_t processedFrames = 0; // host frames since prepareToPlay; every time is derived from it
    std::atomic<uint64_t> currentTuningIndex { ORVANE_BUILT_IN_TUNING };
    std::atomic<uint32_t> lastStateRestoreTime { 0 };
    // True while the undo history holds nothing but steps the host's program
    // calls pushed as it set up this fresh instance: until the first block is
    // processed, an editor operation pushes, undoes or redoes, or a restore
    // writes the state. A host may select a program just before it restores
    // a session; the first restore drops those steps, so that an undo never
    // brings back the default state over the restored one.
    std::atomic<bool> setupStepsOnly { true };
    std::atomic<uint8_t> midiMpeOverride { 2 };
    std::atomic<uint8_t> midiVoiceModeOverride { 2 };
    std::atomic<int32_t> monitoredPoint { SYNTH_DSP_MONITOR_OFF };
    float hostSampleRate = 1.0f;
    std::atomic<uint32_t> tempoWord { 120 };
    std::atomic<uint8_t> clockMode { 0 };
    uint8_t hostWasPlaying = 0;
    std::atomic<uint8_t> hostPositionValid { 0 };

    // Audio-side copies of what the engine plays, refreshed whenever the audio
    // thread finds the state guard free (once per host block and once per
    // engine block). Each starts a cache line: the copies are block moves,
    // which run several times slower into a destination off its alignment.
    alignas(64) metapatch_t audioPatch {};
    alignas(64) synth_dsp_tuning_table_t audioTuning {};
    alignas(64) OrvaneMidiMapping audioMapping {};
    uint16_t audioInternalTempo = 120;
    uint8_t audioForceInternalClock = 0;
    uint8_t audioPolyphonic = 0;
    uint8_t audioMpe = 0;
    uint8_t audioPolyphony = 16;
    uint8_t audioMasterVolume = 160;
    OrvaneBlockClock blockClock;

    // Writes the audio thread could not make at once: a patch change asked for
    // by another thread, and the queue of MIDI's writes (audio thread only).
    std::atomic<bool> patchChangeRequested { false };
    static constexpr int writeQueueCapacity = 32;
    OrvaneQueuedWrite writeQueue[writeQueueCapacity] {};
    int writeQueueHead = 0;
    int writeQueueCount = 0;
    // Restores parsing now: queued and host writes wait until they are done.
    std::atomic<int> restoresInProgress { 0 };
    // Host parameter values waiting for the guard (-1: none), one bit per row.
    std::atomic<int16_t> waitingHostValues[ORVANE_HOST_PARAMETER_COUNT];
    std::atomic<uint64_t> waitingHostRows { 0 };
    // The last byte read per row, answered while the guard is taken.
    std::atomic<uint8_t> hostValueCache[ORVANE_HOST_PARAMETER_COUNT] {};

    std::atomic<uint32_t> pendingNotifications { 0 };
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    // The host's note messages for the keyboard state, and the messages the
    // on-screen keyboard queued, in storage sized once by the constructor.
    juce::MidiBuffer keyboardMidi;
    juce::MidiBuffer keyboardQueued;
    // Rows whose host change waits for the message thread, one bit per row.
    std::atomic<uint64_t> pendingHostParameters { 0 };
    NotificationTimer notificationTimer { *this };

    // The VST3 wrapper's edit controller (one of the listeners) and the host's
    // component handler it was given.
    std::mutex hostControllerMutex;
    juce::AudioProcessorListener* hostControllerListener = nullptr;
    Steinberg::Vst::IEditController* hostController = nullptr;
    Steinberg::Vst::IComponentHandler* hostComponentHandler = nullptr;

    bool prepared = false;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvaneProcessor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/dsp/stereo_resampler.h"
#include "engine/voice/voice.h"
#include "processor/EngineBlock.h"
#include "processor/OrvaneExternalTuner.h"
#include "processor/OrvaneStateBlock.h"
#include "processor/OPEAudioParameter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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
    // and the same number of zero frames (by its ratio) is delivered instead.
    double inputRatio = 1.0;
    double outputRatio = 1.0;
    uint64_t silentInputFrames = 0;  // host frames of silent input in a row
    uint64_t silentEngineBlocks = 0; // silent engine output blocks in a row
    double inputPhase = 0.0;         // fractional frames owed while bypassed
    double outputPhase = 0.0;
    bool outputBypassed = false;     // the current output is zeros, not the converter's

    HostRateResampler();
    ~HostRateResampler();
};

// A tuning write that arrived by MIDI while the state was held by another
// thread, applied at the next block that finds the state free.
struct OrvaneTuningWrite
{
    uint8_t slot;
    uint8_t isBulkDump;   // pushes an undo snapshot and sets the name
    uint8_t name[16];
    uint8_t changed[128]; // 1 where the note gets a new value
    uint8_t semitones[128];
    uint16_t fractions[128];
};

// The audio processor: everything that sounds lives here.
class OrvaneProcessor : public juce::AudioProcessor, public OrvaneExternalTuner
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

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // OrvaneExternalTuner: the MTS-ESP master's retuning of a note, 0 when not registered.
    int32_t retuningInCents(int8_t note) override;

    // --- state operations (message thread unless noted) --------------------------------------
    // Copies the live state into the undo ring. The caller holds the state guard.
    void pushUndoSnapshot();
    // Selects bank entry `index` as the current patch with the patch-change fade
    // (one undo snapshot); an index above 199 does nothing.
    void selectPatch(uint64_t index);
    // Registers with the MTS-ESP master (replacing a registration) or drops it.
    void registerMtsClient();
    void dropMtsClient();
    bool isMtsClientRegistered() const noexcept { return mtsActive.load(std::memory_order_acquire); }
    OrvaneMtsClient& getMtsClient() noexcept { return *mtsClient; }

    // The persistent state and its guard (see OrvaneStateBlock.h for the rules).
    OrvaneStateBlock& getState() noexcept { return state; }
    OrvaneStateGuard& getStateGuard() noexcept { return stateGuard; }
    const OrvaneUndoRing& getUndoRing() const noexcept { return undoRing; }

    // The engine, for tests and the editor's monitor settings.
    synth_dsp_engine_t& getEngine() noexcept { return engine; }

    // Values the editor reads after clockChanged (any thread).
    uint32_t getTempoWord() const noexcept { return tempoWord.load(std::memory_order_relaxed); }
    uint8_t getClockMode() const noexcept { return clockMode.load(std::memory_order_relaxed); }
    bool isHostPositionValid() const noexcept { return hostPositionValid.load(std::memory_order_relaxed) != 0; }
    // The user slot in force (0..7), or 8 for the built-in table.
    uint64_t getCurrentTuningIndex() const noexcept { return currentTuningIndex.load(std::memory_order_relaxed); }
    uint8_t getMidiVoiceModeOverride() const noexcept { return midiVoiceModeOverride.load(); }
    uint8_t getMidiMpeOverride() const noexcept { return midiMpeOverride.load(); }
    // Cancels a voice mode chosen by MIDI mono/poly messages.
    void clearMidiVoiceModeOverride() noexcept { midiVoiceModeOverride.store(2); }

    // Sends a change message now on the message thread; from any other thread
    // the message is sent by the notification timer within a few milliseconds.
    void announce(juce::ChangeBroadcaster& broadcaster);

    std::function<void(metapatch_param_coords_t)> onParameterChangedByHost;
    juce::ChangeBroadcaster patchChanged, bankChanged, voiceModeChanged, tuningsChanged, clockChanged, globalsChanged;

    juce::ApplicationProperties settings;
    synth_dsp_monitor_block_t uiMonitorMirror {};
    juce::MidiKeyboardState keyboardState;
    std::function<void(metapatch_param_coords_t)> parameterChangedCallback;

private:
    // Sends the change messages the audio thread left pending.
    class NotificationTimer : public juce::Timer
    {
    public:
        explicit NotificationTimer(OrvaneProcessor& p) : owner(p) {}
        void timerCallback() override { owner.deliverPendingNotifications(); }

    private:
        OrvaneProcessor& owner;
    };

    void construct();
    void deliverPendingNotifications();
    juce::ChangeBroadcaster* broadcasterForBit(int bit);

    // Audio thread.
    void readPlayHead(uint32_t& tempo);
    void syncHostBlockState();
    void syncEngineBlockState();
    void applyDeferredWrites();
    void handleProgramChange(uint8_t program);
    void handleTuning(const OrvaneTuningWrite& write);
    void applyTuningWrite(const OrvaneTuningWrite& write);
    void selectPatchLocked(uint64_t index);
    void renderChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int first, int end,
                     int n, juce::MidiBuffer& midi, juce::MidiBufferIterator& nextEvent, int& horizon,
                     bool& outputFailed);

    OrvaneUndoRing undoRing {};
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
    double processedTime = 0.0;
    std::atomic<uint64_t> currentTuningIndex { ORVANE_BUILT_IN_TUNING };
    uint32_t lastStateRestoreTime = 0;
    std::atomic<uint8_t> midiMpeOverride { 2 };
    std::atomic<uint8_t> midiVoiceModeOverride { 2 };
    float hostSampleRate = 1.0f;
    std::atomic<uint32_t> tempoWord { 120 };
    std::atomic<uint8_t> clockMode { 0 };
    uint8_t hostWasPlaying = 0;
    std::atomic<uint8_t> hostPositionValid { 0 };

    // Audio-side copies of what the engine plays, refreshed whenever the audio
    // thread finds the state guard free.
    metapatch_t audioPatch {};
    synth_dsp_tuning_table_t audioTuning {};
    OrvaneMidiMapping audioMapping {};
    uint16_t audioInternalTempo = 120;
    uint8_t audioForceInternalClock = 0;
    OrvaneBlockClock blockClock;

    // Writes the audio thread could not make at once.
    std::atomic<bool> patchChangeRequested { false };
    int deferredProgram = -1;
    static constexpr int maxDeferredTunings = 8;
    OrvaneTuningWrite deferredTunings[maxDeferredTunings] {};
    int deferredTuningCount = 0;

    std::atomic<uint32_t> pendingNotifications { 0 };
    NotificationTimer notificationTimer { *this };

    bool prepared = false;
    int preparedBlockSize = 0;

    // --- host integration: host parameters, edit operations and undo, host state -------------
    // (OPEAudioParameter.cpp, OrvaneHostParameters.cpp, OrvaneUndoRing.cpp, OrvaneHostState.cpp,
    // OrvaneHostPrograms.cpp)
public:
    // Replaces the current patch and the bank entry at the bank index (one undo snapshot).
    void setCurrentPatchData(const metapatch_record_t& record);
    // Moves bank entry `from` to `to`; the bank index follows the current entry.
    void movePatchInBank(uint64_t from, uint64_t to);
    // Sets the global voice mode and cancels a mode chosen by MIDI.
    void setPolyphonicMode(bool polyphonic);
    void undo();
    void redo();
    bool canUndo() noexcept;
    bool canRedo() noexcept;

    // The 34 host parameters in row order (owned by the JUCE base), with the
    // editor's flags per row: busy while the editor hook runs for a host
    // change, gesture-open while the editor holds a host gesture.
    OPEAudioParameter* hostParameters[ORVANE_HOST_PARAMETER_COUNT] {};
    uint8_t parameterBusy[ORVANE_HOST_PARAMETER_COUNT] {};
    uint8_t parameterGestureOpen[ORVANE_HOST_PARAMETER_COUNT] {};

    // Milliseconds counter of the last setStateInformation (0 before any).
    uint32_t getLastStateRestoreTime() const noexcept { return lastStateRestoreTime; }

private:
    void createHostParameters();
    void hostParameterChanged(metapatch_param_coords_t coords);
    void callParameterHook(int row, metapatch_param_coords_t coords);
    void deliverHostParameterChanges();
    // Sets the tuning index in force from the current patch's tuning byte.
    void refreshTuningChoice();
    // Rows whose host change waits for the message thread, one bit per row.
    std::atomic<uint64_t> pendingHostParameters { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvaneProcessor)
};

#include "OrvaneProcessor.h"

#include "engine/midi/midi_parser.h"
#include "engine/oscillators/exciter_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr double ENGINE_RATE = 48000.0;
constexpr double FADE_SILENT_MS = 250.0;
constexpr double FADE_END_MS = 500.0;
// The FIFOs must hold at least one engine block, whatever block size the host announced.
constexpr uint64_t MIN_FIFO_CAPACITY = 1024;
// Room for the MIDI of one host block that is held over to the next.
constexpr int CARRIED_MIDI_BYTES = 65536;
constexpr int NOTIFICATION_INTERVAL_MS = 10;
constexpr uint32_t HIGHEST_TEMPO = 1023; // the tick period uses the tempo's low 10 bits

enum NotificationBit : int
{
    PATCH_CHANGED = 0,
    BANK_CHANGED,
    VOICE_MODE_CHANGED,
    TUNINGS_CHANGED,
    CLOCK_CHANGED,
    GLOBALS_CHANGED,
    HOST_PROGRAM_CHANGED, // tells the host that the current program changed
};

uint8_t midiData(uint8_t b) { return b & 0x7F; }

} // namespace

// --- FIFO and rate bridge -----------------------------------------------------------------------

void OrvaneFloatFifo::allocate(uint64_t newCapacity)
{
    storage.reset(new float[newCapacity]());
    capacity = newCapacity;
    writeIndex = 0;
    readIndex = 0;
}

void OrvaneFloatFifo::write(const float* samples, uint64_t count) noexcept
{
    for (uint64_t k = 0; k < count; ++k)
    {
        storage[writeIndex] = samples[k];
        if (++writeIndex >= capacity)
            writeIndex = 0;
    }
}

void OrvaneFloatFifo::writeZeros(uint64_t count) noexcept
{
    for (uint64_t k = 0; k < count; ++k)
    {
        storage[writeIndex] = 0.0f;
        if (++writeIndex >= capacity)
            writeIndex = 0;
    }
}

void OrvaneFloatFifo::read(float* samples, uint64_t count) noexcept
{
    for (uint64_t k = 0; k < count; ++k)
    {
        samples[k] = storage[readIndex];
        if (++readIndex >= capacity)
            readIndex = 0;
    }
}

HostRateResampler::HostRateResampler()
{
    createStereoResampler(inputConverter);
    createStereoResampler(outputConverter);
}

HostRateResampler::~HostRateResampler()
{
    destroyStereoResampler(inputConverter);
    destroyStereoResampler(outputConverter);
}

// --- construction -------------------------------------------------------------------------------

OrvaneProcessor::OrvaneProcessor() : OrvaneProcessor(OrvaneMtsClient::defaultLibraryPath) {}

OrvaneProcessor::OrvaneProcessor(const char* mtsLibraryPath)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    mtsClient = std::make_unique<OrvaneMtsClient>(mtsLibraryPath);
    construct();
}

void OrvaneProcessor::construct()
{
    // The engine: every voice on its work memory, every voice free, voice 0 in use.
    synth_dsp_engine_init(&engine);
    engine.midi_mapping = &audioMapping;

    // The settings store's options; the editor opens the file on first use.
    juce::PropertiesFile::Options options;
    options.applicationName = "OrvaneV";
    options.filenameSuffix = ".xml";
    options.folderName = "~/.config/orvanev";
    options.osxLibrarySubFolder = "Application Support/Orvane V";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    settings.setStorageParameters(options);

    // The exciters' process-wide sample tables, before any voice can render.
    synth_dsp_exciter_samples_attach();

    // The default persistent state, built apart and copied over the live block.
    auto defaults = std::make_unique<OrvaneStateBlock>();
    orvaneSetDefaultState(*defaults);
    std::memcpy(&state, defaults.get(), sizeof state);

    // What the audio thread plays until it first reads the state.
    std::memcpy(&audioPatch, &state.currentPatch.image, sizeof audioPatch);
    audioTuning = synth_dsp_equal_tuning;
    audioMapping = state.midiMapping;

    rateBridge = std::make_unique<HostRateResampler>();
    carriedMidi.reset(new uint8_t[CARRIED_MIDI_BYTES]);

    // The engine's callbacks, called by the MIDI parser on the audio thread.
    engine.on_polyphony = [this](uint8_t polyphonic) {
        midiVoiceModeOverride.store(polyphonic != 0 ? 1 : 0);
        pendingNotifications.fetch_or(1u << VOICE_MODE_CHANGED, std::memory_order_release);
    };
    engine.on_mpe = [this](uint8_t mpe) {
        midiMpeOverride.store(mpe != 0 ? 1 : 0);
        pendingNotifications.fetch_or(1u << VOICE_MODE_CHANGED, std::memory_order_release);
    };
    engine.on_program_change = [this](uint8_t program) { handleProgramChange(program); };
    engine.on_tuning_dump = [this](uint8_t slot, const char* name, const uint8_t* data) {
        if (slot > 7)
            return;
        OrvaneTuningWrite write {};
        write.slot = slot;
        write.isBulkDump = 1;
        // At most 15 characters are kept: a 16th is replaced by the terminating NUL.
        for (int k = 0; k < 15 && name[k] != 0; ++k)
            write.name[k] = uint8_t(name[k]);
        for (int k = 0; k < 128; ++k)
        {
            const uint8_t semitone = midiData(data[3 * k]);
            const uint16_t fraction = uint16_t((midiData(data[3 * k + 1]) << 7) | midiData(data[3 * k + 2]));
            if (semitone == 0x7F && fraction == 0x3FFF)
                continue; // the standard's "no change"
            write.changed[k] = 1;
            write.semitones[k] = semitone;
            write.fractions[k] = fraction;
        }
        handleTuning(write);
    };
    engine.on_single_note_tuning = [this](uint8_t slot, const uint8_t* data, size_t count) {
        if (slot > 7)
            return;
        OrvaneTuningWrite write {};
        write.slot = slot;
        const size_t records = count == 0 ? 0 : (count - 1) / 4;
        for (size_t r = 0; r < records; ++r)
        {
            const uint8_t* record = data + 1 + 4 * r;
            const uint8_t semitone = midiData(record[1]);
            const uint16_t fraction = uint16_t((midiData(record[2]) << 7) | midiData(record[3]));
            if (semitone == 0x7F && fraction == 0x3FFF)
                continue;
            const uint8_t note = midiData(record[0]);
            write.changed[note] = 1;
            write.semitones[note] = semitone;
            write.fractions[note] = fraction;
        }
        handleTuning(write);
    };

    // The host-parameter change callback and the 34 host parameters.
    createHostParameters();

    notificationTimer.startTimer(NOTIFICATION_INTERVAL_MS);
}

OrvaneProcessor::~OrvaneProcessor()
{
    notificationTimer.stopTimer();
    dropMtsClient();
    engine.on_program_change = nullptr;
    engine.on_tuning_dump = nullptr;
    engine.on_single_note_tuning = nullptr;
    engine.on_polyphony = nullptr;
    engine.on_mpe = nullptr;
    for (synth_dsp_voice_t& voice : engine.voices)
        synth_dsp_voice_clear_modules(&voice);
    settings.closeFiles();
}

// --- notifications ------------------------------------------------------------------------------

juce::ChangeBroadcaster* OrvaneProcessor::broadcasterForBit(int bit)
{
    switch (bit)
    {
    case PATCH_CHANGED: return &patchChanged;
    case BANK_CHANGED: return &bankChanged;
    case VOICE_MODE_CHANGED: return &voiceModeChanged;
    case TUNINGS_CHANGED: return &tuningsChanged;
    case CLOCK_CHANGED: return &clockChanged;
    case GLOBALS_CHANGED: return &globalsChanged;
    default: return nullptr;
    }
}

void OrvaneProcessor::announce(juce::ChangeBroadcaster& broadcaster)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        broadcaster.sendChangeMessage();
        return;
    }
    // Posting a message takes the message queue's lock and may allocate: the
    // audio thread only raises a flag, which the notification timer turns into
    // the message.
    for (int bit = PATCH_CHANGED; bit <= GLOBALS_CHANGED; ++bit)
        if (broadcasterForBit(bit) == &broadcaster)
            pendingNotifications.fetch_or(1u << bit, std::memory_order_release);
}

void OrvaneProcessor::deliverPendingNotifications()
{
    deliverHostParameterChanges();
    const uint32_t pending = pendingNotifications.exchange(0, std::memory_order_acquire);
    if (pending == 0)
        return;
    for (int bit = PATCH_CHANGED; bit <= GLOBALS_CHANGED; ++bit)
        if ((pending & (1u << bit)) != 0)
            broadcasterForBit(bit)->sendChangeMessage();
    if ((pending & (1u << HOST_PROGRAM_CHANGED)) != 0)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

// --- state operations ---------------------------------------------------------------------------

void OrvaneProcessor::pushUndoSnapshot()
{
    orvaneUndoPush(undoRing, state);
}

void OrvaneProcessor::selectPatchLocked(uint64_t index)
{
    pushUndoSnapshot();
    state.currentPatch = state.bank[index];
    state.bankIndex = index;
}

void OrvaneProcessor::selectPatch(uint64_t index)
{
    if (index > ORVANE_BANK_SIZE - 1)
        return;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        selectPatchLocked(index);
        // Raised under the guard, so the audio thread never sees the new patch without it.
        patchChangeRequested.store(true, std::memory_order_relaxed);
    }
    announce(patchChanged);
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    else
        pendingNotifications.fetch_or(1u << HOST_PROGRAM_CHANGED);
}

void OrvaneProcessor::registerMtsClient()
{
    dropMtsClient();
    mtsClient->MTS_RegisterClient();
    mtsActive.store(true, std::memory_order_release);
    announce(tuningsChanged);
}

void OrvaneProcessor::dropMtsClient()
{
    if (!mtsActive.exchange(false, std::memory_order_acq_rel))
        return;
    mtsClient->MTS_DeregisterClient();
    announce(tuningsChanged);
}

int32_t OrvaneProcessor::retuningInCents(int8_t note)
{
    return mtsActive.load(std::memory_order_acquire) ? mtsClient->retuningInCents(note) : 0;
}

// --- MIDI callbacks (audio thread) --------------------------------------------------------------

void OrvaneProcessor::handleProgramChange(uint8_t program)
{
    if (program > ORVANE_BANK_SIZE - 1)
        return;
    if (!stateGuard.tryEnter())
    {
        deferredProgram = program; // the latest one wins
        return;
    }
    selectPatchLocked(program);
    std::memcpy(&audioPatch, &state.currentPatch.image, sizeof audioPatch);
    stateGuard.exit();
    engine.change_pending = 1;
    pendingNotifications.fetch_or((1u << PATCH_CHANGED) | (1u << HOST_PROGRAM_CHANGED), std::memory_order_release);
}

void OrvaneProcessor::applyTuningWrite(const OrvaneTuningWrite& write)
{
    OrvaneUserTuning& slot = state.userTunings[write.slot];
    if (write.isBulkDump != 0)
    {
        pushUndoSnapshot();
        std::memcpy(slot.name, write.name, sizeof slot.name);
    }
    for (int k = 0; k < 128; ++k)
        if (write.changed[k] != 0)
        {
            slot.semitones[k] = write.semitones[k];
            slot.fractions[k] = write.fractions[k];
        }
    // The engine plays a copy of the tuning in force: refresh it at once.
    if (currentTuningIndex.load(std::memory_order_relaxed) == write.slot)
    {
        std::memcpy(audioTuning.semitones, slot.semitones, sizeof audioTuning.semitones);
        std::memcpy(audioTuning.fractions, slot.fractions, sizeof audioTuning.fractions);
    }
}

void OrvaneProcessor::handleTuning(const OrvaneTuningWrite& write)
{
    if (stateGuard.tryEnter())
    {
        applyTuningWrite(write);
        stateGuard.exit();
    }
    else if (deferredTuningCount < maxDeferredTunings)
    {
        deferredTunings[deferredTuningCount++] = write;
    }
    // With the queue full (the state held for many blocks) the message is lost.
    pendingNotifications.fetch_or(1u << TUNINGS_CHANGED, std::memory_order_release);
}

// Runs with the state guard held.
void OrvaneProcessor::applyDeferredWrites()
{
    if (deferredProgram >= 0)
    {
        selectPatchLocked(uint64_t(deferredProgram));
        deferredProgram = -1;
        engine.change_pending = 1;
        pendingNotifications.fetch_or((1u << PATCH_CHANGED) | (1u << HOST_PROGRAM_CHANGED),
                                      std::memory_order_release);
    }
    for (int k = 0; k < deferredTuningCount; ++k)
        applyTuningWrite(deferredTunings[k]);
    if (deferredTuningCount > 0)
        pendingNotifications.fetch_or(1u << TUNINGS_CHANGED, std::memory_order_release);
    deferredTuningCount = 0;
}

// --- per-block state (audio thread) -------------------------------------------------------------

void OrvaneProcessor::syncHostBlockState()
{
    if (!stateGuard.tryEnter())
        return; // the engine plays on with the previous copies
    applyDeferredWrites();
    if (patchChangeRequested.exchange(false, std::memory_order_relaxed))
        engine.change_pending = 1;
    std::memcpy(&audioPatch, &state.currentPatch.image, sizeof audioPatch);

    // Tuning: the patch's tuning byte, 0 for the global choice, 1..8 a user slot.
    const uint8_t tuningByte = audioPatch.bytes[6];
    uint64_t slot = ORVANE_BUILT_IN_TUNING;
    if (tuningByte >= 1 && tuningByte <= 8)
        slot = tuningByte - 1;
    else if (tuningByte == 0 && state.globalTuningIndex < ORVANE_USER_TUNINGS)
        slot = state.globalTuningIndex;
    if (slot < ORVANE_USER_TUNINGS)
    {
        std::memcpy(audioTuning.semitones, state.userTunings[slot].semitones, sizeof audioTuning.semitones);
        std::memcpy(audioTuning.fractions, state.userTunings[slot].fractions, sizeof audioTuning.fractions);
    }
    else
    {
        audioTuning = synth_dsp_equal_tuning;
    }
    currentTuningIndex.store(slot, std::memory_order_relaxed);

    const uint8_t voiceOverride = midiVoiceModeOverride.load(std::memory_order_relaxed);
    uint8_t polyphonic = (voiceOverride < 2 ? voiceOverride : state.polyphonic) != 0 ? 1 : 0;
    const uint8_t polyphonyByte = audioPatch.bytes[7];
    if (polyphonyByte == 1)
        polyphonic = 1;
    else if (polyphonyByte == 2)
        polyphonic = 0;
    engine.polyphonic = polyphonic;
    const uint8_t mpeOverride = midiMpeOverride.load(std::memory_order_relaxed);
    engine.mpe = (mpeOverride < 2 ? mpeOverride : state.mpe) != 0 ? 1 : 0;
    engine.master_volume = float(state.masterVolume) * 0.003921569f;
    // `polyphony` is 1..16; a damaged value is held inside the voices there are.
    engine.voice_count = std::clamp<uint64_t>(state.polyphony, 1, SYNTH_DSP_VOICES);
    audioMapping = state.midiMapping;
    audioInternalTempo = state.internalClockTempo;
    audioForceInternalClock = state.forceInternalClock;
    stateGuard.exit();
}

void OrvaneProcessor::syncEngineBlockState()
{
    if (!stateGuard.tryEnter())
        return;
    applyDeferredWrites();
    if (patchChangeRequested.exchange(false, std::memory_order_relaxed))
        engine.change_pending = 1;
    std::memcpy(&audioPatch, &state.currentPatch.image, sizeof audioPatch);
    stateGuard.exit();
}

// --- clock (audio thread) -----------------------------------------------------------------------

void OrvaneProcessor::readPlayHead(uint32_t& tempo)
{
    uint8_t mode = engine.clock_received != 0 ? 2 : 1;
    uint8_t positionValid = 0;
    tempo = audioInternalTempo;
    double ppq = 0.0;
    double positionTempo = 0.0;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const bool playing = position->getIsPlaying();
            if (hostWasPlaying != 0 && !playing)
            {
                orvaneClearAllNotes(&engine);
                keyboardState.reset();
            }
            hostWasPlaying = playing ? 1 : 0;
            positionValid = 1;
            if (audioForceInternalClock == 0)
            {
                const double bpm = position->getBpm().orFallback(120.0);
                // A tempo that is not a number, not above 0, or too fast for the
                // tick period's 10 bits is replaced or limited.
                if (std::isfinite(bpm) && bpm > 0.0)
                    tempo = uint32_t(std::clamp(bpm, 1.0, double(HIGHEST_TEMPO)));
                positionTempo = double(tempo);
                if (playing || position->getIsRecording())
                {
                    mode = 3;
                    const double hostPpq = position->getPpqPosition().orFallback(0.0);
                    ppq = std::isfinite(hostPpq) ? hostPpq : 0.0;
                }
            }
        }
    }

    const bool modeChanged = mode != clockMode.load(std::memory_order_relaxed);
    if (modeChanged)
        clockMode.store(mode, std::memory_order_relaxed);
    const bool validChanged = positionValid != hostPositionValid.load(std::memory_order_relaxed);
    hostPositionValid.store(positionValid, std::memory_order_relaxed);
    if (modeChanged || validChanged || tempo != tempoWord.load(std::memory_order_relaxed))
        pendingNotifications.fetch_or(1u << CLOCK_CHANGED, std::memory_order_release);

    blockClock.mode = mode;
    blockClock.forceInternal = audioForceInternalClock;
    blockClock.ppq = ppq;
    blockClock.positionTempo = positionTempo;
}

// --- audio path ---------------------------------------------------------------------------------

void OrvaneProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    juce::ScopedNoDenormals noDenormals;
    prepared = false;
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0))
        return; // no usable rate: processBlock stays silent

    hostSampleRate = float(sampleRate);
    carriedMidiSize = 0;
    hostWasPlaying = 0;

    engine.reset_now = 1;
    engine.hold_pedal = 0;
    orvaneClearAllNotes(&engine);
    engine.limiter_on = juce::JUCEApplicationBase::isStandaloneApp() ? 1 : 0;

    processedTime = 0.0;
    fadeGain = 0.0f;

    preparedBlockSize = std::max(samplesPerBlock, 1);
    HostRateResampler& bridge = *rateBridge;
    const float rIn = bridge.inputConverter.setRates(uint64_t(preparedBlockSize), float(sampleRate), float(ENGINE_RATE));
    const float rOut = bridge.outputConverter.setRates(SYNTH_DSP_BLOCK, float(ENGINE_RATE), float(sampleRate));
    const uint64_t capacity = std::max<uint64_t>(
        uint64_t(double(std::ceil(std::max(rIn, rOut) * float(preparedBlockSize))) * 10.0), MIN_FIFO_CAPACITY);
    bridge.inputFifoLeft.allocate(capacity);
    bridge.inputFifoRight.allocate(capacity);
    std::memset(bridge.engineOutput, 0, sizeof bridge.engineOutput);
    bridge.outputPosition = 0;
    bridge.outputLength = 0;
    bridge.inputRatio = double(rIn);
    bridge.outputRatio = double(rOut);
    bridge.silentInputFrames = 0;
    bridge.silentEngineBlocks = 0;
    bridge.inputPhase = 0.0;
    bridge.outputPhase = 0.0;
    bridge.outputBypassed = false;

    scratch.setSize(3, preparedBlockSize, false, false, false);
    scratch.clear();
    prepared = true;
}

void OrvaneProcessor::releaseResources()
{
    prepared = false;
    scratch.setSize(0, 0);
}

namespace
{
// Input frames of zeros after which a sinc converter's memory holds only zeros
// (the medium-quality filter reaches a few hundred frames at any ratio).
constexpr uint64_t CONVERTER_SETTLE_FRAMES = 4096;
constexpr uint64_t CONVERTER_SETTLE_BLOCKS = CONVERTER_SETTLE_FRAMES / SYNTH_DSP_BLOCK;
// Zeros delivered in place of a bypassed output converter (48 frames at the highest ratio).
const float zeroOutput[SYNTH_DSP_BLOCK * 256 + 64] = {};
// Engine blocks one output sample may take when a conversion yields no frame
// (host rates far below 48 kHz).
constexpr int MAX_EMPTY_CONVERSIONS = 512;

bool allZero(const float* x, int count)
{
    float sum = 0.0f; // of magnitudes: zero only when every sample is zero
    for (int i = 0; i < count; ++i)
        sum += std::fabs(x[i]);
    return sum == 0.0f;
}

uint64_t framesOwed(double& phase, double ratio, uint64_t frames)
{
    phase += double(frames) * ratio;
    const double whole = std::floor(phase);
    phase -= whole;
    return uint64_t(whole);
}
} // namespace

void OrvaneProcessor::renderChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int first, int end, int n, juce::MidiBuffer& midi,
                                  juce::MidiBufferIterator& nextEvent, int& horizon, bool& outputFailed)
{
    HostRateResampler& bridge = *rateBridge;
    const int frames = end - first;

    // Input conversion of this chunk into the FIFOs; what does not fit is dropped.
    const bool silentInput = allZero(inLeft, frames) && allZero(inRight, frames);
    bridge.silentInputFrames = silentInput ? bridge.silentInputFrames + uint64_t(frames) : 0;
    if (bridge.silentInputFrames > CONVERTER_SETTLE_FRAMES)
    {
        const uint64_t owed = framesOwed(bridge.inputPhase, bridge.inputRatio, uint64_t(frames));
        bridge.inputFifoLeft.writeZeros(std::min(owed, bridge.inputFifoLeft.freeSpace()));
        bridge.inputFifoRight.writeZeros(std::min(owed, bridge.inputFifoRight.freeSpace()));
    }
    else
    {
        bridge.inputPhase = 0.0;
        const int64_t converted = bridge.inputConverter.process(inLeft, inRight, frames);
        if (converted > 0)
        {
            bridge.inputFifoLeft.write(bridge.inputConverter.leftOutput,
                                       std::min<uint64_t>(uint64_t(converted), bridge.inputFifoLeft.freeSpace()));
            bridge.inputFifoRight.write(bridge.inputConverter.rightOutput,
                                        std::min<uint64_t>(uint64_t(converted), bridge.inputFifoRight.freeSpace()));
        }
    }

    const double msPerSample = 1000.0 / double(hostSampleRate);
    const double blockStart = processedTime;
    const bool converterBroken =
        bridge.outputConverter.converter == nullptr || bridge.outputConverter.ratioRefused();
    for (int i = first; i < end; ++i)
    {
        for (int empty = 0; bridge.outputPosition >= bridge.outputLength && !outputFailed; ++empty)
        {
            if (converterBroken || empty >= MAX_EMPTY_CONVERSIONS)
            {
                // A converter that yields nothing (creation failed, or a rate it
                // refused) gives silence instead of reading past its output.
                outputFailed = true;
                break;
            }
            // Engine input.
            alignas(16) float inputBlock[2][SYNTH_DSP_BLOCK] = {};
            if (bridge.inputFifoLeft.held() >= SYNTH_DSP_BLOCK)
            {
                bridge.inputFifoLeft.read(inputBlock[0], SYNTH_DSP_BLOCK);
                bridge.inputFifoRight.read(inputBlock[1],
                                           std::min<uint64_t>(SYNTH_DSP_BLOCK, bridge.inputFifoRight.held()));
            }
            // MIDI due before this engine block.
            horizon = int(std::min<uint64_t>(uint64_t(i) + bridge.outputLength, uint64_t(n)));
            for (; nextEvent != midi.cend(); ++nextEvent)
            {
                const auto event = *nextEvent;
                if (event.samplePosition >= horizon)
                    break;
                const double stamp = double(event.samplePosition) * msPerSample + blockStart;
                parseMidiBytes(&engine, event.data, size_t(event.numBytes), uint32_t(int64_t(stamp)));
            }
            // The engine block proper.
            syncEngineBlockState();
            engine.external_tuner = mtsActive.load(std::memory_order_acquire) ? this : nullptr;
            orvaneRenderEngineBlock(&engine, &audioPatch, blockClock, double(i) * msPerSample, blockStart,
                                    inputBlock[0], inputBlock[1], bridge.engineOutput[0], bridge.engineOutput[1]);

            const bool silentBlock = allZero(bridge.engineOutput[0], SYNTH_DSP_BLOCK) &&
                                     allZero(bridge.engineOutput[1], SYNTH_DSP_BLOCK);
            bridge.silentEngineBlocks = silentBlock ? bridge.silentEngineBlocks + 1 : 0;
            bridge.outputBypassed = bridge.silentEngineBlocks > CONVERTER_SETTLE_BLOCKS;
            int64_t produced;
            if (bridge.outputBypassed)
            {
                produced = int64_t(framesOwed(bridge.outputPhase, bridge.outputRatio, SYNTH_DSP_BLOCK));
            }
            else
            {
                bridge.outputPhase = 0.0;
                produced = bridge.outputConverter.process(bridge.engineOutput[0], bridge.engineOutput[1],
                                                          SYNTH_DSP_BLOCK);
            }
            bridge.outputPosition = 0;
            bridge.outputLength = produced > 0 ? uint64_t(produced) : 0;
        }
        if (outputFailed)
        {
            outLeft[i - first] = 0.0f;
            outRight[i - first] = 0.0f;
            continue;
        }
        const float* left = bridge.outputBypassed ? zeroOutput : bridge.outputConverter.leftOutput;
        const float* right = bridge.outputBypassed ? zeroOutput : bridge.outputConverter.rightOutput;
        outLeft[i - first] = left[bridge.outputPosition];
        outRight[i - first] = right[bridge.outputPosition];
        ++bridge.outputPosition;
    }
}

void OrvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (!prepared || rateBridge == nullptr)
    {
        // Not prepared (or released): silence, and no MIDI is kept.
        buffer.clear();
        midi.clear();
        return;
    }

    // 1. Play head, clock mode, tempo and transport.
    uint32_t tempo = audioInternalTempo;
    readPlayHead(tempo);

    // 2.-3. Buses: the main input and output share the buffer's first channels.
    if (!scratch.hasBeenCleared())
        scratch.clear();
    const int inputChannels = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
    const int outputChannels = getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    if (inputChannels >= 1 && channels >= 1)
    {
        inLeft = buffer.getReadPointer(0);
        inRight = inputChannels >= 2 && channels >= 2 ? buffer.getReadPointer(1) : inLeft;
    }
    float* outLeft = outputChannels >= 1 && channels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* outRight = outputChannels >= 2 && channels >= 2 ? buffer.getWritePointer(1) : nullptr;

    // 4. The on-screen keyboard's events, under the keyboard state's lock.
    keyboardState.processNextMidiBuffer(midi, 0, n, true);

    // 5. MIDI held over from the previous host block.
    for (size_t at = 0; at + sizeof(uint32_t) <= carriedMidiSize;)
    {
        uint32_t size = 0;
        std::memcpy(&size, carriedMidi.get() + at, sizeof size);
        at += sizeof size;
        parseMidiBytes(&engine, carriedMidi.get() + at, size, uint32_t(int64_t(processedTime)));
        at += size;
    }
    carriedMidiSize = 0;

    // 6. The engine's globals for this host block.
    syncHostBlockState();
    engine.tuning_table = &audioTuning;
    engine.tempo_word = tempoWord.load(std::memory_order_relaxed);
    engine.external_tuner = mtsActive.load(std::memory_order_acquire) ? this : nullptr;

    // 7.-10. Input conversion and the output loop, in chunks no longer than the
    // prepared block size (the input converter takes no more at once).
    int horizon = 0;
    bool outputFailed = false;
    auto nextEvent = midi.cbegin();
    const float* silence = scratch.getReadPointer(2);
    for (int first = 0; first < n; first += preparedBlockSize)
    {
        const int end = std::min(n, first + preparedBlockSize);
        const float* chunkInLeft = inLeft != nullptr ? inLeft + first : silence;
        const float* chunkInRight = inRight != nullptr ? inRight + first : silence;
        float* chunkOutLeft = outLeft != nullptr ? outLeft + first : scratch.getWritePointer(0);
        float* chunkOutRight = outRight != nullptr ? outRight + first : scratch.getWritePointer(1);
        renderChunk(chunkInLeft, chunkInRight, chunkOutLeft, chunkOutRight, first, end, n, midi, nextEvent, horizon,
                    outputFailed);
    }
    for (int c = 2; c < channels; ++c)
        buffer.clear(c, 0, n);

    // 11.-12. Time and the start-up fade.
    processedTime += double(n) * 1000.0 / double(hostSampleRate);
    if (n > 0)
    {
        const double t = processedTime;
        if (t < FADE_SILENT_MS)
        {
            for (float* out : { outLeft, outRight })
                if (out != nullptr)
                    std::fill(out, out + n, 0.0f);
            fadeGain = 0.0f;
        }
        else if (t < FADE_END_MS)
        {
            const float x = float((t - FADE_SILENT_MS) * 0.004);
            const float g = x * x;
            const float prev = fadeGain;
            for (float* out : { outLeft, outRight })
                if (out != nullptr)
                    for (int j = 0; j < n; ++j)
                        out[j] *= prev + float(j + 1) * (g - prev) / float(n);
            fadeGain = g;
        }
    }

    // 13. MIDI at or after the last horizon waits for the next host block; the
    // host gets an empty buffer back. The held-over storage was sized by the
    // constructor; events beyond it (only ever huge SysEx) are dropped rather
    // than allocating here.
    for (const auto event : midi)
    {
        if (event.samplePosition < horizon || event.numBytes <= 0)
            continue;
        const uint32_t size = uint32_t(event.numBytes);
        if (carriedMidiSize + sizeof size + size > size_t(CARRIED_MIDI_BYTES))
            break;
        std::memcpy(carriedMidi.get() + carriedMidiSize, &size, sizeof size);
        std::memcpy(carriedMidi.get() + carriedMidiSize + sizeof size, event.data, size);
        carriedMidiSize += sizeof size + size;
    }
    midi.clear();

    // 14.-15. Tempo for the next host block, and the monitor mirror.
    tempoWord.store(tempo, std::memory_order_relaxed);
    std::memcpy(&uiMonitorMirror, &engine.monitor_mirror, sizeof uiMonitorMirror);
}

// --- JUCE virtuals ------------------------------------------------------------------------------

const juce::String OrvaneProcessor::getName() const { return "Orvane V"; }
double OrvaneProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaneProcessor::acceptsMidi() const { return true; }
bool OrvaneProcessor::producesMidi() const { return false; }
bool OrvaneProcessor::supportsMPE() const { return true; }
bool OrvaneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OrvaneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool OrvaneProcessor::hasEditor() const { return true; }

int OrvaneProcessor::getNumPrograms() { return ORVANE_BANK_SIZE; }

int OrvaneProcessor::getCurrentProgram()
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    return int(uint32_t(state.bankIndex));
}

void OrvaneProcessor::setCurrentProgram(int index)
{
    if (uint32_t(index) > ORVANE_BANK_SIZE - 1)
        return;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        if (uint64_t(index) == state.bankIndex)
            return;
    }
    if (juce::Time::getMillisecondCounter() - lastStateRestoreTime > 999)
        selectPatch(uint64_t(index));
}

const juce::String OrvaneProcessor::getProgramName(int index)
{
    if (uint32_t(index) > ORVANE_BANK_SIZE - 1)
        return {};
    uint8_t name[METAPATCH_NAME_FIELD];
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        const metapatch_record_t& record =
            uint64_t(index) == state.bankIndex ? state.currentPatch : state.bank[index];
        std::memcpy(name, record.name, sizeof name);
    }
    juce::String text;
    for (size_t k = 0; k < METAPATCH_NAME_MAX && name[k] != 0; ++k)
        text += juce::juce_wchar(name[k]);
    return text;
}


bool OrvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}


// Entry point JUCE's wrappers call to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneProcessor();
}

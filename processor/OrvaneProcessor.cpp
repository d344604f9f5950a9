#include "OrvaneProcessor.h"
#include "OrvaneSilenceScan.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"
#include "engine/midi/midi_parser.h"
#include "engine/oscillators/physical/exciter_tables.h"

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
constexpr size_t CARRIED_MIDI_BYTES = 65536;
// Room for the note messages the keyboard state sees in one host block (a
// stored event takes 6 bytes besides its own): the host's, up to the first
// part, and the on-screen keyboard's queued ones in the rest.
constexpr size_t KEYBOARD_MIDI_BYTES = 16384;
constexpr size_t KEYBOARD_HOST_NOTE_BYTES = 8192;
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
    HOST_PARAMETERS_CHANGED, // tells the host every parameter's value (the current patch was replaced)
    HOST_PROGRAM_CHANGED,    // tells the host that the current program changed
    HOST_VALUES_RELOAD,      // asks the host to read every value from the controller again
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

namespace
{

// Walks `count` slots of a ring from `index` in runs that end at the storage's
// end (at most two when the ring is not lapped), calling run(at, done, n) for
// slots at..at+n-1 holding items done..done+n-1, and moves `index` on.
template <class Run>
void ringRuns(uint32_t& index, uint64_t capacity, uint64_t count, Run run) noexcept
{
    for (uint64_t done = 0; done < count && capacity > 0;)
    {
        const uint64_t n = std::min<uint64_t>(count - done, capacity - index);
        run(uint64_t(index), done, n);
        done += n;
        index = index + n >= capacity ? 0 : uint32_t(index + n);
    }
}

} // namespace

void OrvaneFloatFifo::write(const float* samples, uint64_t count) noexcept
{
    ringRuns(writeIndex, capacity, count, [&](uint64_t at, uint64_t done, uint64_t n) {
        std::memcpy(storage.get() + at, samples + done, n * sizeof(float));
    });
}

void OrvaneFloatFifo::writeZeros(uint64_t count) noexcept
{
    ringRuns(writeIndex, capacity, count,
             [&](uint64_t at, uint64_t, uint64_t n) { std::fill_n(storage.get() + at, n, 0.0f); });
}

void OrvaneFloatFifo::read(float* samples, uint64_t count) noexcept
{
    ringRuns(readIndex, capacity, count, [&](uint64_t at, uint64_t done, uint64_t n) {
        std::memcpy(samples + done, storage.get() + at, n * sizeof(float));
    });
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
    if (juce::MessageManager::existsAndIsCurrentThread())
        noteMessageThread();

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
    copyGlobalsForAudio();
    for (auto& value : waitingHostValues)
        value.store(-1, std::memory_order_relaxed);

    rateBridge = std::make_unique<HostRateResampler>();
    carriedMidi.reset(new uint8_t[CARRIED_MIDI_BYTES]);
    keyboardMidi.ensureSize(KEYBOARD_MIDI_BYTES);
    keyboardQueued.ensureSize(KEYBOARD_MIDI_BYTES);
    keyboardState.addListener(&keyboardQueueWatch);

    // The engine's callbacks, called by the MIDI parser on the audio thread.
    // Writes of the persistent state are queued (see OrvaneStateBlock.h).
    engine.on_polyphony = [this](uint8_t polyphonic) {
        midiVoiceModeOverride.store(polyphonic != 0 ? 1 : 0);
        pendingNotifications.fetch_or(1u << VOICE_MODE_CHANGED, std::memory_order_release);
    };
    engine.on_mpe = [this](uint8_t mpe) {
        midiMpeOverride.store(mpe != 0 ? 1 : 0);
        pendingNotifications.fetch_or(1u << VOICE_MODE_CHANGED, std::memory_order_release);
    };
    engine.on_program_change = [this](uint8_t program) { queueProgramChange(program); };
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
        queueTuningWrite(write);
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
        queueTuningWrite(write);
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
    keyboardState.removeListener(&keyboardQueueWatch);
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
    if (isMessageThread())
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
    // The parameters first: a host that reads them all again when told of the
    // new program finds the new values.
    if ((pending & (1u << HOST_PARAMETERS_CHANGED)) != 0)
        reportParametersToHost();
    if ((pending & (1u << HOST_PROGRAM_CHANGED)) != 0)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    if ((pending & (1u << HOST_VALUES_RELOAD)) != 0)
        askHostToReadValues();
}

// Without this a host keeps the previous patch's values, and one that writes
// its values back (as hosts do when they render or save) would put them into
// the new patch. Each value is reported as a change outside any gesture: it is
// the new patch's, not an edit the user makes.
void OrvaneProcessor::reportParametersToHost()
{
    for (OPEAudioParameter* parameter : hostParameters)
        if (parameter != nullptr)
            parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

// --- guarded access -----------------------------------------------------------------------------

OrvaneProcessor::StateAccess::StateAccess(OrvaneProcessor& processor) noexcept : owner(processor)
{
    owner.stateGuard.enter();
    owner.applyWaitingHostValues();
}

OrvaneProcessor::StateAccess::~StateAccess() { owner.stateGuard.exit(); }

void OrvaneProcessor::StateAccess::pushUndoSnapshot() noexcept { owner.pushUndoSnapshotLocked(); }

void OrvaneProcessor::StateAccess::requestPatchChange() noexcept
{
    owner.patchChangeRequested.store(true, std::memory_order_relaxed);
}

// --- state operations ---------------------------------------------------------------------------

void OrvaneProcessor::pushUndoSnapshotLocked(bool byHostProgram) noexcept
{
    if (!byHostProgram)
        setupStepsOnly.store(false, std::memory_order_relaxed);
    orvaneUndoPush(undoRing, state);
}

void OrvaneProcessor::pushUndoSnapshot() noexcept
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    pushUndoSnapshotLocked();
}

void OrvaneProcessor::requestPatchChange() noexcept
{
    // Raised under the guard, so the audio thread never takes a patch copied
    // before the request without the request.
    OrvaneStateGuard::Scoped hold(stateGuard);
    patchChangeRequested.store(true, std::memory_order_relaxed);
}

void OrvaneProcessor::selectPatchLocked(uint64_t index, bool byHostProgram)
{
    pushUndoSnapshotLocked(byHostProgram);
    state.currentPatch = state.bank[index];
    state.bankIndex = index;
}

void OrvaneProcessor::switchToPatch(uint64_t index, bool byHostProgram)
{
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        selectPatchLocked(index, byHostProgram);
        patchChangeRequested.store(true, std::memory_order_relaxed);
    }
    announce(patchChanged);
}

void OrvaneProcessor::selectPatch(uint64_t index)
{
    if (index > ORVANE_BANK_SIZE - 1)
        return;
    switchToPatch(index);
    // The host is told the new patch's parameter values and the program.
    if (isMessageThread())
    {
        reportParametersToHost();
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    }
    else
    {
        pendingNotifications.fetch_or((1u << HOST_PARAMETERS_CHANGED) | (1u << HOST_PROGRAM_CHANGED),
                                      std::memory_order_release);
    }
}

void OrvaneProcessor::reportProgramToHost()
{
    if (isMessageThread())
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    else
        pendingNotifications.fetch_or(1u << HOST_PROGRAM_CHANGED, std::memory_order_release);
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

// --- MIDI's writes (audio thread) ---------------------------------------------------------------

void OrvaneProcessor::queueProgramChange(uint8_t program) noexcept
{
    if (program > ORVANE_BANK_SIZE - 1)
        return;
    if (writeQueueCount == writeQueueCapacity)
    {
        // Tuning writes leave the last place of the queue free, so a full
        // queue ends with a program change: the newer one takes its place.
        writeQueue[(writeQueueHead + writeQueueCount - 1) % writeQueueCapacity].program = program;
        return;
    }
    OrvaneQueuedWrite& write = writeQueue[(writeQueueHead + writeQueueCount) % writeQueueCapacity];
    write.kind = OrvaneQueuedWrite::programChange;
    write.program = program;
    ++writeQueueCount;
}

void OrvaneProcessor::queueTuningWrite(const OrvaneTuningWrite& tuning) noexcept
{
    // A tuning write that finds the queue full (the state held for many
    // blocks) is dropped; nothing announces it.
    if (writeQueueCount >= writeQueueCapacity - 1)
        return;
    OrvaneQueuedWrite& write = writeQueue[(writeQueueHead + writeQueueCount) % writeQueueCapacity];
    write.kind = OrvaneQueuedWrite::tuning;
    write.tuningWrite = tuning;
    ++writeQueueCount;
}

// Guard held. Applies the queued writes in arrival order, at most one of them
// pushing an undo snapshot.
void OrvaneProcessor::applyQueuedWrites() noexcept
{
    bool pushed = false;
    while (writeQueueCount > 0)
    {
        const OrvaneQueuedWrite& write = writeQueue[writeQueueHead];
        const bool pushes = write.kind == OrvaneQueuedWrite::programChange || write.tuningWrite.isBulkDump != 0;
        if (pushes && pushed)
            break;
        if (write.kind == OrvaneQueuedWrite::programChange)
        {
            selectPatchLocked(write.program);
            engine.change_pending = 1;
            pendingNotifications.fetch_or((1u << PATCH_CHANGED) | (1u << HOST_PARAMETERS_CHANGED) |
                                              (1u << HOST_PROGRAM_CHANGED),
                                          std::memory_order_release);
        }
        else
        {
            applyTuningWrite(write.tuningWrite);
            pendingNotifications.fetch_or(1u << TUNINGS_CHANGED, std::memory_order_release);
        }
        pushed = pushed || pushes;
        writeQueueHead = (writeQueueHead + 1) % writeQueueCapacity;
        --writeQueueCount;
    }
}

void OrvaneProcessor::applyTuningWrite(const OrvaneTuningWrite& write) noexcept
{
    OrvaneUserTuning& slot = state.userTunings[write.slot];
    if (write.isBulkDump != 0)
    {
        pushUndoSnapshotLocked();
        std::memcpy(slot.name, write.name, sizeof slot.name);
    }
    for (int k = 0; k < 128; ++k)
        if (write.changed[k] != 0)
        {
            slot.semitones[k] = write.semitones[k];
            slot.fractions[k] = write.fractions[k];
        }
}

// --- per-block state (audio thread) -------------------------------------------------------------

// Once per host block and once per engine block: applies what waits for the
// state (unless a restore is parsing) and refreshes the audio-side copies.
void OrvaneProcessor::syncWithState()
{
    if (!stateGuard.tryEnter())
        return; // the engine plays on with the previous copies
    if (restoresInProgress.load(std::memory_order_acquire) == 0)
    {
        applyQueuedWrites();
        applyWaitingHostValues();
    }
    if (patchChangeRequested.exchange(false, std::memory_order_relaxed))
        engine.change_pending = 1;
    std::memcpy(&audioPatch, &state.currentPatch.image, sizeof audioPatch);

    // Tuning: the patch's tuning byte, 0 for the global choice, 1..8 a user slot.
    refreshTuningChoice();
    const uint64_t slot = currentTuningIndex.load(std::memory_order_relaxed);
    if (slot < ORVANE_USER_TUNINGS)
    {
        std::memcpy(audioTuning.semitones, state.userTunings[slot].semitones, sizeof audioTuning.semitones);
        std::memcpy(audioTuning.fractions, state.userTunings[slot].fractions, sizeof audioTuning.fractions);
    }
    else
    {
        audioTuning = synth_dsp_equal_tuning;
    }

    copyGlobalsForAudio();
    stateGuard.exit();
}

// Guard held (or no other thread yet).
void OrvaneProcessor::copyGlobalsForAudio() noexcept
{
    audioMapping = state.midiMapping;
    audioInternalTempo = state.internalClockTempo;
    audioForceInternalClock = state.forceInternalClock;
    audioPolyphonic = state.polyphonic;
    audioMpe = state.mpe;
    audioPolyphony = state.polyphony;
    audioMasterVolume = state.masterVolume;
}

// The engine's globals from the audio-side copies and MIDI's mode choices.
void OrvaneProcessor::applyEngineGlobals()
{
    engine.tuning_table = &audioTuning;
    const uint8_t voiceOverride = midiVoiceModeOverride.load(std::memory_order_relaxed);
    uint8_t polyphonic = (voiceOverride < 2 ? voiceOverride : audioPolyphonic) != 0 ? 1 : 0;
    const uint8_t polyphonyByte = audioPatch.bytes[7];
    if (polyphonyByte == 1)
        polyphonic = 1;
    else if (polyphonyByte == 2)
        polyphonic = 0;
    engine.polyphonic = polyphonic;
    const uint8_t mpeOverride = midiMpeOverride.load(std::memory_order_relaxed);
    engine.mpe = (mpeOverride < 2 ? mpeOverride : audioMpe) != 0 ? 1 : 0;
    // `polyphony` is 1..16; a damaged value is held inside the voices there are.
    engine.voice_count = std::clamp<uint64_t>(audioPolyphony, 1, SYNTH_DSP_VOICES);
    engine.monitor_point = monitoredPoint.load(std::memory_order_relaxed);
    engine.external_tuner = mtsActive.load(std::memory_order_acquire) ? this : nullptr;
}

// --- clock (audio thread) -----------------------------------------------------------------------

void OrvaneProcessor::readPlayHead(uint32_t& tempo)
{
    uint8_t mode = engine.clock_received != 0 ? 2 : 1;
    uint8_t positionValid = 0;
    tempo = audioInternalTempo;
    double ppq = 0.0;
    double positionTempo = 0.0;
    double hostTempo = 0.0;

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
                {
                    tempo = uint32_t(std::clamp(bpm, 1.0, double(HIGHEST_TEMPO)));
                    hostTempo = std::clamp(bpm, 1.0, double(HIGHEST_TEMPO));
                }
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
    blockClock.hostTempo = hostTempo;
    blockClock.tempo = tempo;
}

// --- audio path ---------------------------------------------------------------------------------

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
// Host frames one input lead measurement may feed (rates far above 48 kHz).
constexpr int64_t MAX_LEAD_MEASURE_FRAMES = 1 << 18;

// The fraction of a frame a converter is behind its ratio after `fed` frames
// in and `made` out. A stretch the converter skips starts from it, so that the
// frames delivered in its place keep the converter's own count (within one
// frame) however many stretches it skips.
double lagFraction(uint64_t fed, uint64_t made, double ratio)
{
    const double lag = double(fed) * ratio - double(made);
    return lag - std::floor(lag);
}

uint64_t framesOwed(double& phase, double ratio, uint64_t frames)
{
    phase += double(frames) * ratio;
    const double whole = std::floor(phase);
    phase -= whole;
    return uint64_t(whole);
}

// The converted input an engine block can find missing: the most, over the
// first engine blocks, that one needs beyond what the input converter has
// made of the host's frames so far, found by running the two converters over
// silence in host blocks of one frame (the shortest blocks leave the least
// input converted; any longer block converts at least as far). The input FIFOs
// start with this much silence, so every engine block finds its 48 frames,
// whatever the block sizes, and the input reaches the engine with one fixed
// delay.
uint64_t measureInputLead(float hostRate, uint64_t blockSize)
{
    StereoResampler in, out;
    createStereoResampler(in);
    createStereoResampler(out);
    in.setRates(blockSize, hostRate, float(ENGINE_RATE));
    out.setRates(SYNTH_DSP_BLOCK, float(ENGINE_RATE), hostRate);
    if (in.converter == nullptr || out.converter == nullptr || in.ratioRefused() || out.ratioRefused())
        return SYNTH_DSP_BLOCK; // nothing converts: the processor stays silent
    const float zeros[SYNTH_DSP_BLOCK] = {};
    int64_t converted = 0, consumed = 0, held = 0, lead = SYNTH_DSP_BLOCK;
    for (int64_t frame = 0; consumed < 64 * SYNTH_DSP_BLOCK && frame < MAX_LEAD_MEASURE_FRAMES; ++frame)
    {
        converted += std::max<int64_t>(in.process(zeros, zeros, 1), 0);
        for (int empty = 0; held == 0 && empty < MAX_EMPTY_CONVERSIONS; ++empty)
        {
            lead = std::max(lead, consumed + SYNTH_DSP_BLOCK - converted);
            consumed += SYNTH_DSP_BLOCK;
            held += std::max<int64_t>(out.process(zeros, zeros, SYNTH_DSP_BLOCK), 0);
        }
        held = std::max<int64_t>(held - 1, 0);
    }
    destroyStereoResampler(in);
    destroyStereoResampler(out);
    return uint64_t(lead) + 2; // and the rounding of a silent stretch the converter skipped
}
} // namespace

void OrvaneProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    juce::ScopedNoDenormals noDenormals;
    prepared = false;
    if (!(std::isfinite(sampleRate) && sampleRate > 0.0))
        return; // no usable rate: processBlock stays silent

    hostSampleRate = float(sampleRate);
    carriedMidiSize = 0;
    hostWasPlaying = 0;

    // The engine starts again exactly as a new processor's (voices, modules,
    // parser, clock, notes), so a re-prepared instance renders as a fresh one;
    // its first block resets the voices at once. The voice count is brought up
    // to date here, so that first block does not also treat it as changed and
    // clear a note held over into it.
    syncWithState();
    orvaneRestartEngine(&engine);
    engine.limiter_on = juce::JUCEApplicationBase::isStandaloneApp() ? 1 : 0;
    engine.voice_count = std::clamp<uint64_t>(audioPolyphony, 1, SYNTH_DSP_VOICES);
    engine.voice_count_in_force = engine.voice_count;

    processedTime = 0.0;
    processedFrames = 0;
    fadeGain = 0.0f;

    preparedBlockSize = std::max(samplesPerBlock, 1);
    HostRateResampler& bridge = *rateBridge;
    const float rIn = bridge.inputConverter.setRates(uint64_t(preparedBlockSize), float(sampleRate), float(ENGINE_RATE));
    const float rOut = bridge.outputConverter.setRates(SYNTH_DSP_BLOCK, float(ENGINE_RATE), float(sampleRate));
    const uint64_t converted = uint64_t(double(std::ceil(std::max(rIn, rOut) * float(preparedBlockSize))));
    const uint64_t lead = measureInputLead(float(sampleRate), uint64_t(preparedBlockSize));
    const uint64_t capacity = std::max({ converted * 10, MIN_FIFO_CAPACITY, lead + 2 * converted + 4 * SYNTH_DSP_BLOCK });
    bridge.inputFifoLeft.allocate(capacity);
    bridge.inputFifoRight.allocate(capacity);
    bridge.inputFifoLeft.writeZeros(lead);
    bridge.inputFifoRight.writeZeros(lead);
    std::memset(bridge.engineOutput, 0, sizeof bridge.engineOutput);
    bridge.outputPosition = 0;
    bridge.outputLength = 0;
    bridge.inputRatio = double(rIn);
    bridge.outputRatio = double(rOut);
    bridge.silentInputFrames = 0;
    bridge.silentEngineBlocks = 0;
    bridge.inputPhase = 0.0;
    bridge.outputPhase = 0.0;
    bridge.inputFramesFed = 0;
    bridge.inputFramesMade = 0;
    bridge.outputFramesFed = 0;
    bridge.outputFramesMade = 0;
    bridge.inputBypassed = false;
    bridge.outputBypassed = false;

    scratch.setSize(3, preparedBlockSize, false, false, false);
    scratch.clear();
    prepared = true;
}

void OrvaneProcessor::releaseResources()
{
    prepared = false;
    scratch.setSize(0, 0);
    // No audio runs until the next block: the clock has no mode and no host
    // position, and what shows the clock and the tuning hears of it.
    clockMode.store(0, std::memory_order_relaxed);
    hostPositionValid.store(0, std::memory_order_relaxed);
    announce(clockChanged);
    announce(tuningsChanged);
}

double OrvaneProcessor::engineTimeAt(int64_t frame) const noexcept
{
    return double(frame) * 1000.0 / double(hostSampleRate);
}

// Input conversion into the FIFOs; what does not fit is dropped. The converter
// sees every frame but those of a silent stretch longer than it needs to
// settle; those become zeros (by the ratio) directly. Where the converter stops
// and resumes depends only on the frames themselves, never on how the host
// cut them into blocks.
void OrvaneProcessor::convertInput(const float* left, const float* right, int frames)
{
    HostRateResampler& bridge = *rateBridge;
    for (int at = 0; at < frames;)
    {
        int end = at;
        if (!bridge.inputBypassed)
        {
            for (; end < frames; ++end)
            {
                const bool silent = left[end] == 0.0f && right[end] == 0.0f;
                bridge.silentInputFrames = silent ? bridge.silentInputFrames + 1 : 0;
                if (bridge.silentInputFrames > CONVERTER_SETTLE_FRAMES)
                    break;
            }
            const int64_t converted = bridge.inputConverter.process(left + at, right + at, end - at);
            bridge.inputFramesFed += uint64_t(end - at);
            bridge.inputFramesMade += uint64_t(std::max<int64_t>(converted, 0));
            if (converted > 0)
            {
                bridge.inputFifoLeft.write(bridge.inputConverter.leftOutput,
                                           std::min<uint64_t>(uint64_t(converted), bridge.inputFifoLeft.freeSpace()));
                bridge.inputFifoRight.write(bridge.inputConverter.rightOutput,
                                            std::min<uint64_t>(uint64_t(converted), bridge.inputFifoRight.freeSpace()));
            }
            if (end < frames)
            {
                bridge.inputBypassed = true; // from frame `end` on
                bridge.inputPhase = lagFraction(bridge.inputFramesFed, bridge.inputFramesMade, bridge.inputRatio);
            }
        }
        else
        {
            end = orvaneSilentRunEnd(left, right, at, frames);
            const uint64_t owed = framesOwed(bridge.inputPhase, bridge.inputRatio, uint64_t(end - at));
            bridge.inputFramesFed += uint64_t(end - at);
            bridge.inputFramesMade += owed;
            bridge.inputFifoLeft.writeZeros(std::min(owed, bridge.inputFifoLeft.freeSpace()));
            bridge.inputFifoRight.writeZeros(std::min(owed, bridge.inputFifoRight.freeSpace()));
            if (end < frames)
            {
                bridge.inputBypassed = false; // sound again at frame `end`
                bridge.silentInputFrames = 0;
            }
        }
        at = end;
    }
}

// MIDI held over from the previous host block goes to the parser before
// anything else, stamped with the time of the engine block it will be heard in:
// the next one, which starts when the converted output still held runs out.
void OrvaneProcessor::parseCarriedMidi()
{
    if (carriedMidiSize == 0)
        return;
    const HostRateResampler& bridge = *rateBridge;
    const uint64_t held = bridge.outputLength > bridge.outputPosition ? bridge.outputLength - bridge.outputPosition : 0;
    const uint32_t stamp = uint32_t(int64_t(engineTimeAt(processedFrames + int64_t(held))));
    for (size_t at = 0; at + sizeof(uint32_t) <= carriedMidiSize;)
    {
        uint32_t size = 0;
        std::memcpy(&size, carriedMidi.get() + at, sizeof size);
        at += sizeof size;
        parseMidiBytes(&engine, carriedMidi.get() + at, size, stamp);
        at += size;
    }
    carriedMidiSize = 0;
}

// Holds the events at or after `horizon` over to the next host block. The
// storage was sized by the constructor. An event that does not fit sends what
// is held to the parser now, in order (a little early rather than lost), so no
// note-off is ever dropped; only a system message longer than the whole
// storage is dropped (the parser keeps no more than 8 kB of one anyway).
void OrvaneProcessor::carryMidi(const juce::MidiBuffer& midi, int horizon)
{
    for (const auto event : midi)
    {
        if (event.samplePosition < horizon || event.numBytes <= 0)
            continue;
        const uint32_t size = uint32_t(event.numBytes);
        const size_t needed = sizeof size + size;
        if (needed > CARRIED_MIDI_BYTES)
            continue;
        if (carriedMidiSize + needed > CARRIED_MIDI_BYTES)
            parseCarriedMidi();
        std::memcpy(carriedMidi.get() + carriedMidiSize, &size, sizeof size);
        std::memcpy(carriedMidi.get() + carriedMidiSize + sizeof size, event.data, size);
        carriedMidiSize += needed;
    }
}

namespace
{
// The messages the keyboard state acts on: note-on, note-off and all notes off.
bool isKeyboardMessage(const uint8_t* data, int size)
{
    if (size != 3)
        return false;
    const uint8_t type = data[0] & 0xF0;
    return type == 0x80 || type == 0x90 || (type == 0xB0 && data[1] == 123);
}

bool sameEvent(const juce::MidiMessageMetadata& a, const juce::MidiMessageMetadata& b)
{
    return a.samplePosition == b.samplePosition && a.numBytes == b.numBytes &&
           std::memcmp(a.data, b.data, size_t(a.numBytes)) == 0;
}
} // namespace

// The keyboard state sees the host's note messages and adds the on-screen
// keyboard's queued ones, spread over the block, under its own lock. It is
// given only the note messages: it makes a heap copy of every message longer
// than a pointer it reads (each system exclusive message, every tuning dump).
// It inserts its own after the host's messages at the same position, so the
// host's appear among the result in their order, and whatever else is there
// is the on-screen keyboard's; those join the host's MIDI.
void OrvaneProcessor::mergeKeyboardState(juce::MidiBuffer& midi, int frames)
{
    keyboardMidi.clear();
    int hostNotes = 0;
    for (const auto event : midi)
    {
        if (!isKeyboardMessage(event.data, event.numBytes))
            continue;
        if (size_t(keyboardMidi.data.size()) + 6 + size_t(event.numBytes) > KEYBOARD_HOST_NOTE_BYTES)
            break; // beyond a thousand notes in one block the keyboard shows no more of them
        keyboardMidi.addEvent(event.data, event.numBytes, event.samplePosition);
        ++hostNotes;
    }

    // The on-screen keyboard adds a note under the state's lock and then tells
    // the watch, so a clear watch means nothing is queued but a note being
    // added this instant, which the next host block takes.
    const bool queued = keyboardQueueWatch.pending.exchange(false, std::memory_order_acquire);
    if (hostNotes == 0 && !queued)
        return;
    keyboardState.processNextMidiBuffer(keyboardMidi, 0, std::max(frames, 1), true);
    if (keyboardMidi.getNumEvents() == hostNotes)
        return;

    keyboardQueued.clear();
    auto host = midi.cbegin();
    const auto nextHostNote = [&] {
        while (host != midi.cend() && !isKeyboardMessage((*host).data, (*host).numBytes))
            ++host;
    };
    nextHostNote();
    int matched = 0;
    for (const auto event : keyboardMidi)
    {
        if (matched < hostNotes && host != midi.cend() && sameEvent(event, *host))
        {
            ++matched;
            ++host;
            nextHostNote();
            continue;
        }
        keyboardQueued.addEvent(event.data, event.numBytes, event.samplePosition);
    }
    midi.addEvents(keyboardQueued, 0, -1, 0);
}

// Frames first..end-1 of the host block. An engine block is rendered whenever
// the converted output of the previous one is used up (at frame i); the MIDI
// events at or before frame i go to the parser first, stamped with the block's
// time. Which block hears an event, and the time it gets, depend only on where
// the event and the block fall in the host's stream of frames, not on how the
// host cut that stream into blocks; an event plays at most one engine block
// (1 ms) after its frame.
void OrvaneProcessor::renderChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int first, int end, juce::MidiBuffer& midi, juce::MidiBufferIterator& nextEvent,
                                  int& horizon, bool& outputFailed)
{
    HostRateResampler& bridge = *rateBridge;
    convertInput(inLeft, inRight, end - first);

    const double msPerSample = 1000.0 / double(hostSampleRate);
    const bool converterBroken =
        bridge.outputConverter.converter == nullptr || bridge.outputConverter.ratioRefused();
    for (int i = first; i < end;)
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
            alignas(16) float inputBlock[2][SYNTH_DSP_BLOCK];
            synth_dsp_clear_block(inputBlock[0]);
            synth_dsp_clear_block(inputBlock[1]);
            if (bridge.inputFifoLeft.held() >= SYNTH_DSP_BLOCK)
            {
                bridge.inputFifoLeft.read(inputBlock[0], SYNTH_DSP_BLOCK);
                bridge.inputFifoRight.read(inputBlock[1],
                                           std::min<uint64_t>(SYNTH_DSP_BLOCK, bridge.inputFifoRight.held()));
            }
            // The host's audio is outside input: a NaN, inf or huge sample
            // must not reach (and stick in) the effects' states.
            synth_dsp_sanitize_block(inputBlock[0]);
            synth_dsp_sanitize_block(inputBlock[1]);
            // MIDI at or before this frame.
            const double blockTime = engineTimeAt(processedFrames + i);
            const uint32_t stamp = uint32_t(int64_t(blockTime));
            horizon = i + 1;
            for (; nextEvent != midi.cend(); ++nextEvent)
            {
                const auto event = *nextEvent;
                if (event.samplePosition >= horizon)
                    break;
                parseMidiBytes(&engine, event.data, size_t(event.numBytes), stamp);
            }
            // The engine block proper.
            syncWithState();
            applyEngineGlobals();
            orvaneRenderEngineBlock(&engine, &audioPatch, blockClock, double(i) * msPerSample, blockTime,
                                    inputBlock[0], inputBlock[1], bridge.engineOutput[0], bridge.engineOutput[1]);

            const bool silentBlock = orvaneAllZero(bridge.engineOutput[0], SYNTH_DSP_BLOCK) &&
                                     orvaneAllZero(bridge.engineOutput[1], SYNTH_DSP_BLOCK);
            bridge.silentEngineBlocks = silentBlock ? bridge.silentEngineBlocks + 1 : 0;
            const bool wasBypassed = bridge.outputBypassed;
            bridge.outputBypassed = bridge.silentEngineBlocks > CONVERTER_SETTLE_BLOCKS;
            int64_t produced;
            if (bridge.outputBypassed)
            {
                if (!wasBypassed)
                    bridge.outputPhase =
                        lagFraction(bridge.outputFramesFed, bridge.outputFramesMade, bridge.outputRatio);
                produced = int64_t(framesOwed(bridge.outputPhase, bridge.outputRatio, SYNTH_DSP_BLOCK));
            }
            else
            {
                produced = bridge.outputConverter.process(bridge.engineOutput[0], bridge.engineOutput[1],
                                                          SYNTH_DSP_BLOCK);
            }
            bridge.outputFramesFed += SYNTH_DSP_BLOCK;
            bridge.outputFramesMade += uint64_t(std::max<int64_t>(produced, 0));
            bridge.outputPosition = 0;
            bridge.outputLength = produced > 0 ? uint64_t(produced) : 0;
        }
        if (outputFailed)
        {
            std::fill(outLeft + (i - first), outLeft + (end - first), 0.0f);
            std::fill(outRight + (i - first), outRight + (end - first), 0.0f);
            break;
        }
        // Deliver what the converted block still holds, up to the chunk's end.
        const size_t count =
            size_t(std::min<uint64_t>(uint64_t(end - i), bridge.outputLength - bridge.outputPosition));
        const float* left = bridge.outputBypassed ? zeroOutput : bridge.outputConverter.leftOutput;
        const float* right = bridge.outputBypassed ? zeroOutput : bridge.outputConverter.rightOutput;
        std::memcpy(outLeft + (i - first), left + bridge.outputPosition, count * sizeof(float));
        std::memcpy(outRight + (i - first), right + bridge.outputPosition, count * sizeof(float));
        bridge.outputPosition += count;
        i += int(count);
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

    // The instance is in use: a restore from now on keeps the undo history.
    if (setupStepsOnly.load(std::memory_order_relaxed))
        setupStepsOnly.store(false, std::memory_order_relaxed);

    // 1. The state as it stands now (so a tempo or clock setting made since
    // the last block counts in this one), then the play head: clock mode,
    // tempo and transport.
    syncWithState();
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
    mergeKeyboardState(midi, n);

    // 5. MIDI held over from the previous host block.
    parseCarriedMidi();

    // 6. The engine's globals for this host block (the master volume only
    // here: a MIDI volume controller holds until the next host block).
    engine.master_volume = float(audioMasterVolume) * 0.003921569f;
    engine.tempo_word = tempoWord.load(std::memory_order_relaxed);
    applyEngineGlobals();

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
        renderChunk(chunkInLeft, chunkInRight, chunkOutLeft, chunkOutRight, first, end, midi, nextEvent, horizon,
                    outputFailed);
    }
    for (int c = 2; c < channels; ++c)
        buffer.clear(c, 0, n);

    // 11.-12. Time and the start-up fade.
    processedFrames += n;
    processedTime = engineTimeAt(processedFrames);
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

    // 13. MIDI after the last engine block waits for the next host block; the
    // host gets an empty buffer back.
    carryMidi(midi, horizon);
    midi.clear();

    // 14.-15. Tempo for the next host block, and the monitor mirror.
    tempoWord.store(tempo, std::memory_order_relaxed);
    monitorMirror.publish(engine.monitor_mirror);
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
    return editorFactory != nullptr ? editorFactory(*this) : nullptr;
}

bool OrvaneProcessor::hasEditor() const { return editorFactory != nullptr; }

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
    if (juce::Time::getMillisecondCounter() - getLastStateRestoreTime() <= 999)
        return;
    switchToPatch(uint64_t(index), true);
    // A host reads (and may write back) its parameter values as soon as this
    // returns: they are the new patch's by then, set in its controller without
    // an edit of any parameter (the program is the host's own change). The host
    // is asked to read them all again from the notification timer: a host may
    // hold a lock of its own while it sets the program that its handler takes.
    // Where the controller cannot be set, the values go to the host as after
    // any other program change.
    if (setHostControllerValues(index))
    {
        pendingNotifications.fetch_or(1u << HOST_VALUES_RELOAD, std::memory_order_release);
        return;
    }
    if (isMessageThread())
        reportParametersToHost();
    else
        pendingNotifications.fetch_or(1u << HOST_PARAMETERS_CHANGED, std::memory_order_release);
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

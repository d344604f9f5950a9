// Feeds arbitrary bytes to the MIDI parser as a stream of events with rising,
// sometimes jumping and wrapping, time stamps. The parser must stay in bounds,
// keep every voice's held list in step with its note orders, and leave no note
// held after the hold pedal is lifted and all notes are turned off.
//
// Input: byte 0 chooses polyphonic or monophonic mode, MPE and the voice count;
// byte 1 the receive channel; byte 2 the start time; then runs of
// <length byte, bytes...>, one event per run.
#include "engine/midi/midi_mapping.h"
#include "engine/midi/midi_parser.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

struct Fixture
{
    synth_dsp_engine_t* engine = nullptr;
    std::vector<uint8_t> pristine; // parser state of a fresh engine
    OrvaneMidiMapping mapping = orvane_midi_mapping_defaults;
    volatile uint32_t sink = 0;
};

uint8_t* parser_state(synth_dsp_engine_t* e)
{
    return reinterpret_cast<uint8_t*>(&e->midi_buffer);
}

size_t parser_state_size(synth_dsp_engine_t* e)
{
    return size_t(reinterpret_cast<uint8_t*>(&e->hold_pedal + 1) - parser_state(e));
}

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture x;
        x.engine = synth_dsp_engine_create();
        if (x.engine == nullptr)
            __builtin_trap();
        x.pristine.assign(parser_state(x.engine), parser_state(x.engine) + parser_state_size(x.engine));
        return x;
    }();
    return f;
}

void check_lists(const synth_dsp_engine_t* e)
{
    if (e->midi_count > SYNTH_DSP_MIDI_BUFFER)
        __builtin_trap();
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        const synth_dsp_voice_note_t& r = e->notes[v];
        const synth_dsp_note_stack_t& s = e->note_stacks[v];
        if (r.held_count > SYNTH_DSP_NOTE_LIST || r.latched_count > SYNTH_DSP_NOTE_LIST || r.chord_count > 3)
            __builtin_trap();
        int orders = 0;
        for (uint32_t o : s.note_order)
            orders += o != 0;
        if (orders != r.held_count)
            __builtin_trap();
        for (int i = 0; i < r.held_count; ++i)
            if (r.held_notes[i] > 127 || s.note_order[r.held_notes[i]] == 0)
                __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Fixture& f = fixture();
    synth_dsp_engine_t* e = f.engine;
    std::memcpy(parser_state(e), f.pristine.data(), f.pristine.size());
    std::memset(e->in_use, 0, sizeof e->in_use);
    std::memset(e->sounding, 0, sizeof e->sounding);
    e->polyphonic = data[0] & 1;
    e->mpe = (data[0] >> 1) & 1;
    e->voice_count_in_force = (data[0] >> 2) % 17;
    f.mapping = orvane_midi_mapping_defaults;
    f.mapping.channel = data[1] % 17;
    e->midi_mapping = &f.mapping;
    e->device_id = 127;

    // The callbacks read everything they are given.
    e->on_program_change = [&f](uint8_t p) { f.sink = f.sink + p; };
    e->on_polyphony = [e](uint8_t p) { e->polyphonic = p; }; // as if the processor switched at once
    e->on_mpe = [&f](uint8_t m) { f.sink = f.sink + m; };
    e->on_tuning_dump = [&f](uint8_t p, const char* name, const uint8_t* d) {
        uint32_t s = p + uint32_t(std::strlen(name));
        for (int i = 0; i < 384; ++i)
            s += d[i];
        f.sink = f.sink + s;
    };
    e->on_single_note_tuning = [&f](uint8_t p, const uint8_t* d, size_t n) {
        if (n > SYNTH_DSP_MIDI_BUFFER)
            __builtin_trap();
        uint32_t s = p;
        for (size_t i = 0; i < n; ++i)
            s += d[i];
        f.sink = f.sink + s;
    };

    uint32_t t = data[2] & 0x80 ? 0xFFFFFF00u + data[2] : data[2];
    size_t i = 3;
    while (i < size)
    {
        const size_t n = data[i] % 24;
        const uint8_t step = data[i];
        ++i;
        const size_t take = n < size - i ? n : size - i;
        parseMidiBytes(e, data + i, take, t);
        i += take;
        t += step >= 240 ? 1001u * (step - 239) : step % 4; // occasional long gaps
        check_lists(e);
    }

    const uint8_t channel = e->mpe == 0 && f.mapping.channel <= 14 ? f.mapping.channel : 0;
    const uint8_t off[] = {uint8_t(0xB0 | channel), 64, 0, 123, 0};
    parseMidiBytes(e, off, sizeof off, t);
    check_lists(e);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        if (e->notes[v].held_count != 0 || e->voice_note[v] != SYNTH_DSP_NO_NOTE)
            __builtin_trap();

    e->midi_mapping = nullptr;
    return 0;
}

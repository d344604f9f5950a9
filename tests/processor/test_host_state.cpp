// The host state: the binary wrapper, the document, the round trip and the
// limits and defaults of a restore.
#include "host_test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{

// Returns the bytes the processor hands a host when it saves state.
juce::MemoryBlock save(OrvaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Builds the host wrapper around a text: the four magic bytes "VC2!", the text's UTF-8 byte count
// as a 32-bit little-endian integer, the text, and one trailing zero byte that the count leaves
// out.
juce::MemoryBlock wrap(const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(int(xml.getNumBytesAsUTF8()));
    out << xml;
    out.writeByte(0);
    return out.getMemoryBlock();
}

void restore(OrvaneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), int(block.getSize()));
}

// Skips the 8 header bytes and drops the trailing zero (size - 9), then parses what remains as
// XML.
std::unique_ptr<juce::XmlElement> documentOf(const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*>(block.getData());
    return juce::parseXML(juce::String::fromUTF8(bytes + 8, int(block.getSize()) - 9));
}

// A tuning slot with every note a quarter tone sharp.
void quarterToneSharp(OrvaneUserTuning& t)
{
    // Every note keeps its own semitone and gets fraction 8192; a table that differs from the
    // default this way counts as custom.
    for (int k = 0; k < 128; ++k)
    {
        t.semitones[k] = uint8_t(k);
        t.fractions[k] = 8192;
    }
}

} // namespace

TEST(HostState, FreshStateDocument)
{
    auto p = prig::makeProcessor();
    const juce::MemoryBlock block = save(*p);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // Reads the length field as little-endian, byte 4 lowest.
    const uint32_t length = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                            uint32_t(bytes[7]) << 24;
    // The length covers only the text: the total size minus the 8-byte header and the final zero.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const std::string text(reinterpret_cast<const char*>(bytes) + 8, length);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n<State "), std::string::npos);
    // Checks that the second line feed sits right after the second carriage return, so the lines
    // end in CR LF pairs and not bare LF.
    EXPECT_EQ(text.find('\n', text.find('\n') + 1) - 1, text.find('\r', text.find('\r') + 1)); // CR LF pairs

    auto xml = documentOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "State");
    const char* order[] = {"internalClockTempo", "forceInternalClock", "polyphonic", "mpe", "polyphony",
                           "masterVolume", "globalTuningIndex", "bankIndex", "inAdvancedView",
                           "simpleMatrixIsAlternate", "mtsESPClient"};
    // The attribute order is fixed; a byte-identical round trip depends on it.
    ASSERT_EQ(xml->getNumAttributes(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(xml->getAttributeName(i), order[i]);
    EXPECT_EQ(xml->getIntAttribute("internalClockTempo"), 120);
    EXPECT_EQ(xml->getIntAttribute("polyphony"), 16);
    EXPECT_EQ(xml->getIntAttribute("masterVolume"), 160);

    ASSERT_EQ(xml->getNumChildElements(), 4);
    EXPECT_EQ(xml->getChildElement(0)->getTagName(), "MIDIMapping");
    EXPECT_EQ(xml->getChildElement(1)->getTagName(), "CurrentPatch");
    EXPECT_EQ(xml->getChildElement(2)->getTagName(), "Tunings");
    EXPECT_EQ(xml->getChildElement(2)->getNumChildElements(), 0);
    const auto* bank = xml->getChildElement(3);
    EXPECT_EQ(bank->getTagName(), "Bank");
    // Each of the 200 bank patches carries its index as its last attribute, counting from 0.
    ASSERT_EQ(bank->getNumChildElements(), 200);
    for (int i = 0; i < 200; ++i)
    {
        const auto* patch = bank->getChildElement(i);
        EXPECT_EQ(patch->getTagName(), "Patch");
        EXPECT_EQ(patch->getAttributeName(patch->getNumAttributes() - 1), "index");
        EXPECT_EQ(patch->getIntAttribute("index"), i);
    }

    const auto* mapping = xml->getChildElement(0);
    const char* mappingOrder[] = {"channel",  "volumeCC", "bendRange", "mpeBendRange", "holdPedalCC", "mpePressure",
                                  "mpeSlide", "exprCC0",  "exprCC1",   "exprCC2",      "ctrl0CC0",    "ctrl0CC1",
                                  "ctrl1CC0", "ctrl1CC1", "ctrl2CC0",  "ctrl2CC1",     "ctrl3CC0",    "ctrl3CC1"};
    ASSERT_EQ(mapping->getNumAttributes(), 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(mapping->getAttributeName(i), mappingOrder[i]);
    EXPECT_EQ(mapping->getIntAttribute("channel"), 16);
    EXPECT_EQ(mapping->getIntAttribute("exprCC2"), 129);
}

TEST(HostState, SaveRestoreSaveIsByteIdentical)
{
    auto a = prig::makeProcessor();
    {
        OrvaneStateBlock& s = a->getState();
        s.internalClockTempo = 97;
        s.polyphonic = 1;
        s.mpe = 1;
        s.polyphony = 5;
        s.masterVolume = 201;
        s.globalTuningIndex = 3;
        s.bankIndex = 17;
        s.inAdvancedView = 1;
        s.midiMapping.channel = 4;
        s.midiMapping.mpeSlide = 5;
        quarterToneSharp(s.userTunings[3]);
        // The 10 bytes are the 9 visible characters plus the terminating zero. Names are held in
        // the state as Latin-1, not UTF-8.
        std::memcpy(s.userTunings[3].name, "Quarter \xB0", 10); // Latin-1 degree sign
        s.userTunings[6].fractions[60] = 100;
        // The current patch starts as a copy of bank 17 and is then renamed, so it differs from
        // the stored bank entry.
        s.currentPatch = s.bank[17];
        htest::setName(s.currentPatch, "Warm \xB0 Pad");
        htest::setName(s.bank[42], "Sixteen chars!!!"); // a full-length name keeps all 16
    }
    const juce::MemoryBlock first = save(*a);

    auto b = prig::makeProcessor();
    restore(*b, first);
    const juce::MemoryBlock second = save(*b);
    // Restoring the first save and saving again must give exactly the same bytes, header and line
    // endings included.
    EXPECT_TRUE(first == second);

    const OrvaneStateBlock& s = b->getState();
    EXPECT_EQ(s.internalClockTempo, 97);
    EXPECT_EQ(s.polyphony, 5);
    EXPECT_EQ(s.masterVolume, 201);
    EXPECT_EQ(s.globalTuningIndex, 3u);
    EXPECT_EQ(s.bankIndex, 17u);
    EXPECT_EQ(s.midiMapping.channel, 4);
    EXPECT_EQ(s.midiMapping.mpeSlide, 5);
    EXPECT_EQ(std::memcmp(&s.userTunings[3], &a->getState().userTunings[3], sizeof s.userTunings[3]), 0);
    EXPECT_EQ(s.userTunings[6].fractions[60], 100);
    EXPECT_EQ(htest::nameOf(s.currentPatch), "Warm \xB0 Pad");
    EXPECT_EQ(std::memcmp(&s.currentPatch.image, &a->getState().currentPatch.image, sizeof s.currentPatch.image), 0);
    // The host's name for program 17, the selected bank index, is the current patch's edited name,
    // converted from Latin-1 to UTF-8 (B0 becomes C2 B0).
    EXPECT_EQ(b->getProgramName(17), juce::String::fromUTF8("Warm \xC2\xB0 Pad"));
    // Patch names keep all 16 characters, whereas a tuning name keeps 15 (shown in the tuning
    // test).
    EXPECT_EQ(htest::nameOf(s.bank[42]), "Sixteen chars!!!");
}

TEST(HostState, RestoreLimitsAndDefaults)
{
    struct Case
    {
        const char* attributes;
        const char* mapping; // null: no MIDIMapping element
        uint16_t tempo;
        uint8_t polyphony;
        uint8_t masterVolume;
        uint64_t bankIndex;
        uint64_t globalTuning;
        uint8_t polyphonic;
        uint8_t channel, holdPedal, exprCC2, volumeCC, bendRange;
        // Each case gives root attributes, MIDIMapping attributes, and the values expected after
        // the restore. Traced through the cases: tempo 3, -2147483648 or "fast" become 5, and 900
        // becomes 500; polyphony 0 becomes 1 and 99 becomes 16; masterVolume -4 becomes 0 and
        // "1e3" reads as 1; bankIndex 250 becomes 199 and " 12" reads as 12; tuning 9 becomes 7;
        // polyphonic 257 becomes 1; channel -3 becomes 0 and 99 becomes 16; volumeCC 300 becomes
        // 129; bendRange 0 becomes 1; mpePressure 9 becomes 5.
        int32_t pressure;
    } cases[] = {
        {"internalClockTempo=\"3\"", "", 5, 16, 160, 0, 0, 0, 16, 64, 129, 7, 2, 1},
        {"internalClockTempo=\"900\" polyphony=\"0\"", "holdPedalCC=\"0\" channel=\"-3\"", 500, 1, 160, 0, 0, 0, 0, 1,
         129, 7, 2, 1},
        {"polyphony=\"99\" masterVolume=\"-4\" bankIndex=\"250\" globalTuningIndex=\"9\" polyphonic=\"257\"",
         "channel=\"15\" volumeCC=\"300\" bendRange=\"0\" mpePressure=\"9\"", 120, 16, 0, 199, 7, 1, 15, 64, 129,
         129, 1, 5},
        {"internalClockTempo=\"fast\" masterVolume=\"1e3\" bankIndex=\" 12\"", "channel=\"1\" exprCC2=\"-1\"", 5, 16,
         1, 12, 0, 0, 1, 64, 0, 7, 2, 1},
        {"internalClockTempo=\"-2147483648\" polyphony=\"4294967297\"", "mpePressure=\"-2147483648\" channel=\"99\"", 5, 1, 160, 0,
         0, 0, 16, 64, 129, 7, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        auto p = prig::makeProcessor();
        // Every case has a MIDIMapping element, even an empty one, so this 3 is always replaced; a
        // missing mapping attribute takes its default, 129 for exprCC2.
        p->getState().midiMapping.exprCC2 = 3; // kept only when no MIDIMapping element comes
        juce::String xml = juce::String("<?xml version=\"1.0\"?>\n<State ") + c.attributes + ">";
        if (c.mapping != nullptr)
            xml += juce::String("<MIDIMapping ") + c.mapping + "/>";
        xml += "</State>";
        restore(*p, wrap(xml));
        const OrvaneStateBlock& s = p->getState();
        EXPECT_EQ(s.internalClockTempo, c.tempo);
        EXPECT_EQ(s.polyphony, c.polyphony);
        EXPECT_EQ(s.masterVolume, c.masterVolume);
        EXPECT_EQ(s.bankIndex, c.bankIndex);
        EXPECT_EQ(s.globalTuningIndex, c.globalTuning);
        EXPECT_EQ(s.polyphonic, c.polyphonic);
        EXPECT_EQ(s.midiMapping.channel, c.channel);
        EXPECT_EQ(s.midiMapping.holdPedalCC, c.holdPedal);
        EXPECT_EQ(s.midiMapping.exprCC2, c.exprCC2);
        EXPECT_EQ(s.midiMapping.volumeCC, c.volumeCC);
        EXPECT_EQ(s.midiMapping.bendRange, c.bendRange);
        EXPECT_EQ(s.midiMapping.mpePressure, c.pressure);
        // No case names mpeBendRange, so it always takes its default of 48.
        EXPECT_EQ(s.midiMapping.mpeBendRange, 48);
    }

    // Without a MIDIMapping element the live mapping stays.
    auto p = prig::makeProcessor();
    p->getState().midiMapping.exprCC2 = 3;
    // The root has no XML declaration and a lower-case tag, yet it is still read.
    restore(*p, wrap("<state polyphony=\"2\"/>"));
    EXPECT_EQ(p->getState().midiMapping.exprCC2, 3);
    EXPECT_EQ(p->getState().polyphony, 2); // a lower-case root tag is accepted
}

TEST(HostState, TuningsRestoreSlotBySlot)
{
    auto p = prig::makeProcessor();
    OrvaneStateBlock& live = p->getState();
    // Slot 3 holds a custom table, but the saved state names no slot 3, so restoring must leave
    // that slot alone.
    quarterToneSharp(live.userTunings[3]); // custom table in slot 3: the saved state does not name slot 3
    quarterToneSharp(live.userTunings[5]);
    live.userTunings[5].semitones[60] = 61;

    // A table is 128 notes of 3 bytes each: the semitone, then the high 7 bits of the fraction,
    // then the low 7 bits; byte 0x10 then byte 0x01 give (0x10 << 7) | 1.
    uint8_t data[384];
    for (int k = 0; k < 128; ++k)
    {
        data[3 * k] = uint8_t(k);
        data[3 * k + 1] = 0x10;
        data[3 * k + 2] = 0x01;
    }
    // Note 60's triple starts at 3 * 60 = 180.
    data[180] = data[181] = data[182] = 0x7F; // note 60: no change
    const juce::String table = juce::Base64::toBase64(data, sizeof data);
    // Slot 5 has a full 16-character name and padding around the Base64 text. Slot 2 has a table
    // that is too short. Index 8, an entry with no index, and a non-Tuning element must not land
    // in any slot checked here.
    const juce::String xml =
        "<State><Tunings>"
        "<Tuning name=\"Sixteen Chars ok\" index=\"5\">  " + table + "\r\n</Tuning>"
        "<Tuning name=\"  Bad~Table\xC2\xB0  \" index=\"2\">AAAA</Tuning>"
        "<Tuning name=\"x\" index=\"8\">" + table + "</Tuning>"
        "<Tuning name=\"y\">" + table + "</Tuning>"
        "<Other index=\"1\">" + table + "</Other>"
        "</Tunings></State>";
    restore(*p, wrap(xml));

    const OrvaneUserTuning& five = live.userTunings[5];
    // A tuning name keeps 15 of the 16 characters. Leading spaces and CR LF around the Base64 text
    // do not stop it decoding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(five.name)), "Sixteen Chars o");
    EXPECT_EQ(five.semitones[59], 59);
    EXPECT_EQ(five.fractions[59], (0x10 << 7) | 1);
    // For note 60, slot 5 keeps the 61 and 8192 it held before the restore.
    EXPECT_EQ(five.semitones[60], 61); // 7F 7F 7F kept the previous value
    EXPECT_EQ(five.fractions[60], 8192);

    // A table that does not decode to 384 bytes still sets the name (filtered, trimmed, Latin-1).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(live.userTunings[2].name)), "BadTable\xB0");
    // The 4 Base64 characters decode to 3 bytes, not 384, so slot 2's table stays as it was.
    EXPECT_EQ(live.userTunings[2].fractions[10], 0);

    EXPECT_EQ(live.userTunings[3].fractions[0], 8192);
    // Slot 1 stays empty: neither the entry without an index nor the Other element wrote to it.
    EXPECT_EQ(live.userTunings[1].fractions[0], 0);
    EXPECT_EQ(live.userTunings[1].name[0], 0);
}

TEST(HostState, DataThatIsNoStateChangesNothingButStillNotifies)
{
    auto p = prig::makeProcessor();
    auto before = std::make_unique<OrvaneStateBlock>(p->getState());
    htest::MessageRecorder recorder(*p);
    // Collects once first, so only messages from the restores that follow are counted.
    recorder.collect();

    const juce::MemoryBlock valid = wrap("<State polyphony=\"3\"/>");
    std::vector<juce::MemoryBlock> inputs;
    inputs.push_back(juce::MemoryBlock("VC2!", 4));
    // The length field is zero even though text follows.
    inputs.push_back(juce::MemoryBlock("VC2!\0\0\0\0<State/>", 17));           // length 0
    // All-FF bytes read as a signed 32-bit length of -1.
    inputs.push_back(juce::MemoryBlock("VC2!\xff\xff\xff\xff<State/>", 17));   // length below 0
    inputs.push_back(juce::MemoryBlock("VC1!\x08\0\0\0<State/>", 17));         // magic
    inputs.push_back(wrap("<Stat polyphony=\"3\"/>"));                         // root tag
    inputs.push_back(wrap("<State polyphony=\"3\">"));                         // unterminated
    // The DOCTYPE defines an entity in terms of itself.
    inputs.push_back(wrap("<?xml version=\"1.0\"?><!DOCTYPE State [<!ENTITY a \"&a;&a;\">]><State polyphony=\"3\"/>"));
    // 12 bytes leave the header plus the first 4 characters of the text.
    inputs.push_back(juce::MemoryBlock(valid.getData(), 12));                  // truncated
    for (const auto& input : inputs)
    {
        restore(*p, input);
        EXPECT_EQ(std::memcmp(&p->getState(), before.get(), sizeof *before), 0);
        const auto messages = recorder.collect();
        // Even when nothing is restored, each of the six broadcasters fires once, in this order,
        // so listeners refresh either way.
        EXPECT_EQ(messages, (std::vector<juce::ChangeBroadcaster*>{&p->patchChanged, &p->bankChanged,
                                                                   &p->tuningsChanged, &p->clockChanged,
                                                                   &p->voiceModeChanged, &p->globalsChanged}));
    }
    // Null data and a negative size are both ignored.
    p->setStateInformation(nullptr, 100);
    p->setStateInformation(valid.getData(), -5);
    EXPECT_EQ(std::memcmp(&p->getState(), before.get(), sizeof *before), 0);

    // The length field may be longer than the data: the text ends with the data.
    juce::MemoryBlock longer = valid;
    // Byte 7 is the top byte of the length field, so the length becomes far larger than the data;
    // reading still stops at the data's end and takes the same text.
    static_cast<uint8_t*>(longer.getData())[7] = 0x40;
    restore(*p, longer);
    EXPECT_EQ(p->getState().polyphony, 3);
}

TEST(HostState, RestoreFollowsTheMtsEspSetting)
{
    auto p = prig::makeProcessor();
    restore(*p, wrap("<State mtsESPClient=\"1\"/>"));
    EXPECT_TRUE(p->isMtsClientRegistered());
    // A second restore with the setting on leaves the client registered.
    restore(*p, wrap("<State mtsESPClient=\"1\"/>"));
    EXPECT_TRUE(p->isMtsClientRegistered());
    // A state without the attribute unregisters the client.
    restore(*p, wrap("<State/>"));
    EXPECT_FALSE(p->isMtsClientRegistered());
}

TEST(HostState, ProgramChangesWaitASecondAfterARestore)
{
    auto p = prig::makeProcessor();
    const juce::MemoryBlock state = save(*p);
    const uint32_t t0 = juce::Time::getMillisecondCounter();
    restore(*p, state);
    p->setCurrentProgram(5);
    const uint32_t t1 = juce::Time::getMillisecondCounter();
    // The check is made only when the call really came less than a second after the restore, so a
    // slow run cannot fail it.
    if (t1 - t0 < 999) // the call came within the second
    {
        // The selection was ignored; the restored state's program 0 stays.
        EXPECT_EQ(p->getCurrentProgram(), 0);
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    p->setCurrentProgram(5);
    EXPECT_EQ(p->getCurrentProgram(), 5);
    // Once the second has passed, selecting program 5 copies bank entry 5 into the current patch.
    EXPECT_EQ(std::memcmp(&p->getState().currentPatch, &p->getState().bank[5], sizeof(metapatch_record_t)), 0);

    // A restore after the instance's first one keeps the history, the host's
    // program selections included.
    restore(*p, state);
    EXPECT_EQ(p->getCurrentProgram(), 0);
    // The restore did not clear the history. One step remains, and undoing it leaves program 0
    // current with nothing further to undo.
    ASSERT_TRUE(p->canUndo());
    p->undo();
    EXPECT_EQ(p->getCurrentProgram(), 0);
    EXPECT_FALSE(p->canUndo());
}

TEST(HostState, AFreshInstanceStartsItsHistoryAtItsFirstRestore)
{
    // A host reopening a session may select a program just before it restores
    // the state. The steps such host calls pushed on a fresh instance must not
    // undo the restore; any other step is the user's and stays.
    const juce::MemoryBlock session = wrap("<State bankIndex=\"89\" masterVolume=\"99\"/>");

    struct Case
    {
        const char* what;
        std::function<void(OrvaneProcessor&)> before;
        bool historyKept;
    } const cases[] = {
        {"the host selects programs (on its own thread too), then gives data that is no state",
         [](OrvaneProcessor& p) {
             // Selects one program from another thread and one from this thread, then gives a root
             // tag the restore rejects.
             std::thread([&] { p.setCurrentProgram(12); }).join();
             p.setCurrentProgram(89);
             restore(p, wrap("<Stat/>"));
             // These selections pushed undo steps, and the rejected data did not count as the
             // instance's first restore.
             EXPECT_TRUE(p.canUndo()); // nothing was restored
         },
         false},
        {"the host selects a program, then the editor edits",
         [](OrvaneProcessor& p) {
             p.setCurrentProgram(89);
             // An editor step pushed after the host's selection makes the history the user's, so
             // it is kept.
             p.pushUndoSnapshot();
             p.getState().masterVolume = 7;
         },
         true},
        {"the editor undoes the host's selection",
         [](OrvaneProcessor& p) {
             p.setCurrentProgram(89);
             p.undo();
         },
         true},
        {"the instance runs, then the host selects a program",
         [](OrvaneProcessor& p) {
             // Once the instance has prepared and rendered a block, a later host selection is a
             // normal, kept step.
             p.prepareToPlay(48000.0, 480);
             prig::renderBlock(p, 480);
             p.setCurrentProgram(89);
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = prig::makeProcessor();
        c.before(*p);
        // A reference, so reading it after the restore shows the ring as the restore left it.
        const OrvaneUndoRing& ring = p->getUndoRing();
        const uint64_t position = ring.position, top = ring.top;
        const int64_t start = ring.start;
        auto undone = std::make_unique<OrvaneStateBlock>();
        if (position > 0)
            *undone = ring.snapshots[(position - 1 + uint64_t(start)) & (ORVANE_UNDO_SNAPSHOTS - 1)];

        restore(*p, session);
        // The session's program is selected; the one-second hold after a restore does not block
        // the restore itself.
        EXPECT_EQ(p->getCurrentProgram(), 89);
        EXPECT_EQ(p->getState().masterVolume, 99);
        if (c.historyKept)
        {
            EXPECT_EQ(ring.position, position);
            EXPECT_EQ(ring.top, top);
            EXPECT_EQ(ring.start, start);
            if (position > 0)
            {
                p->undo();
                // The restore added no step of its own, so one undo goes straight back to the
                // snapshot taken before the restore.
                EXPECT_EQ(std::memcmp(&p->getState(), undone.get(), sizeof *undone), 0);
            }
            continue;
        }
        // The host's steps are gone: the history starts empty at this restore.
        EXPECT_FALSE(p->canUndo());
        EXPECT_FALSE(p->canRedo());
        auto restored = std::make_unique<OrvaneStateBlock>(p->getState());
        p->undo();
        p->redo();
        // With nothing to undo or redo, both calls leave the restored state unchanged.
        EXPECT_EQ(std::memcmp(&p->getState(), restored.get(), sizeof *restored), 0);

        // The history starts here: the next step is undoable as usual.
        p->selectPatch(3);
        p->undo();
        EXPECT_EQ(std::memcmp(&p->getState(), restored.get(), sizeof *restored), 0);
    }
}

// Host state restore fed with damaged and hostile data. Meant to run under
// AddressSanitizer and UndefinedBehaviorSanitizer as well: nothing may fault
// or leak, a rejected input changes nothing, and an accepted one leaves every
// global within its limits.
#include "host_test_helpers.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <random>

namespace
{

// Builds a saved-state blob: the four bytes "VC2!", a 32-bit length field, the text, then one zero
// byte. The length field is a separate argument so that tests can make it disagree with the text.
juce::MemoryBlock wrapText(const std::string& text, int32_t lengthField)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(lengthField);
    out.write(text.data(), text.size());
    // The trailing zero is written after the text and is not counted in the length field.
    out.writeByte(0);
    return out.getMemoryBlock();
}

// The honest form: the length field equals the text's size, without the trailing zero.
juce::MemoryBlock wrapText(const std::string& text) { return wrapText(text, int32_t(text.size())); }

// Bounds every global that a restore can set; a restore that accepts damaged data must still land
// inside these ranges.
void expectSane(const OrvaneStateBlock& s)
{
    EXPECT_GE(s.internalClockTempo, 5);
    EXPECT_LE(s.internalClockTempo, 500);
    EXPECT_GE(s.polyphony, 1);
    EXPECT_LE(s.polyphony, 16);
    EXPECT_LT(s.bankIndex, 200u);
    EXPECT_LT(s.globalTuningIndex, 8u);
    EXPECT_LE(s.midiMapping.channel, 16);
    EXPECT_GE(s.midiMapping.holdPedalCC, 1);
    EXPECT_LE(s.midiMapping.holdPedalCC, 129);
    EXPECT_GE(s.midiMapping.mpePressure, 0);
    EXPECT_LE(s.midiMapping.mpeSlide, 5);
    for (const OrvaneUserTuning& t : s.userTunings)
    {
        // Byte 15 of each user tuning's name stays zero, so the name is always terminated within
        // the first 16 bytes.
        EXPECT_EQ(t.name[15], 0);
        for (int k = 0; k < 128; ++k)
        {
            EXPECT_LT(t.semitones[k], 128);
            EXPECT_LT(t.fractions[k], 16384);
        }
    }
}

} // namespace

// Saves one valid state, then restores 300 damaged copies of it, with the kind of damage chosen by
// round % 4.
TEST(HostStateRandom, DamagedSavedStates)
{
    auto p = prig::makeProcessor();
    {
        OrvaneStateBlock& s = p->getState();
        // Gives user tuning 2 content that is not the default, so the saved blob carries a filled
        // tuning; k * 100 peaks at 12700, below the 16384 limit.
        for (int k = 0; k < 128; ++k)
            s.userTunings[2].fractions[k] = uint16_t(k * 100);
        // Eight bytes copy "Stretch" together with its terminating zero.
        std::memcpy(s.userTunings[2].name, "Stretch", 8);
    }
    juce::MemoryBlock good;
    p->getStateInformation(good);
    const auto* g = static_cast<const uint8_t*>(good.getData());

    // Mixing in gtest's random seed lets --gtest_random_seed run a different but repeatable
    // sequence.
    std::mt19937 rng(1234u + uint32_t(::testing::UnitTest::GetInstance()->random_seed()));
    for (int round = 0; round < 300; ++round)
    {
        // Each round starts from a fresh copy of the good blob, so damage from earlier rounds
        // never builds up.
        std::vector<uint8_t> data(g, g + good.getSize());
        switch (round % 4)
        {
        case 0: // a few flipped bytes anywhere
            // rng() is drawn again each time the condition is tested, so between 1 and 8 bytes get
            // overwritten.
            for (int k = 0; k < 1 + int(rng() % 8); ++k)
                data[rng() % data.size()] = uint8_t(rng());
            break;
        case 1: // cut short
            // The new size lies between 0 and size - 1, so at least one byte is always lost; 0
            // leaves empty data.
            data.resize(rng() % data.size());
            break;
        case 2: // a burst of random bytes in the text
        {
            // Starting at offset 8 skips the tag and the length field; the std::min below stops
            // the 64-byte burst at the end of the data.
            const size_t at = 8 + rng() % (data.size() - 8);
            for (size_t k = at; k < std::min(data.size(), at + 64); ++k)
                data[k] = uint8_t(rng());
            break;
        }
        default: // a wrong length field
        {
            const uint32_t length = rng();
            // Overwrites bytes 4 to 7, the length field, with a random value in host byte order.
            std::memcpy(data.data() + 4, &length, 4);
            break;
        }
        }
        p->setStateInformation(data.data(), int(data.size()));
        expectSane(p->getState());
        // Stops at the first round that fails, with its number, instead of repeating failures for
        // the rounds after it.
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

// Every input in `rejected` must leave the state byte for byte as it was; the `odd` inputs need
// only stay within limits.
TEST(HostStateRandom, HostileDocuments)
{
    auto p = prig::makeProcessor();
    // A heap copy of the state before any input, for the memcmp checks below.
    auto before = std::make_unique<OrvaneStateBlock>(p->getState());

    std::vector<juce::MemoryBlock> rejected;
    // Deep nesting, as elements and as unterminated tags.
    {
        // 200000 tags opened and never closed.
        std::string deep = "<State>";
        for (int k = 0; k < 200000; ++k)
            deep += "<a>";
        rejected.push_back(wrapText(deep));
        // 100000 empty sibling elements inside one root.
        std::string flat = "<State>";
        for (int k = 0; k < 100000; ++k)
            flat += "<b/>";
        flat += "</State>";
        rejected.push_back(wrapText(flat));
        // An attribute value that is opened and never closed, filled with "<c ".
        std::string quoted = "<State x=\"";
        for (int k = 0; k < 100000; ++k)
            quoted += "<c ";
        rejected.push_back(wrapText(quoted));
    }
    // Entity expansion and external files.
    rejected.push_back(wrapText("<!DOCTYPE State [<!ENTITY a \"&a;&a;\">]><State polyphony=\"&a;\"/>"));
    // An external SYSTEM identifier together with an entity that is never declared.
    rejected.push_back(wrapText("<!DOCTYPE State SYSTEM \"/etc/passwd\"><State polyphony=\"&x;\"/>"));
    // Text that is not UTF-8.
    rejected.push_back(wrapText("<State polyphony=\"3\" x=\"\xC3\x28\xF0\"/>"));
    // A huge length field and a huge text.
    rejected.push_back(wrapText("<State polyphony=\"3\"/>", 0x7FFFFFFF) );
    {
        // 20 << 20 is 20,971,520 spaces; the opening tag that replaces the first 21 characters is
        // exactly 21 characters long.
        std::string huge(size_t(20) << 20, ' ');
        huge.replace(0, 21, "<State polyphony=\"3\">");
        huge += "</State>";
        rejected.push_back(wrapText(huge));
    }
    for (size_t i = 0; i < rejected.size(); ++i)
    {
        p->setStateInformation(rejected[i].getData(), int(rejected[i].getSize()));
        // Input 6 is the one with the 0x7FFFFFFF length field.
        if (i == 6)
        {
            // A length field beyond the data reads the text that is there.
            EXPECT_EQ(p->getState().polyphony, 3);
            // Puts polyphony back so that the state again matches `before` for the inputs that
            // follow.
            p->getState().polyphony = before->polyphony;
            continue;
        }
        // Compares the whole block, padding included, so any stray write shows up.
        EXPECT_EQ(std::memcmp(&p->getState(), before.get(), sizeof *before), 0) << "input " << i;
    }

    // Accepted documents with odd content stay within the limits.
    const char* odd[] = {
        "<State polyphony=\"&#-2147483648;\" masterVolume=\"&#4294967295;\" bankIndex=\"&#x110000;\"/>",
        "<State internalClockTempo=\"99999999999999999999\"><MIDIMapping channel=\"-99999999999\"/></State>",
        "<State><CurrentPatch>!!!!</CurrentPatch><Bank><Patch index=\"-1\">QUJD</Patch>"
        "<Patch index=\"3\" empty=\"1\"/><Patch index=\"4\">UAE=</Patch></Bank></State>",
        "<State><Tunings><Tuning index=\"0\" name=\"&#0;&#1;&#255;&#x263A;\">====</Tuning></Tunings></State>",
        "<State><!-- note --><![CDATA[<State>]]></State>",
    };
    // These documents may be taken or refused; either way the limits must hold.
    for (const char* text : odd)
    {
        const juce::MemoryBlock block = wrapText(text);
        p->setStateInformation(block.getData(), int(block.getSize()));
        expectSane(p->getState());
    }
}

TEST(HostStateRandom, StatesTheParserCannotDigestAreRefusedAtOnce)
{
    // Each of these once crashed the parser on a small thread stack, hung it,
    // took it quadratic time or passed the limits on shapes. Restored on a
    // thread with a 256 kB stack (as some hosts give their workers), each is
    // refused and changes nothing.
    const auto nested = [](int levels) {
        // nested(8) gives eight levels below the root, each closed again.
        std::string text = "<State>";
        for (int k = 0; k < levels; ++k)
            text += "<a>";
        for (int k = 0; k < levels; ++k)
            text += "</a>";
        return text + "</State>";
    };
    // Writes attributes a0 to a(count - 1), each with the value "1".
    const auto attributes = [](int count) {
        std::string text = "<State";
        for (int k = 0; k < count; ++k)
            text += " a" + std::to_string(k) + "=\"1\"";
        return text + "/>";
    };
    std::string references = "<State x=\"";
    for (int k = 0; k < 1000000; ++k)
        references += "&amp;";
    references += "\"/>";
    // The same shapes behind "<" spelled in more bytes than it takes (C0 BC,
    // E0 80 BC or F0 80 80 BC), which JUCE's decoder reads as "<": to a check
    // of the bytes they are text.
    const std::string lt2 = "\xC0\xBC", lt3 = "\xE0\x80\xBC", lt4 = "\xF0\x80\x80\xBC";
    // 3000 elements opened with the two-byte "<" and never closed.
    std::string overlongNested = "<State>";
    for (int k = 0; k < 3000; ++k)
        overlongNested += lt2 + "a>";
    overlongNested += "</State>";
    std::string overlongAttributes = "<State>" + lt2 + "a";
    for (int k = 0; k < 20000; ++k)
        overlongAttributes += " a" + std::to_string(k) + "=\"1\"";
    overlongAttributes += "/></State>";
    std::string overlongReferences = "<State>" + lt3 + "a x=\"";
    for (int k = 0; k < 5000; ++k)
        overlongReferences += "&amp;";
    overlongReferences += "\"/></State>";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "2040 nested elements", nested(2040) },
        { "8 levels below the root", nested(8) },
        { "a processing instruction before text", "<State><?a?>b</State>" },
        { "a processing instruction after the root", "<State/><?a?>" },
        { "a comment", "<State><!-- a --></State>" },
        { "a million attributes", attributes(1000000) },
        { "33 attributes on one element", attributes(33) },
        { "a million references in one value", references },
        { "text before the root", "x<State/>" },
        { "a processing instruction behind C0 BC", "<State>" + lt2 + "?a?>b</State>" },
        { "a processing instruction behind E0 80 BC", "<State>" + lt3 + "?a?>b</State>" },
        { "a processing instruction behind F0 80 80 BC", "<State>" + lt4 + "?a?>b</State>" },
        { "3000 elements opened by C0 BC", overlongNested },
        { "20000 attributes behind C0 BC", overlongAttributes },
        { "5000 references behind E0 80 BC", overlongReferences },
        { "a closing tag behind C0 BC", "<State polyphony=\"3\"><a>" + lt2 + "/a></a></State>" },
        { "an overlong \">\"", "<State polyphony=\"3\"\xC0\xBE</State>" },
        { "an encoded surrogate", "<State polyphony=\"3\" n=\"\xED\xA0\x80\"/>" },
        { "a character above U+10FFFF", "<State polyphony=\"3\" n=\"\xF4\x90\x80\x80\"/>" },
        { "a sequence cut short at the end", "<State polyphony=\"3\"/>\xE2\x82" },
    };
    // Polyphony 5 differs from the 3 in the test documents, so a document that gets through shows
    // up in the comparison; the access object is released at the end of the block.
    auto p = prig::makeProcessor();
    {
        auto access = p->accessState();
        access->polyphony = 5;
    }
    auto before = std::make_unique<OrvaneStateBlock>(p->getState());
    for (const auto& c : cases)
    {
        const juce::MemoryBlock block = wrapText(c.text);
        // The thread gets a 262,144-byte stack.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        // Carries the processor and the block through pthread's void* argument; the lambda
        // captures nothing, so it converts to the function pointer that pthread_create takes.
        struct Job
        {
            OrvaneProcessor* processor;
            const juce::MemoryBlock* block;
        } job { p.get(), &block };
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, [](void* argument) -> void* {
            auto* j = static_cast<Job*>(argument);
            j->processor->setStateInformation(j->block->getData(), int(j->block->getSize()));
            return nullptr;
        }, &job), 0);
        // Joining before moving on keeps `job` and `block`, which live in this loop's scope, valid
        // for the thread.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(std::memcmp(&p->getState(), before.get(), sizeof *before), 0) << c.what;
    }

    // The deepest and widest a state is: accepted.
    const char* accepted[] = {
        "<State polyphony=\"3\"><a><b><c><d><e><f><g/></f></e></d></c></b></a></State>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<State polyphony='3' b=\"&#9;&lt;\"/>\r\n",
        "<State polyphony=\"3\" n=\"\xC2\xB0 \xE2\x82\xAC \xEF\xBF\xBD \xF0\x9F\x8E\xB9 \xF4\x8F\xBF\xBF\"/>",
    };
    for (const char* text : accepted)
    {
        // Polyphony is set back to 5 before each document, so reading 3 afterwards proves this
        // document was taken.
        p->accessState()->polyphony = 5;
        const juce::MemoryBlock block = wrapText(text);
        p->setStateInformation(block.getData(), int(block.getSize()));
        EXPECT_EQ(p->getState().polyphony, 3) << text;
    }
}

// Even rounds use fully random bytes and odd rounds draw from an XML-like alphabet; every third
// round also starts with "<State>".
TEST(HostStateRandom, RandomBytes)
{
    auto p = prig::makeProcessor();
    // --gtest_random_seed=N runs another sequence.
    std::mt19937 rng(99u + uint32_t(::testing::UnitTest::GetInstance()->random_seed()));
    const char* alphabet = "<>/=\"' !?-[]&#;xStateBankPatchTuningindexname0123456789\r\n";
    const size_t alphabetSize = std::strlen(alphabet);
    for (int round = 0; round < 400; ++round)
    {
        std::string text;
        // Texts run from 0 to 599 bytes.
        const size_t n = rng() % 600;
        for (size_t k = 0; k < n; ++k)
            text += round % 2 == 0 ? char(rng()) : alphabet[rng() % alphabetSize];
        if (round % 3 == 0)
            text = "<State>" + text;
        const juce::MemoryBlock block = wrapText(text);
        p->setStateInformation(block.getData(), int(block.getSize()));
        expectSane(p->getState());
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

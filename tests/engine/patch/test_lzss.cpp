#include "engine/patch/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t from_text(const std::string& s)
{
    return bytes_t(s.begin(), s.end());
}

// Stream fields written out as bit strings, most significant bit first.
std::string field(unsigned value, unsigned width)
{
    std::string s;
    for (int i = static_cast<int>(width) - 1; i >= 0; --i)
        s += ((value >> i) & 1u) ? '1' : '0';
    return s;
}

std::string lit(uint8_t c)
{
    return "1" + field(c, 8);
}

std::string br(unsigned distance, unsigned length)
{
    return "0" + field(distance - 1, 8) + field(length - 1, 4);
}

// Packs a bit string into bytes, padding the last byte with 0 bits.
bytes_t pack(const std::string& bits)
{
    bytes_t out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
    return out;
}

// Token of a parsed stream: a literal (distance 0) or a back-reference.
struct token_t
{
    unsigned distance;
    unsigned length_or_byte;
    bool operator==(const token_t&) const = default;
};

// Reads the complete tokens of a stream; trailing pad bits are ignored.
std::vector<token_t> parse_tokens(const bytes_t& stream)
{
    std::vector<token_t> tokens;
    size_t bit = 0;
    const size_t total = stream.size() * 8;
    auto read = [&](unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit)
            v = (v << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1u);
        return v;
    };
    while (bit + 9 <= total)
    {
        if (read(1) == 1)
            tokens.push_back({0, read(8)});
        else if (bit + 12 <= total)
        {
            const unsigned d = read(8) + 1;
            tokens.push_back({d, read(4) + 1});
        }
        else
            break;
    }
    return tokens;
}

// Straightforward greedy encoder without index or blocks: at each position the longest match
// (at most 16 bytes, never past the end) over distances 1..256, nearest first among equals,
// with history before the first byte reading as 0; matches of 2 bytes or more are used.
bytes_t reference_encode(const bytes_t& in)
{
    const long n = static_cast<long>(in.size());
    auto at = [&](long j) -> uint8_t { return j < 0 ? 0 : in[static_cast<size_t>(j)]; };
    std::string bits;
    for (long i = 0; i < n;)
    {
        const long max_len = std::min(16L, n - i);
        long best = 0, best_d = 0;
        for (long d = 1; d <= 256; ++d)
        {
            long len = 0;
            while (len < max_len && at(i - d + len) == in[static_cast<size_t>(i + len)])
                ++len;
            if (len > best)
            {
                best = len;
                best_d = d;
            }
        }
        if (best >= 2)
        {
            bits += br(static_cast<unsigned>(best_d), static_cast<unsigned>(best));
            i += best;
        }
        else
        {
            bits += lit(in[static_cast<size_t>(i)]);
            ++i;
        }
    }
    return pack(bits);
}

// Encodes with sink chunks of 1..max_sink bytes and poll buffers of 1..max_poll bytes.
bytes_t encode_chunked(const bytes_t& in, std::mt19937& rng, size_t max_sink, size_t max_poll)
{
    lzss_encoder_t enc;
    lzss_encoder_reset(&enc);
    bytes_t out;
    std::vector<uint8_t> buf(max_poll);
    size_t taken = 0;
    bool finished = false;
    for (int guard = 0; guard < 1000000; ++guard)
    {
        if (taken < in.size())
        {
            const size_t chunk = std::min<size_t>(in.size() - taken, rng() % max_sink + 1);
            const int t = lzss_encoder_sink(&enc, in.data() + taken, chunk);
            EXPECT_GE(t, 0);
            taken += static_cast<size_t>(t);
        }
        if (taken == in.size() && !finished)
        {
            lzss_encoder_finish(&enc);
            finished = true;
        }
        const size_t room = rng() % max_poll + 1;
        size_t written = 99999;
        const int r = lzss_encoder_poll(&enc, buf.data(), room, &written);
        EXPECT_TRUE(r == LZSS_RESULT_EMPTY || r == LZSS_RESULT_MORE) << r;
        EXPECT_LE(written, room);
        if (r == LZSS_RESULT_MORE)
        {
            EXPECT_EQ(written, room);
        }
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(written));
        if (r == LZSS_RESULT_EMPTY && finished)
            return out;
    }
    ADD_FAILURE() << "encoder did not finish";
    return out;
}

// Decodes with sink chunks of 1..max_sink bytes and poll buffers of 0..max_poll bytes.
bytes_t decode_chunked(const bytes_t& stream, std::mt19937& rng, size_t max_sink, size_t max_poll)
{
    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    bytes_t out;
    std::vector<uint8_t> buf(max_poll + 1);
    size_t taken = 0;
    for (int guard = 0; guard < 1000000; ++guard)
    {
        if (taken < stream.size())
        {
            const size_t chunk = std::min<size_t>(stream.size() - taken, rng() % max_sink + 1);
            const int t = lzss_decoder_sink(&dec, stream.data() + taken, chunk);
            EXPECT_GE(t, 0);
            taken += static_cast<size_t>(t);
        }
        const size_t room = rng() % (max_poll + 1);
        size_t written = 99999;
        const int r = lzss_decoder_poll(&dec, buf.data(), room, &written);
        EXPECT_TRUE(r == LZSS_RESULT_EMPTY || r == LZSS_RESULT_MORE) << r;
        EXPECT_LE(written, room);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(written));
        if (r == LZSS_RESULT_EMPTY && taken == stream.size())
            return out;
    }
    ADD_FAILURE() << "decoder did not finish";
    return out;
}

bytes_t compress(const bytes_t& in)
{
    bytes_t out(lzss_compress_bound(in.size()) + 1);
    const ptrdiff_t n = lzss_compress(in.data(), in.size(), out.data(), out.size());
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(std::max<ptrdiff_t>(n, 0)));
    return out;
}

bytes_t decompress(const bytes_t& stream, size_t capacity)
{
    bytes_t out(capacity + 1); // never a null buffer, even for capacity 0
    const ptrdiff_t n = lzss_decompress(stream.data(), stream.size(), out.data(), capacity);
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(std::max<ptrdiff_t>(n, 0)));
    return out;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace

// Exact streams derived by hand from the format and the match rules.
TEST(LzssStream, KnownInputsEncodeAndDecodeExactly)
{
    struct case_t
    {
        const char* what;
        bytes_t input;
        std::string bits;
    };
    const bytes_t zeros3 = {0, 0, 0};
    const bytes_t zeros_then_a = {0, 0, 0, 'A'};
    const case_t cases[] = {
        {"empty input", {}, ""},
        {"one literal", from_text("A"), lit('A')},
        {"two literals", from_text("AB"), lit('A') + lit('B')},
        {"a 1-byte repeat stays a literal", from_text("AxA"), lit('A') + lit('x') + lit('A')},
        {"2 bytes are a match", from_text("ABAB"), lit('A') + lit('B') + br(2, 2)},
        {"overlapping match", from_text("ABABABAB"), lit('A') + lit('B') + br(2, 6)},
        {"run capped at 16", from_text(std::string(20, 'A')), lit('A') + br(1, 16) + br(1, 3)},
        {"zeros match the zeroed window", zeros3, br(1, 3)},
        {"zeros then a literal", zeros_then_a, br(1, 3) + lit('A')},
        {"nearest of equal matches", from_text("ABCxABCyABCz"),
         lit('A') + lit('B') + lit('C') + lit('x') + br(4, 3) + lit('y') + br(4, 3) + lit('z')},
        {"longer farther match wins", from_text("ABCDxABCyABCD"),
         lit('A') + lit('B') + lit('C') + lit('D') + lit('x') + br(5, 3) + lit('y') + br(9, 4)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bytes_t expected = pack(c.bits);
        EXPECT_EQ(compress(c.input), expected);
        EXPECT_EQ(decompress(expected, 64), c.input);
    }
}

TEST(LzssStream, LongRunsBecomeDistanceOneBackReferences)
{
    // A non-zero byte: one literal, then 1023 bytes as 63 references of 16 and one of 15.
    std::string bits = lit(0x55);
    for (int i = 0; i < 63; ++i)
        bits += br(1, 16);
    bits += br(1, 15);
    const bytes_t run(1024, 0x55);
    EXPECT_EQ(compress(run), pack(bits));
    EXPECT_EQ(decompress(pack(bits), 2048), run);

    // Zeros match the zeroed window from the first byte on.
    const bytes_t zeros(1024, 0);
    EXPECT_EQ(compress(zeros), pack(repeat(br(1, 16), 64)));
    EXPECT_EQ(decompress(pack(repeat(br(1, 16), 64)), 2048), zeros);
}

TEST(LzssStream, WindowReachesExactly256Bytes)
{
    // "AB", filler free of A and B, then "AB" again at distance 256 or 257.
    for (const size_t gap : {size_t{254}, size_t{255}})
    {
        SCOPED_TRACE(gap);
        bytes_t in = from_text("AB");
        for (size_t i = 0; i < gap; ++i)
            in.push_back(static_cast<uint8_t>('a' + (i * 7) % 23));
        in.push_back('A');
        in.push_back('B');
        const auto tokens = parse_tokens(compress(in));
        ASSERT_GE(tokens.size(), 2u);
        if (gap == 254)
        {
            EXPECT_EQ(tokens.back(), (token_t{256, 2}));
        }
        else
        {
            EXPECT_EQ(tokens[tokens.size() - 2], (token_t{0, 'A'}));
            EXPECT_EQ(tokens.back(), (token_t{0, 'B'}));
        }
        EXPECT_EQ(decompress(compress(in), 1024), in);
    }
}

TEST(LzssDecoder, HandCraftedStreams)
{
    struct case_t
    {
        const char* what;
        std::string bits;
        bytes_t expected;
    };
    const case_t cases[] = {
        {"reference before the start reads zeros", br(200, 4), {0, 0, 0, 0}},
        {"distance 1 repeats the last byte", lit('q') + br(1, 5), from_text("qqqqqq")},
        {"distance 256 reaches the first byte",
         lit('z') + repeat(br(1, 16), 15) + br(1, 15) + br(256, 2), bytes_t(258, 'z')},
        {"reference half before the start", lit('k') + br(3, 4), {'k', 0, 0, 'k', 0}},
        {"a cut reference yields nothing", lit('a') + "0" + field(5, 4), from_text("a")},
        {"a cut literal yields nothing", lit('a') + "1" + field(0x41, 6), from_text("a")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bytes_t stream = pack(c.bits);
        EXPECT_EQ(decompress(stream, 512), c.expected);
        // One byte at a time in and out gives the same.
        std::mt19937 rng(7);
        EXPECT_EQ(decode_chunked(stream, rng, 1, 1), c.expected);
    }
}

TEST(LzssResults, NullArgumentsAndBadStates)
{
    lzss_encoder_t enc;
    lzss_encoder_reset(&enc);
    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    uint8_t buf[8] = {};
    const uint8_t in[4] = {1, 2, 3, 4};
    size_t written = 77;

    lzss_encoder_t enc_before;
    std::memcpy(&enc_before, &enc, sizeof enc);
    EXPECT_EQ(lzss_encoder_poll(nullptr, buf, 8, &written), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_encoder_poll(&enc, nullptr, 8, &written), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_encoder_poll(&enc, buf, 8, nullptr), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_encoder_sink(nullptr, in, 4), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_encoder_sink(&enc, nullptr, 4), LZSS_RESULT_NULL);
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(std::memcmp(&enc, &enc_before, sizeof enc), 0);

    lzss_decoder_t dec_before;
    std::memcpy(&dec_before, &dec, sizeof dec);
    EXPECT_EQ(lzss_decoder_poll(nullptr, buf, 8, &written), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_decoder_poll(&dec, nullptr, 8, &written), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_decoder_poll(&dec, buf, 8, nullptr), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_decoder_sink(nullptr, in, 4), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_decoder_sink(&dec, nullptr, 4), LZSS_RESULT_NULL);
    EXPECT_EQ(std::memcmp(&dec, &dec_before, sizeof dec), 0);
    lzss_encoder_reset(nullptr); // ignored
    lzss_encoder_finish(nullptr);
    lzss_decoder_reset(nullptr);

    // Encoder output size 0.
    EXPECT_EQ(lzss_encoder_poll(&enc, buf, 0, &written), LZSS_RESULT_MISUSE);
    EXPECT_EQ(written, 0u);

    // State bytes outside the machine, and records whose fields would reach out of bounds.
    enc.state = 10;
    EXPECT_EQ(lzss_encoder_poll(&enc, buf, 8, &written), LZSS_RESULT_MISUSE);
    lzss_encoder_reset(&enc);
    enc.input_size = 300;
    EXPECT_EQ(lzss_encoder_poll(&enc, buf, 8, &written), LZSS_RESULT_MISUSE);
    dec.state = 7;
    EXPECT_EQ(lzss_decoder_poll(&dec, buf, 8, &written), LZSS_RESULT_MISUSE);
    lzss_decoder_reset(&dec);
    dec.input_size = 40;
    EXPECT_EQ(lzss_decoder_poll(&dec, buf, 8, &written), LZSS_RESULT_MISUSE);

    // Whole-buffer helpers.
    EXPECT_EQ(lzss_compress(nullptr, 1, buf, 8), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_compress(in, 4, nullptr, 8), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_compress(nullptr, 0, buf, 8), 0);
    EXPECT_EQ(lzss_decompress(nullptr, 1, buf, 8), LZSS_RESULT_NULL);
    EXPECT_EQ(lzss_decompress(nullptr, 0, buf, 8), 0);
}

TEST(LzssResults, SinkTakesOnlyWhatFits)
{
    const bytes_t data(600, 9);
    lzss_encoder_t enc;
    lzss_encoder_reset(&enc);
    EXPECT_EQ(lzss_encoder_sink(&enc, data.data(), 100), 100);
    EXPECT_EQ(lzss_encoder_sink(&enc, data.data(), 600), 156); // input half full
    EXPECT_EQ(enc.state, LZSS_ENCODER_FILLED);
    EXPECT_EQ(lzss_encoder_sink(&enc, data.data(), 600), 0); // held input not yet encoded
    uint8_t out[64];
    size_t written = 0;
    EXPECT_EQ(lzss_encoder_poll(&enc, out, sizeof out, &written), LZSS_RESULT_EMPTY);
    EXPECT_GT(lzss_encoder_sink(&enc, data.data(), 600), 0);
    lzss_encoder_finish(&enc);
    EXPECT_EQ(lzss_encoder_sink(&enc, data.data(), 600), 0); // nothing after finish

    // Finishing with nothing sunk: an empty stream.
    lzss_encoder_reset(&enc);
    lzss_encoder_finish(&enc);
    written = 5;
    EXPECT_EQ(lzss_encoder_poll(&enc, out, sizeof out, &written), LZSS_RESULT_EMPTY);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(lzss_encoder_poll(&enc, out, sizeof out, &written), LZSS_RESULT_EMPTY); // done stays done
    EXPECT_EQ(written, 0u);

    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    EXPECT_EQ(lzss_decoder_sink(&dec, data.data(), 20), 20);
    EXPECT_EQ(lzss_decoder_sink(&dec, data.data(), 600), 12);
    EXPECT_EQ(lzss_decoder_sink(&dec, data.data(), 600), 0);
}

TEST(LzssResults, FullOutputBuffer)
{
    // "A" is 9 bits: the first byte fills a 1-byte buffer while one bit is still held. The poll
    // must say "more" so that a caller polling until "empty" also gets the padded last byte.
    lzss_encoder_t enc;
    lzss_encoder_reset(&enc);
    const uint8_t a = 'A';
    ASSERT_EQ(lzss_encoder_sink(&enc, &a, 1), 1);
    lzss_encoder_finish(&enc);
    uint8_t out[2] = {};
    size_t written = 0;
    EXPECT_EQ(lzss_encoder_poll(&enc, out, 1, &written), LZSS_RESULT_MORE);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(lzss_encoder_poll(&enc, out + 1, 1, &written), LZSS_RESULT_EMPTY);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(bytes_t(out, out + 2), pack(lit('A')));

    // Decoder: no room reports "more" without consuming output; then the byte comes.
    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    ASSERT_EQ(lzss_decoder_sink(&dec, out, 2), 2);
    uint8_t got = 0;
    EXPECT_EQ(lzss_decoder_poll(&dec, &got, 0, &written), LZSS_RESULT_MORE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(lzss_decoder_poll(&dec, &got, 1, &written), LZSS_RESULT_MORE);
    EXPECT_EQ(got, 'A');
    EXPECT_EQ(lzss_decoder_poll(&dec, &got, 1, &written), LZSS_RESULT_EMPTY);
    EXPECT_EQ(written, 0u);

    // Whole-buffer helpers refuse results that do not fit, keeping the first bytes.
    const bytes_t text = from_text("ABCDEFGH"); // 8 literals: 9 bytes of stream
    uint8_t small[9] = {};
    EXPECT_EQ(lzss_compress(text.data(), text.size(), small, 8), LZSS_RESULT_NO_ROOM);
    EXPECT_EQ(lzss_compress(text.data(), text.size(), small, 9), 9);
    uint8_t plain[8] = {};
    EXPECT_EQ(lzss_decompress(small, 9, plain, 7), LZSS_RESULT_NO_ROOM);
    EXPECT_EQ(bytes_t(plain, plain + 7), bytes_t(text.begin(), text.begin() + 7));
    EXPECT_EQ(lzss_decompress(small, 9, plain, 8), 8);
    EXPECT_EQ(bytes_t(plain, plain + 8), text);
}

// Round trips of many lengths and kinds of data through random chunk and buffer sizes. The
// stream must not depend on how input was sunk or output polled, and must match the plain
// greedy encoder.
TEST(LzssProperty, RoundTripInAnyChunkSizes)
{
    std::mt19937 rng(12345);
    std::vector<size_t> lengths = {0, 1, 2, 15, 16, 17, 240, 241, 255, 256, 257, 511, 512, 513, 1024, 1025, 4096};
    for (int i = 0; i < 40; ++i)
        lengths.push_back(rng() % 3000);

    const std::string phrase = "Orvane patch bytes 0123456789 ";
    int kind_counter = 0;
    for (const size_t len : lengths)
    {
        for (int kind = 0; kind < 5; ++kind, ++kind_counter)
        {
            bytes_t in(len);
            for (size_t i = 0; i < len; ++i)
            {
                switch (kind)
                {
                case 0: in[i] = static_cast<uint8_t>(rng()); break;                // random
                case 1: in[i] = static_cast<uint8_t>("ab\0c"[rng() % 4]); break;   // small alphabet
                case 2: in[i] = static_cast<uint8_t>((i / (1 + i % 37)) & 3); break; // runs
                case 3: in[i] = static_cast<uint8_t>(phrase[(i * 3 + i / 97) % phrase.size()]); break;
                default: in[i] = (rng() % 8 == 0) ? static_cast<uint8_t>(rng()) : 0x80; break;
                }
            }
            SCOPED_TRACE(testing::Message() << "length " << len << " kind " << kind);

            const bytes_t whole = compress(in);
            ASSERT_LE(whole.size(), lzss_compress_bound(len));
            ASSERT_EQ(whole, reference_encode(in));

            const size_t max_sink = (kind_counter % 3 == 0) ? 1 : 300;
            const size_t max_poll = (kind_counter % 4 == 0) ? 1 : 64;
            ASSERT_EQ(encode_chunked(in, rng, max_sink, max_poll), whole);

            ASSERT_EQ(decode_chunked(whole, rng, kind_counter % 2 ? 1 : 40, kind_counter % 5 ? 50 : 1), in);
            ASSERT_EQ(decompress(whole, len), in);
        }
    }
}

// Random bytes are a valid stream of some output: the decoder stays in bounds and yields at
// most 16 bytes per 13 bits.
TEST(LzssProperty, RandomStreamsDecodeWithinBounds)
{
    std::mt19937 rng(99);
    for (int t = 0; t < 300; ++t)
    {
        bytes_t stream(rng() % 600);
        for (auto& b : stream)
            b = static_cast<uint8_t>(rng());
        const bytes_t a = decode_chunked(stream, rng, 1 + rng() % 40, 1 + rng() % 64);
        EXPECT_LE(a.size(), stream.size() * 8 / 13 * 16 + 16);
        std::mt19937 rng2(t);
        EXPECT_EQ(decode_chunked(stream, rng2, 1, 1), a);
    }
}

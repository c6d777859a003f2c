// The lossless JPEG decoder's fast paths against streams that a plain encoder below writes from
// known samples (T.81 annex H, one sample at a time): every predictor, 2- to 16-bit precision,
// a point transform, codes of up to 16 bits, restart intervals that end inside rows, and the
// same streams damaged or cut short.
#include "LosslessJpeg.h"
#include "Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Layout {
    int precision = 16;
    int predictor = 1;
    int pointTransform = 0;
    int restartInterval = 0; // pixels; 0 for none
    int components = 1;
    int columns = 13;
    int rows = 9;
};

// Code lengths by category 0..16 for one complete table: the short codes go to the large
// categories, so that common small differences take codes of up to 16 bits and the large ones
// take short codes followed by many extra bits.
constexpr std::array<int, 17> longCodes = {15, 16, 16, 14, 13, 12, 11, 10, 9,
                                           8,  7,  6,  5,  4,  3,  2,  1};
// Short codes for the small categories, as encoders give them.
constexpr std::array<int, 17> shortCodes = {2, 2,  3,  3,  4,  5,  6,  7, 8,
                                            9, 10, 11, 12, 13, 14, 15, 15};

int category(int difference) {
    int bits = 0;
    for (int magnitude = std::abs(difference); magnitude > 0; magnitude >>= 1) ++bits;
    return bits;
}

class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}

    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = byte_ << 1 | (value >> i & 1);
            if (++used_ == 8) flush();
        }
    }

    void padToByte() {
        while (used_ != 0) put(1, 1);
    }

  private:
    void flush() {
        out_.push_back(static_cast<std::uint8_t>(byte_));
        if (byte_ == 0xFF) out_.push_back(0x00);
        byte_ = 0;
        used_ = 0;
    }

    Bytes& out_;
    std::uint32_t byte_ = 0;
    int used_ = 0;
};

void putSegment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    const auto length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
    out.insert(out.end(), body.begin(), body.end());
}

// A Huffman table as it is defined (identifier and code lengths by category), and how a stream
// carries its tables: each component codes with the table its scan selects.
struct HuffmanDefinition {
    int id = 0;
    const std::array<int, 17>* lengths = nullptr;
};
struct TableLayout {
    std::vector<HuffmanDefinition> tables;
    bool segmentEach = false;   // one DHT segment a table, else one for all
    std::vector<int> selectors; // of each component; table 0 for all when empty
};

// The DHT body of one table (T.81 B.2.4.2), and its canonical codes (annex C) by category.
Bytes tableBody(const HuffmanDefinition& table, std::array<std::uint32_t, 17>& codes) {
    Bytes body = {static_cast<std::uint8_t>(table.id)};
    std::uint32_t code = 0;
    Bytes values;
    for (int length = 1; length <= 16; ++length) {
        int count = 0;
        for (int value = 0; value <= 16; ++value)
            if ((*table.lengths)[value] == length) {
                codes[value] = code++;
                values.push_back(static_cast<std::uint8_t>(value));
                ++count;
            }
        body.push_back(static_cast<std::uint8_t>(count));
        code <<= 1;
    }
    body.insert(body.end(), values.begin(), values.end());
    return body;
}

// Samples of full precision, components interleaved; the point transform drops their low bits.
Bytes encode(const Layout& layout, const std::vector<int>& samples, const TableLayout& huffman) {
    Bytes out = {0xFF, 0xD8};
    Bytes frame = {
        static_cast<std::uint8_t>(layout.precision), static_cast<std::uint8_t>(layout.rows >> 8),
        static_cast<std::uint8_t>(layout.rows),      static_cast<std::uint8_t>(layout.columns >> 8),
        static_cast<std::uint8_t>(layout.columns),   static_cast<std::uint8_t>(layout.components)};
    for (int c = 1; c <= layout.components; ++c)
        frame.insert(frame.end(), {std::uint8_t(c), 0x11, 0});
    putSegment(out, 0xC3, frame);
    std::array<std::array<std::uint32_t, 17>, 4> codesById{};
    std::array<const std::array<int, 17>*, 4> lengthsById{};
    Bytes tables;
    for (const HuffmanDefinition& table : huffman.tables) {
        const Bytes body = tableBody(table, codesById[static_cast<std::size_t>(table.id)]);
        lengthsById[static_cast<std::size_t>(table.id)] = table.lengths;
        if (huffman.segmentEach)
            putSegment(out, 0xC4, body);
        else
            tables.insert(tables.end(), body.begin(), body.end());
    }
    if (!huffman.segmentEach) putSegment(out, 0xC4, tables);
    const auto selector = [&](int c) {
        return huffman.selectors.empty() ? 0 : huffman.selectors[static_cast<std::size_t>(c)];
    };
    if (layout.restartInterval > 0)
        putSegment(out, 0xDD,
                   {static_cast<std::uint8_t>(layout.restartInterval >> 8),
                    static_cast<std::uint8_t>(layout.restartInterval)});
    Bytes scan = {static_cast<std::uint8_t>(layout.components)};
    for (int c = 0; c < layout.components; ++c)
        scan.insert(scan.end(), {std::uint8_t(c + 1), std::uint8_t(selector(c) << 4)});
    scan.insert(scan.end(), {static_cast<std::uint8_t>(layout.predictor), 0,
                             static_cast<std::uint8_t>(layout.pointTransform)});
    putSegment(out, 0xDA, scan);

    BitWriter bits(out);
    const int width = layout.columns * layout.components;
    const auto at = [&](int row, int column, int c) {
        return samples[static_cast<std::size_t>(row * width + column * layout.components + c)] >>
               layout.pointTransform;
    };
    int intervalStart = 0, intervalRow = 0, restarts = 0;
    for (int pixel = 0; pixel < layout.columns * layout.rows; ++pixel) {
        const int row = pixel / layout.columns, column = pixel % layout.columns;
        if (layout.restartInterval > 0 && pixel > 0 && pixel % layout.restartInterval == 0) {
            bits.padToByte();
            out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + restarts++ % 8)});
            intervalStart = pixel;
            intervalRow = row;
        }
        for (int c = 0; c < layout.components; ++c) {
            int prediction;
            if (pixel == intervalStart) {
                prediction = 1 << (layout.precision - layout.pointTransform - 1);
            } else if (row == intervalRow) {
                prediction = at(row, column - 1, c);
            } else if (column == 0) {
                prediction = at(row - 1, column, c);
            } else {
                const int a = at(row, column - 1, c), b = at(row - 1, column, c),
                          d = at(row - 1, column - 1, c);
                const std::array<int, 8> byPredictor = {
                    a, a, b, d, a + b - d, a + ((b - d) >> 1), b + ((a - d) >> 1), (a + b) >> 1};
                prediction = byPredictor[static_cast<std::size_t>(layout.predictor)];
            }
            int difference = (at(row, column, c) - prediction) & 0xFFFF; // modulo 2^16 (H.1.2.2)
            if (difference >= 32768) difference -= 65536;
            const int size = difference == -32768 ? 16 : category(difference);
            const auto table = static_cast<std::size_t>(selector(c));
            bits.put(codesById[table][static_cast<std::size_t>(size)],
                     (*lengthsById[table])[static_cast<std::size_t>(size)]);
            if (size > 0 && size < 16)
                bits.put(static_cast<std::uint32_t>(difference < 0 ? difference - 1 : difference) &
                             ((1u << size) - 1),
                         size);
        }
    }
    bits.padToByte();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// One table, identifier 0, for every component.
Bytes encode(const Layout& layout, const std::vector<int>& samples,
             const std::array<int, 17>& codeLengths) {
    return encode(layout, samples, TableLayout{{{0, &codeLengths}}, false, {}});
}

// Samples that fill the precision's range, with runs of equal values, a jump of half the range
// (category 16 in 16-bit data) and noise.
std::vector<int> samplesFor(const Layout& layout, unsigned seed) {
    std::mt19937 random(seed);
    const int largest = (1 << layout.precision) - 1;
    std::vector<int> samples(
        static_cast<std::size_t>(layout.columns * layout.rows * layout.components));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int kind = static_cast<int>(i / 17 % 4);
        samples[i] = kind == 0   ? static_cast<int>(random()) & largest
                     : kind == 1 ? largest / 3
                     : kind == 2 ? (i % 2 ? 0 : (largest + 1) / 2)
                                 : static_cast<int>(i * 37 % static_cast<std::size_t>(largest + 1));
    }
    return samples;
}

struct Decoded {
    bool complete = false;
    std::vector<int> samples;
};

Decoded decode(const Bytes& stream, const Layout& layout, int untouched = -1) {
    const std::size_t count =
        static_cast<std::size_t>(layout.columns * layout.rows * layout.components);
    Decoded result;
    ScopedMessageRecorder quiet;
    if (layout.precision == 8) {
        Bytes pixels(count, static_cast<std::uint8_t>(untouched));
        result.complete =
            decodeLosslessJpeg(stream, 0, static_cast<std::int64_t>(stream.size()), {}, pixels);
        result.samples.assign(pixels.begin(), pixels.end());
    } else {
        std::vector<std::int16_t> pixels(count, static_cast<std::int16_t>(untouched));
        result.complete =
            decodeLosslessJpeg(stream, 0, static_cast<std::int64_t>(stream.size()), pixels, {});
        for (const std::int16_t sample : pixels) result.samples.push_back(sample & 0xFFFF);
    }
    return result;
}

std::vector<int> withoutLowBits(std::vector<int> samples, int bits) {
    for (int& sample : samples) sample = sample >> bits << bits;
    return samples;
}

} // namespace

TEST(LosslessJpegStreams, DecodeToTheEncodedSamples) {
    struct Case {
        const char* name;
        Layout layout;
        const std::array<int, 17>* codes;
    };
    std::vector<Case> cases;
    for (int predictor = 1; predictor <= 7; ++predictor) {
        cases.push_back({"16-bit, codes of up to 16 bits", {16, predictor}, &longCodes});
        cases.push_back({"16-bit, restart every 5 pixels", {16, predictor, 0, 5}, &shortCodes});
        cases.push_back(
            {"8-bit colour, restart every 4 pixels", {8, predictor, 0, 4, 3}, &longCodes});
    }
    const std::vector<Case> more = {
        {"2-bit", {2, 1}, &shortCodes},
        {"2-bit, predictor 7", {2, 7}, &longCodes},
        {"12-bit, point transform 3", {12, 6, 3}, &shortCodes},
        {"16-bit, point transform 15", {16, 4, 15}, &longCodes},
        {"8-bit, restart every pixel", {8, 5, 0, 1}, &shortCodes},
        {"8-bit, restart every row", {8, 4, 0, 13}, &shortCodes},
        {"16-bit, restart every row and a half", {16, 6, 0, 19}, &longCodes},
        {"16-bit, the last interval a pixel long", {16, 2, 0, 116}, &shortCodes},
        {"one column", {16, 5, 0, 0, 1, 1, 40}, &longCodes},
        {"one row, restart every 3 pixels", {12, 7, 0, 3, 1, 50, 1}, &shortCodes},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::vector<int> samples = samplesFor(c.layout, seed++);
        const Decoded decoded = decode(encode(c.layout, samples, *c.codes), c.layout);
        EXPECT_TRUE(decoded.complete) << c.name << ", predictor " << c.layout.predictor;
        EXPECT_EQ(decoded.samples, withoutLowBits(samples, c.layout.pointTransform))
            << c.name << ", predictor " << c.layout.predictor;
    }
}

// Fill bytes before a marker (T.81 B.1.1.2), bytes an encoder left between an interval's last
// code and its marker, and a stuffed 0xFF right before the marker change nothing.
TEST(LosslessJpegStreams, RestartMarkersAmongFillAndStrayBytes) {
    const Layout layout{16, 1, 0, 7};
    const std::vector<int> samples = samplesFor(layout, 99);
    const Bytes clean = encode(layout, samples, longCodes);
    for (const Bytes& inserted : {Bytes{0xFF, 0xFF}, Bytes{0x12, 0x34}, Bytes{0xFF, 0x00}}) {
        Bytes stream;
        for (std::size_t i = 0; i < clean.size(); ++i) {
            if (clean[i] == 0xFF && i + 1 < clean.size() && (clean[i + 1] & 0xF8) == 0xD0)
                stream.insert(stream.end(), inserted.begin(), inserted.end());
            stream.push_back(clean[i]);
        }
        const Decoded decoded = decode(stream, layout);
        EXPECT_TRUE(decoded.complete);
        EXPECT_EQ(decoded.samples, samples) << int{inserted[0]} << ' ' << int{inserted[1]};
    }
}

// A stream cut anywhere decodes the samples whose codes start before the cut, as the whole
// stream gives them (the last may take zero bits past the cut), and leaves the rest alone.
TEST(LosslessJpegStreams, AStreamEndingEarlyStopsAtItsEnd) {
    for (const Layout& layout : {Layout{12, 1}, Layout{12, 6, 0, 6}, Layout{8, 1, 0, 5, 3}}) {
        const std::vector<int> samples = samplesFor(layout, 5);
        const Bytes whole = encode(layout, samples, longCodes);
        std::size_t previous = 0;
        for (std::size_t length = 32; length < whole.size(); length += 3) {
            const Bytes stream(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            // Two buffers filled differently: the samples written are where they agree.
            const Decoded zeros = decode(stream, layout, 0), ones = decode(stream, layout, 1);
            std::size_t decoded = 0;
            while (decoded < samples.size() && zeros.samples[decoded] == ones.samples[decoded])
                ++decoded;
            for (std::size_t i = decoded; i < samples.size(); ++i)
                ASSERT_EQ(zeros.samples[i] + 1, ones.samples[i]) << "sample " << i << " written";
            EXPECT_EQ(zeros.complete, decoded == samples.size()) << length;
            EXPECT_GE(decoded, previous) << "no fewer samples from a longer stream";
            previous = decoded;
            for (std::size_t i = 0; i + 1 < decoded; ++i)
                ASSERT_EQ(zeros.samples[i], samples[i]) << "sample " << i << " of " << length;
        }
        EXPECT_GT(previous, samples.size() * 9 / 10);
        EXPECT_TRUE(decode(whole, layout).complete);
    }
}

// Tables are kept by their identifiers, across DHT segments and redefinitions, and each component
// decodes with the table its scan selects (T.81 B.2.4.2, B.2.3).
TEST(LosslessJpegStreams, EachComponentUsesTheTableItsScanSelects) {
    const Layout colour{8, 1, 0, 0, 3};
    const Layout grey{16, 6};
    const std::vector<HuffmanDefinition> three = {
        {0, &longCodes}, {1, &shortCodes}, {2, &longCodes}};
    struct Case {
        const char* name;
        Layout layout;
        TableLayout tables;
    };
    const std::vector<Case> cases = {
        {"three tables in one segment", colour, {three, false, {0, 1, 2}}},
        {"three tables, a segment each", colour, {three, true, {2, 1, 0}}},
        {"components sharing a table", colour, {three, true, {1, 1, 0}}},
        {"one component selecting table 1",
         grey,
         {{{0, &longCodes}, {1, &shortCodes}}, false, {1}}},
        {"table 0 defined again", grey, {{{0, &longCodes}, {0, &shortCodes}}, true, {0}}},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        const std::vector<int> samples = samplesFor(c.layout, seed++);
        const Decoded decoded = decode(encode(c.layout, samples, c.tables), c.layout);
        EXPECT_TRUE(decoded.complete) << c.name;
        EXPECT_EQ(decoded.samples, samples) << c.name;
    }
    // A scan selecting a table that no segment defines is refused.
    const std::vector<int> samples = samplesFor(grey, 50);
    Bytes stream = encode(grey, samples, TableLayout{{{0, &longCodes}}, false, {0}});
    const std::array<std::uint8_t, 2> sos = {0xFF, 0xDA};
    const auto scan = std::search(stream.begin(), stream.end(), sos.begin(), sos.end());
    ASSERT_NE(scan, stream.end());
    scan[6] = 0x30; // the component's selector: table 3
    ScopedMessageRecorder messages;
    std::vector<std::int16_t> pixels(samples.size());
    EXPECT_FALSE(decodeLosslessJpeg(stream, 0, std::int64_t(stream.size()), pixels, {}));
    EXPECT_EQ(messages.messages(),
              std::vector<std::string>{"Lossless JPEG decoding error: no Huffman tables."});
}

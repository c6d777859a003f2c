// The decoders on hand-made and damaged streams: exact results, the messages, and buffers left
// alone when a stream is refused.
#include "CodecDecode.h"
#include "DicomReader.h"
#include "FixtureStream.h"
#include "HtJ2k.h"
#include "JpegLs.h"
#include "LosslessJpeg.h"
#include "Messages.h"
#include "Palette.h"
#include "Rle.h"
#include "RleFragment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t findMarker(const Bytes& stream, std::uint8_t code) {
    for (std::size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == code) return i;
    return stream.size();
}

struct Decoded8 {
    Bytes pixels;
    std::vector<std::string> messages;
};

Decoded8 decode8(const Bytes& stream, std::size_t pixels = 64 * 64) {
    Decoded8 result{Bytes(pixels, 0xAA), {}};
    ScopedMessageRecorder recorder;
    decodeLosslessJpeg(stream, 0, static_cast<std::int64_t>(stream.size()), {}, result.pixels);
    result.messages = recorder.messages();
    return result;
}

const std::string notJpeg = "Unable to read this file - is this really a JPEG image?";

} // namespace

TEST(Rle, PackBitsRunsLiteralsAndNoOperations) {
    const Bytes fragment = {0x02, 0x0A, 0x0B, 0x0C, 0xFE, 0x07, 0x80};
    Bytes plane(6, 0);
    EXPECT_EQ(expandRleSegment(fragment, 0, plane), 6u);
    EXPECT_EQ(plane, (Bytes{10, 11, 12, 7, 7, 7}));
}

TEST(Rle, PlanesAreSeparateAndComeTogetherPerPixel) {
    // Each plane codes one byte more than the frame (a padding byte): no plane shifts.
    const Bytes rgb = rleFragment({{0xFC, 0xFF}, {0xFC, 0x00}, {0xFC, 0x80}});
    Bytes pixels(3 * 4, 1);
    decodeRle8(rgb, pixels, 3, static_cast<std::int64_t>(rgb.size()), 0, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pixels[3 * i], 255);
        EXPECT_EQ(pixels[3 * i + 1], 0);
        EXPECT_EQ(pixels[3 * i + 2], 128);
    }

    // 16-bit: segment 1 the high bytes, segment 2 the low ones; the stored value results.
    const Bytes wide = rleFragment({{0x00, 0x12}, {0x00, 0x35}});
    std::vector<std::int16_t> samples(1, 0);
    decodeRle16(wide, samples, 1, static_cast<std::int64_t>(wide.size()), 0);
    EXPECT_EQ(samples[0], 0x1235);
}

TEST(Rle, DamagedFragmentsDecodeWhatIsThere) {
    Bytes grey = rleFragment({{0x03, 1, 2, 3, 4}});
    Bytes pixels(6, 9);
    decodeRle8(grey, pixels, 1, 1000, 0, 6); // a length beyond the file
    EXPECT_EQ(pixels, (Bytes{1, 2, 3, 4, 9, 9}));

    grey.resize(66); // cut inside the literal run
    pixels.assign(6, 9);
    decodeRle8(grey, pixels, 1, static_cast<std::int64_t>(grey.size()), 0, 6);
    EXPECT_EQ(pixels, (Bytes{1, 9, 9, 9, 9, 9}));

    Bytes farOff = rleFragment({{0xFE, 5}});
    farOff[4] = 0xF0; // the segment offset points past the data
    pixels.assign(6, 9);
    decodeRle8(farOff, pixels, 1, static_cast<std::int64_t>(farOff.size()), 0, 6);
    EXPECT_EQ(pixels, Bytes(6, 9));
    decodeRle8(farOff, pixels, 1, 100, 5000, 6); // the fragment itself past the file
    EXPECT_EQ(pixels, Bytes(6, 9));
}

TEST(LosslessJpeg, RefusesDamagedStreamsWithTheirMessagesAndLeavesTheBuffer) {
    const Bytes good = fixtureStream("lossless8_sv1.dcm");
    ASSERT_GT(good.size(), 100u);
    EXPECT_TRUE(decode8(good).messages.empty());
    EXPECT_NE(decode8(good).pixels, Bytes(64 * 64, 0xAA));

    const std::size_t dht = findMarker(good, 0xC4);
    const std::size_t sof = findMarker(good, 0xC3);
    ASSERT_LT(dht, good.size());
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> messages;
    };
    Bytes tooManyCodes = good;
    tooManyCodes[dht + 5 + 15] += 18; // the count of 16-bit codes
    Bytes valueTooLarge = good;
    const int codes = [&] {
        int n = 0;
        for (int i = 0; i < 16; ++i) n += good[dht + 5 + i];
        return n;
    }();
    valueTooLarge[dht + 5 + 16 + codes - 1] = 17;
    Bytes overfull = good; // three codes of one bit: they cannot all be one bit long
    for (int i = 0; i < 16; ++i) overfull[dht + 5 + i] = i == 0 ? 3 : 0;
    Bytes noTables = good;
    noTables[dht + 1] = 0xE5; // the DHT segment becomes an application segment
    Bytes notAMarker = good;
    notAMarker[2] = 0x00;
    Bytes baseline = good;
    baseline[sof + 1] = 0xC0;
    const std::vector<Case> cases = {
        {"counts above 17", tooManyCodes, {"Huffman table corrupted.", notJpeg}},
        {"value above 16", valueTooLarge, {"Huffman size array corrupted.", notJpeg}},
        {"codes longer than their lengths", overfull, {"Huffman table corrupted.", notJpeg}},
        {"no table", noTables, {"Lossless JPEG decoding error: no Huffman tables."}},
        {"no marker", notAMarker, {notJpeg}},
        {"baseline frame", baseline, {"Unable to extract this file format."}},
        {"under 32 bytes", Bytes(good.begin(), good.begin() + 31), {}},
    };
    for (const Case& c : cases) {
        const Decoded8 result = decode8(c.stream);
        EXPECT_EQ(result.messages, c.messages) << c.name;
        EXPECT_EQ(result.pixels, Bytes(64 * 64, 0xAA)) << c.name;
    }
}

TEST(LosslessJpeg, CutAndChangedStreamsNeverReachOutsideTheirBuffers) {
    const Bytes good = fixtureStream("lossless16_sv6.dcm");
    std::mt19937 random(7);
    std::vector<std::int16_t> samples(64 * 64);
    ScopedMessageRecorder quiet;
    for (std::size_t length = 0; length < good.size(); length += 7) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        decodeLosslessJpeg(cut, 0, static_cast<std::int64_t>(cut.size()), samples, {});
    }
    for (int trial = 0; trial < 300; ++trial) {
        Bytes changed = good;
        changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
        changed[random() % 200] = static_cast<std::uint8_t>(random());
        decodeLosslessJpeg(changed, 0, static_cast<std::int64_t>(changed.size()), samples, {});
        decodeLosslessJpeg(changed, 0, static_cast<std::int64_t>(changed.size()),
                           std::span(samples).first(10), {}); // a buffer too small for the frame
    }
}

TEST(LosslessJpeg, CategorySixteenAddsHalfTheRange) {
    // 12-bit, 2 × 1, one Huffman code '0' for category 16; two such differences.
    const Bytes stream = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x0C, 0x00, 0x01, 0x00,
                          0x02, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00,
                          0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xD9};
    std::vector<std::int16_t> samples(2, 0);
    decodeLosslessJpeg(stream, 0, static_cast<std::int64_t>(stream.size()), samples, {});
    EXPECT_EQ(static_cast<std::uint16_t>(samples[0]), 2048 + 32768);
    EXPECT_EQ(samples[1], 2048) << "kept to 16 bits";
}

TEST(LosslessJpeg, EachRestartIntervalStartsAfresh) {
    // 8-bit, 2 × 2, predictor 1, a restart interval of one row (T.81 H.1.2.1: the first sample
    // of an interval takes the default prediction 128). Codes: '0' category 0, '10' category 1.
    // Row 1 differences +1, 0; row 2 differences 0, +1; each row padded with 1-bits.
    const Bytes stream = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x02, 0x01,
                          0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0xFF, 0xDD, 0x00, 0x04, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x08,
                          0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0xAF, 0xFF, 0xD0, 0x5F, 0xFF, 0xD9};
    Bytes pixels(4, 0);
    ScopedMessageRecorder messages;
    decodeLosslessJpeg(stream, 0, static_cast<std::int64_t>(stream.size()), {}, pixels);
    EXPECT_EQ(pixels, (Bytes{129, 129, 128, 129}));
    EXPECT_TRUE(messages.messages().empty());
}

TEST(Palette, SmallTablesAreCopiedOnceInTheFilesOrder) {
    ViewerState state;
    paletteTables.redLut = {10, 20, 30, 40};
    paletteTables.greenLut = {1, 2, 3, 4};
    paletteTables.blueLut = {5, 6, 7, 8};
    copyPaletteToColourTable(state);
    EXPECT_EQ(state.colourTableLast, 3);
    EXPECT_EQ(state.colourTable.red[0], 40);
    EXPECT_EQ(state.colourTable.red[3], 10);
    EXPECT_EQ(state.colourTable.blue[1], 7);
    EXPECT_TRUE(paletteTables.redLut.empty()) << "freed after the copy";

    paletteTables.redLut = {1, 2};
    paletteTables.greenLut = {1};
    paletteTables.blueLut = {1, 2};
    ViewerState mismatched;
    copyPaletteToColourTable(mismatched);
    EXPECT_EQ(mismatched.colourTableLast, 0) << "tables of different lengths are not used";
    paletteTables.clear();
}

TEST(Palette, SegmentedTablesColourAnRleIndexImage) {
    const auto words = [](std::initializer_list<std::uint16_t> values) {
        Bytes bytes;
        for (const std::uint16_t v : values) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return bytes;
    };
    // Red: entry 0 is 0, then a line to 65280 over 255 entries, so entry i has high byte i.
    // Green: three entries, a line to 65280, then one more step to 65535 (entry 258).
    // Blue: the entry 0x0700, then an indirect segment replaying the first segment.
    const Bytes red = words({0, 1, 0, 1, 255, 65280});
    const Bytes green = words({0, 3, 0, 256, 512, 1, 255, 65280, 1, 1, 65535});
    const Bytes blue = words({0, 1, 0x0700, 2, 1, 0, 0});
    const Bytes index = rleFragment({{0x01, 0x01, 0x00}, {0x01, 0x02, 0x01}}); // 0x0102, 0x0001
    Bytes file = red;
    const auto greenAt = static_cast<std::int64_t>(file.size());
    file.insert(file.end(), green.begin(), green.end());
    const auto blueAt = static_cast<std::int64_t>(file.size());
    file.insert(file.end(), blue.begin(), blue.end());
    const auto indexAt = static_cast<std::int64_t>(file.size());
    file.insert(file.end(), index.begin(), index.end());

    Bytes rgb(6, 0xEE);
    const auto size = [](const Bytes& bytes) { return std::int64_t(bytes.size()); };
    const SegmentedPalette palette{0,      size(red),  greenAt,          size(green),
                                   blueAt, size(blue), ByteOrder::little};
    const IndexImage rle16{2, true};
    decodeSegmentedPalette(file, rgb, 2, palette, rle16, size(index), indexAt);
    EXPECT_EQ(rgb[0], 0) << "entry 258 of red: no segment reaches it";
    EXPECT_EQ(rgb[1], 255) << "entry 258 of green";
    EXPECT_EQ(rgb[3], 1) << "entry 1 of red";
    EXPECT_EQ(rgb[5], 7) << "entry 1 of blue, made by the indirect segment";

    // Opcode 3 in the green data: reported, and the pixels stay as they were.
    Bytes corrupt = file;
    corrupt[static_cast<std::size_t>(greenAt)] = 3;
    Bytes untouched(6, 0xEE);
    ScopedMessageRecorder messages;
    decodeSegmentedPalette(corrupt, untouched, 2, palette, rle16, size(index), indexAt);
    EXPECT_EQ(
        messages.messages(),
        std::vector<std::string>{"File corrupted: Invalid segemented palette color opcode: 3"});
    EXPECT_EQ(untouched, Bytes(6, 0xEE));
}

TEST(Codecs, AColourJpegOfAnotherSizeLeavesTheBuffer) {
    const Bytes stream = fixtureStream("baseline_rgb.dcm");
    Bytes rgb(3 * 64 * 64, 0x33);
    CodecImage decoded;
    decodeToRGB(stream, rgb, 100 * 100, 0, JpegColour::dicomRgb, decoded);
    EXPECT_EQ(rgb, Bytes(3 * 64 * 64, 0x33));
    decodeToRGB(stream, rgb, 64 * 64, 0, JpegColour::dicomRgb, decoded);
    EXPECT_NE(rgb, Bytes(3 * 64 * 64, 0x33));

    CodecImage image;
    Bytes grey(10, 0x44);
    EXPECT_FALSE(decodeWithCodec(Bytes(100, 0x12), grey, 10, image, 0, 10))
        << "neither JPEG nor JPEG 2000";
    EXPECT_FALSE(
        decodeWithCodec(Bytes(stream.begin(), stream.begin() + 200), grey, 10, image, 0, 10));
    EXPECT_EQ(grey, Bytes(10, 0x44));
}

TEST(Codecs, ACodeStreamOfAnotherSizeThanTheHeaderIsRefusedBeforeDecoding) {
    for (const char* name : {"j2k_lossy8.dcm", "baseline8.dcm"}) {
        const Bytes stream = fixtureStream(name);
        Bytes frame(2 * 64 * 64, 0x55);
        CodecImage image;
        EXPECT_FALSE(decodeWithCodec(stream, frame, 2 * 64 * 64, image, 0, 64 * 63)) << name;
        EXPECT_EQ(frame, Bytes(2 * 64 * 64, 0x55)) << name;
        EXPECT_FALSE(image.valid()) << "nothing decoded: " << name;
        EXPECT_TRUE(decodeWithCodec(stream, frame, 2 * 64 * 64, image, 0, 64 * 64)) << name;
    }
}

// A damaged scan whose data run on to the end of the buffer, with no marker after them, once
// kept CharLS reading zero bits for 10 to 40 s; it is refused at once, and a whole stream that
// merely lacks its end of image still decodes.
TEST(JpegLs, AScanRunningToTheEndOfTheDataIsRefusedAndAMissingEndOfImageIsNot) {
    Bytes whole = fixtureStream("jpegls_near8.dcm");
    while (whole.size() > 2 && !(whole[whole.size() - 2] == 0xFF && whole.back() == 0xD9))
        whole.pop_back(); // the fragment's padding
    const Bytes noEndOfImage(whole.begin(), whole.end() - 2);
    const Bytes cut(whole.begin(), whole.end() - 50);
    Bytes cutBeforeNextFrame = cut;
    cutBeforeNextFrame.insert(cutBeforeNextFrame.end(), {0xFE, 0xFF, 0x00, 0xE0, 0x10, 0, 0, 0});
    cutBeforeNextFrame.insert(cutBeforeNextFrame.end(), whole.begin(), whole.end());
    const struct {
        const char* what;
        const Bytes& stream;
        bool decodes;
    } cases[] = {
        {"whole", whole, true},
        {"without its end of image", noEndOfImage, true},
        {"cut in the scan", cut, false},
        {"cut in the scan, the next frame after it", cutBeforeNextFrame, false},
    };
    for (const auto& c : cases) {
        CodecImage image;
        EXPECT_EQ(decodeJpegLs(c.stream, image, 64 * 64), c.decodes) << c.what;
    }
    const std::string regressions = std::string(DIB_FUZZ_REGRESSIONS) + "/jpeg_ls/";
    for (const char* name :
         {"near_lossless8_cut_without_end_of_image", "rgb_scan_runs_to_the_end_of_the_data"}) {
        std::ifstream in(regressions + name, std::ios::binary);
        const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(stream.empty()) << name;
        CodecImage image;
        EXPECT_FALSE(decodeJpegLs(stream, image, 0)) << name;
    }
}

// OpenJPH takes the code streams that declare HT code-blocks; classic JPEG 2000 stays with
// OpenJPEG. A damaged or mis-sized HT stream is refused and leaves the buffer alone.
TEST(HtJ2k, ChosenByTheCapabilitiesMarkerAndRefusesDamagedStreams) {
    const std::array<std::uint8_t, 2> codMarker = {0xFF, 0x52};
    const Bytes ht = fixtureStream("ht_signed16_lossless.dcm", "htj2k");
    const Bytes classic = fixtureStream("j2k_lossy8.dcm");
    EXPECT_TRUE(isHighThroughputStream(ht));
    EXPECT_FALSE(isHighThroughputStream(classic));
    EXPECT_TRUE(isHighThroughputStream(Bytes(ht.begin(), ht.begin() + 30)))
        << "a main header cut short is OpenJPH's to refuse";
    // HT code-blocks without the capabilities marker, and headers with a stray marker where they
    // could hide, never reach OpenJPEG, whose HT decoder asserts on damaged blocks.
    const auto cod =
        std::search(classic.begin(), classic.end(), codMarker.begin(), codMarker.end());
    ASSERT_NE(cod, classic.end());
    Bytes htBlocks = classic;
    htBlocks[static_cast<std::size_t>(cod - classic.begin()) + 12] |= 0x40;
    EXPECT_TRUE(isHighThroughputStream(htBlocks));
    Bytes strayMarker = classic;
    strayMarker[static_cast<std::size_t>(cod - classic.begin()) + 1] = 0x94;
    EXPECT_TRUE(isHighThroughputStream(strayMarker));

    CodecImage image;
    Bytes frame(2 * 128 * 128, 0x55);
    EXPECT_TRUE(decodeWithCodec(ht, frame, 2 * 128 * 128, image, 0, 128 * 128));
    EXPECT_STREQ(image.codec, "HTJ2K/OpenJPH");
    EXPECT_TRUE(decodeWithCodec(classic, frame, 64 * 64, image, 0, 64 * 64));
    EXPECT_STREQ(image.codec, "JPEG-2000/OpenJPEG");

    Bytes damaged = ht;
    for (std::size_t i = 200; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
    const struct {
        const char* what;
        Bytes stream;
        std::int64_t pixels;
    } refused[] = {
        {"another size than the header's", ht, 128 * 127},
        {"cut in the main header", Bytes(ht.begin(), ht.begin() + 70), 128 * 128},
        {"cut in the tile", Bytes(ht.begin(), ht.begin() + 400), 128 * 128},
    };
    for (const auto& r : refused) {
        Bytes untouched(2 * 128 * 128, 0x66);
        CodecImage none;
        EXPECT_FALSE(decodeWithCodec(r.stream, untouched, 2 * 128 * 128, none, 0, r.pixels))
            << r.what;
        EXPECT_EQ(untouched, Bytes(2 * 128 * 128, 0x66)) << r.what;
    }
    CodecImage whatever;
    decodeHtJ2k(damaged, whatever, 128 * 128); // changed code-blocks: decoded or refused, quietly

    // Streams on which OpenJPH asserts or corrupts its heap: refused in the decoder process
    // (DecoderProcessTest), which this one goes on past.
}

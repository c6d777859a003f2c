// GE Genesis compression and packed rows: the three codes, the row table, data that ends early
// or lies, and the fixtures of tests/data/scanners/genesis/ (make_fixtures.py) loaded as the viewer
// loads them, compared with the samples each was encoded from.
#include "GenesisDecode.h"
#include "GenesisReader.h"
#include "Messages.h"
#include "PixelLoader.h"
#include "RecordingScreen.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// Rooted at DIB_TEST_DATA, a macro the build has to define; the fixture tests below read every
// file from here.
const std::filesystem::path fixtures =
    std::filesystem::path(DIB_TEST_DATA) / "scanners" / "genesis";

// Reads the whole file in binary mode; a file that cannot be opened gives an empty vector, not an
// error.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What one decode produced: the buffer after decoding and every message reported during it, in
// order.
struct Decoded {
    Samples pixels;
    std::vector<std::string> messages;
};

// Decodes file (the code stream at offset) into a buffer of count samples first holding 77.
Decoded decode(const Bytes& file, std::int32_t height, std::int32_t width, std::int64_t offset = 0,
               std::int64_t packOffset = 0, std::size_t count = 0) {
    // Catches the messages decodeGenesis reports during this call, so each test can compare the
    // whole list.
    ScopedMessageRecorder recorder;
    Decoded result;
    // A count of 0 sizes the buffer as height × width; the cases with no rows or a negative width
    // pass their own count instead. The filler 77 marks samples the decoder never wrote, as in
    // EveryCodeKind, where the second row's last five stay 77.
    result.pixels.assign(count ? count : std::size_t(height) * std::size_t(width), 77);
    // decodeGenesis takes the code offset before the pack offset and the height before the width;
    // a pack offset of 0 decodes an unpacked image.
    decodeGenesis(file, result.pixels, offset, packOffset, height, width);
    result.messages = recorder.messages();
    return result;
}

// Packed data as a file: one byte, the row table at 1 (a pack offset of 0 means "not packed"),
// then the code stream.
struct Packed {
    Bytes file;
    // Byte 0 is filler, so the table starts at 1 and a pack offset of 0 stays free to mean
    // unpacked.
    std::int64_t table = 1;
    // Set by packed() to the first byte after the table, 1 + 4 × rows: 13 for three rows.
    std::int64_t codes = 0;
};

Packed packed(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& rows,
              const Bytes& codes) {
    Packed data;
    data.file.push_back(0xEE);
    for (const auto& [left, count] : rows)
        for (const std::uint16_t value : {left, count}) {
            // Each row entry is two big-endian 16-bit words, left then count: {3, 2} becomes 00 03
            // 00 02.
            data.file.push_back(std::uint8_t(value >> 8));
            data.file.push_back(std::uint8_t(value & 0xFF));
        }
    data.codes = static_cast<std::int64_t>(data.file.size());
    // The codes follow the table directly, as one stream that packed rows read in turn.
    data.file.insert(data.file.end(), codes.begin(), codes.end());
    return data;
}

Decoded decode(const Packed& data, std::int32_t height, std::int32_t width) {
    return decode(data.file, height, width, data.codes, data.table);
}

// The one message the decoder reports on damaged data; tests compare the whole list with it, so a
// second message also fails them.
const std::vector<std::string> compressionError = {genesisCompressionError};

} // namespace

TEST(GenesisDecode, TheFirstByteCountsAsAZeroDifference) {
    // Elsewhere 0x05 adds 5, but as the first byte it adds nothing, so pixel 0 is 0. C0 01 00 sets
    // 0x0100 = 256, each 1 adds one up to 261, the first 0 repeats 261, and the zeros past the
    // eighth pixel go unused.
    const Bytes data = {0x05, 0xC0, 0x01, 0x00, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Decoded result = decode(data, 1, 8);
    EXPECT_EQ(result.pixels, (Samples{0, 256, 257, 258, 259, 260, 261, 261}));
    EXPECT_TRUE(result.messages.empty());
}

TEST(GenesisDecode, EveryCodeKind) {
    // Placeholder; set 100; 14-bit -1; 7-bit -1; 7-bit +63; set 0x1234 (the set code's low six
    // bits are ignored); set 0xFFFF; +1 wraps to 0; then the next row carries the value on.
    const Bytes data = {0x00, 0xC0, 0x00, 100,  0xBF, 0xFF, 0x7F, 0x3F, 0xFF, 0x12,
                        0x34, 0xC0, 0xFF, 0xFF, 0x01, 0x40, 0x80, 0x05, 0xA0, 0x00};
    const Decoded result = decode(data, 2, 8);
    // Bytes below 0x80 are 7-bit differences, 10xxxxxx starts a 14-bit difference and 11xxxxxx a
    // set. Row two starts from the 0 ending row one: 0x40 is -64, 80 05 is +5, and A0 00 is the
    // 14-bit 0x2000, -8192.
    EXPECT_EQ(result.pixels, (Samples{0, 100, 99, 98, 161, 0x1234, -1, 0, //
                                      -64, -64 + 5, -64 + 5 - 8192, 77, 77, 77, 77, 77}));
    EXPECT_EQ(result.messages, compressionError); // the second row's codes end early
}

TEST(GenesisDecode, PackedRowsHoldTheirCodedRunBetweenBlanks) {
    // Left 3, count 2 in a row of 8; an empty row keeps the running value for the next one.
    const Decoded result =
        decode(packed({{3, 2}, {8, 0}, {0, 1}}, {0x00, 0xC0, 0x01, 0x00, 0x02}), 3, 8);
    // Row one: columns 0–2 are blank, column 3 takes the stream's first byte (a zero difference,
    // so 0) and column 4 the set code, 256. Row two has a count of 0. Row three goes on from 256:
    // 0x02 gives 258. Blanks are written as 0, not left at 77.
    EXPECT_EQ(result.pixels, (Samples{0,   0, 0, 0, 256, 0, 0, 0, //
                                      0,   0, 0, 0, 0,   0, 0, 0, //
                                      258, 0, 0, 0, 0,   0, 0, 0}));
    EXPECT_TRUE(result.messages.empty());
}

TEST(GenesisDecode, DamagedDataStaysInsideItsBuffers) {
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t height, width;
        std::int64_t offset, table;
        std::size_t count; // 0: height x width
        Samples expected;
        bool error;
    };
    // Left 6, count 5 in a width of 8: columns 6 and 7 get 0 and 1, and the codes for 2, 3 and 4
    // are decoded and dropped, so row two's two codes give 5 and 6.
    const Packed overlong = packed({{6, 5}, {0, 2}}, {0x00, 1, 1, 1, 1, 1, 1});
    // Row one starts past its width and stays blank, but its one code (the zero first byte) is
    // still consumed, so row two's 0x05 gives 5.
    const Packed farLeft = packed({{100, 1}, {0, 1}}, {0x00, 0x05});
    const Packed shortTable = packed({{0, 2}}, {0x00, 0x01});
    // The file is 7 bytes (filler, one 4-byte entry, two codes); a table at 5 leaves only 2 bytes
    // for a 4-byte entry.
    const std::int64_t lastBytes = static_cast<std::int64_t>(shortTable.file.size()) - 2;
    for (const Case& c : {
             Case{
                 "codes end early", {0x00, 0x01, 0x01}, 1, 6, 0, 0, 0, {0, 1, 2, 77, 77, 77}, true},
             Case{"a set code cut short",
                  {0x00, 0x01, 0xC0, 0x12},
                  1,
                  4,
                  0,
                  0,
                  0,
                  {0, 1, 77, 77},
                  true},
             Case{"a 14-bit code cut short", {0x00, 0x81}, 1, 3, 0, 0, 0, {0, 77, 77}, true},
             Case{"data offset past the end", {0x00, 0x01}, 1, 2, 100, 0, 0, {77, 77}, true},
             Case{"negative data offset", {0x00, 0x01}, 1, 2, -5, 0, 0, {77, 77}, true},
             Case{"codes beyond the image are ignored",
                  {0, 1, 1, 1, 1, 1},
                  1,
                  2,
                  0,
                  0,
                  0,
                  {0, 1},
                  false},
             Case{"a buffer smaller than the image",
                  {0, 1, 1, 1, 1, 1, 1, 1, 1},
                  2,
                  4,
                  0,
                  0,
                  3,
                  {0, 1, 2},
                  false},
             Case{"no rows", {0x00}, 0, 4, 0, 0, 2, {77, 77}, false},
             Case{"a negative width", {0x00}, 2, -1, 0, 0, 2, {77, 77}, false},
             // Codes beyond the width are decoded and dropped; the next row starts in its place.
             Case{"left + count beyond the width",
                  overlong.file,
                  2,
                  8,
                  overlong.codes,
                  overlong.table,
                  0,
                  {0, 0, 0, 0, 0, 0, 0, 1, 5, 6, 0, 0, 0, 0, 0, 0},
                  false},
             Case{"left beyond the width",
                  farLeft.file,
                  2,
                  4,
                  farLeft.codes,
                  farLeft.table,
                  0,
                  {0, 0, 0, 0, 5, 0, 0, 0},
                  false},
             Case{"row table past the end",
                  shortTable.file,
                  1,
                  2,
                  shortTable.codes,
                  lastBytes,
                  0,
                  {77, 77},
                  true},
             Case{"negative row table offset",
                  shortTable.file,
                  1,
                  2,
                  shortTable.codes,
                  -4,
                  0,
                  {77, 77},
                  true},
         }) {
        // A count of 0 in a case falls back to height × width inside decode.
        const Decoded result = decode(c.file, c.height, c.width, c.offset, c.table, c.count);
        EXPECT_EQ(result.pixels, c.expected) << c.what;
        // A damaged case must report exactly the one compression error; the others report nothing,
        // even where codes or rows are dropped.
        EXPECT_EQ(result.messages, c.error ? compressionError : std::vector<std::string>{})
            << c.what;
    }
}

TEST(GenesisDecode, PackedRowsWithoutCompressionHoldBigEndianSamples) {
    // Rows hold raw big-endian 16-bit samples: row one (left 1, count 2) gives 0, then 0x0100 =
    // 256 and 0xFFFE = -2; row two reads 5 and 6, and the final single byte is too short for a
    // third sample.
    Packed data = packed({{1, 2}, {0, 3}}, {0x01, 0x00, 0xFF, 0xFE, 0x00, 0x05, 0x00, 0x06, 0x00});
    ScopedMessageRecorder recorder;
    Samples pixels(6, 77);
    // Arguments: file, buffer, sample offset, table offset, then height 2 and width 3.
    unpackGenesis(data.file, pixels, data.codes, data.table, 2, 3);
    EXPECT_EQ(pixels, (Samples{0, 256, -2, 5, 6, 77}));
    EXPECT_EQ(recorder.messages(), compressionError); // the last sample is cut short
}

namespace {

// Reads a Genesis file's header and loads its one slice as the viewer does.
struct GenesisLoad {
    explicit GenesisLoad(const std::string& path) {
        ScopedMessageRecorder recorder;
        bool headerOK = false;
        // The image counts as accepted only if both the reader's image flag and headerOK are set.
        readGenesisHeader(state.DICOMdata, headerOK, state.imageOK, path);
        state.imageOK = state.imageOK && headerOK;
        state.fileName = path;
        state.intScaling = true;
        state.intSlope = 1;
        // Integer scaling at slope 1 and the colour tables are set up before LoadPixels, as Loader
        // also does.
        buildColourTables(state);
        // Only the header's messages are kept; load() replaces them.
        messages = recorder.messages();
    }
    void load() {
        ScopedMessageRecorder recorder;
        // Reset on, slice 1, width -1 and centre 0, the same values Loader::load uses by default,
        // so the window comes from the data.
        LoadPixels(state, screen, true, 1, -1, 0);
        messages = recorder.messages();
    }

    ViewerState state;
    RecordingScreen screen;
    std::vector<std::string> messages;
};

// Reads a .samples file as little-endian 16-bit values, dropping an odd last byte; bytes FE FF
// give 0xFFFE, which the cast makes -2.
Samples fixtureSamples(const std::string& name) {
    const Bytes bytes = readFile(fixtures / name);
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

} // namespace

TEST(GenesisDecode, FixturesShowTheSamplesTheyWereWrittenFrom) {
    for (const char* name :
         {"mr_plain.MR", "mr_at3228.MR", "ct_at3240.CT", "mr_tape.MR", "ct_tape.CT",
          "mr_compressed.MR", "mr_packed.MR", "mr_compressed_packed.MR"}) {
        SCOPED_TRACE(name);
        GenesisLoad genesis((fixtures / name).string());
        // A fatal assertion ends the whole test, not just this fixture; the trace names the one
        // that failed.
        ASSERT_TRUE(genesis.state.imageOK);
        genesis.load();
        // mr_plain.MR becomes mr_plain, whose samples are in mr_plain.samples.
        const std::string stem = std::filesystem::path(name).stem().string();
        const Samples expected = fixtureSamples(stem + ".samples");
        ASSERT_EQ(expected.size(), 32u * 32u);
        EXPECT_EQ(genesis.state.pixels16, expected);
        EXPECT_TRUE(genesis.messages.empty());
        EXPECT_EQ(genesis.screen.picturesShown, 1);
        EXPECT_EQ(genesis.screen.picture.width, 32);
        const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
        // The slice's bright range must equal the raw samples' extremes, so nothing shifts them on
        // loading.
        EXPECT_EQ(genesis.state.DCMsliceMinBright, *low);
        EXPECT_EQ(genesis.state.DCMsliceMaxBright, *high);
    }
}

TEST(GenesisDecode, FramesTheirDataCannotMakeAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        const char* file;
        std::int32_t side;
        std::int64_t table;
    };
    for (const Case& c : {
             // A code takes at least a byte: 4000 x 4000 pixels need 16 MB of codes.
             Case{"codes too few for the pixels", "mr_compressed.MR", 4000, 0},
             Case{"row table past the end", "mr_compressed_packed.MR", 32, 7000},
             Case{"row table longer than the file", "mr_packed.MR", 4000, 5120},
         }) {
        // 7000 lies past the end of that file; from 5120 a table for 4000 rows needs 16000 bytes.
        GenesisLoad genesis((fixtures / c.file).string());
        // Both sides are set after the header is read, so the frame no longer fits the file's
        // data.
        genesis.state.DICOMdata.xDim = genesis.state.DICOMdata.yDim = c.side;
        // 0 keeps the header's own pack offset, since 0 means unpacked.
        if (c.table) genesis.state.DICOMdata.genesisPackOffset = c.table;
        genesis.load();
        EXPECT_EQ(genesis.messages, compressionError) << c.what;
        // No sample buffer and no picture: the refusal comes before any buffer is made.
        EXPECT_TRUE(genesis.state.pixels16.empty()) << c.what;
        EXPECT_EQ(genesis.screen.picturesShown, 0) << c.what;
    }
}

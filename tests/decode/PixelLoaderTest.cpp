// The pixel loader on raw slices: depths, byte orders, colour layouts, statistics, windows,
// and its refusals.
#include "PixelLoader.h"
#include "ByteCursor.h"
#include "Messages.h"
#include "RecordingScreen.h"
#include "TemporaryFolder.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <tuple>

namespace {

// Sets up an accepted little-endian image of the given shape and writes its slice to a temporary
// folder; tests change DICOMdata or state between construction, write() and load() to build each
// case.
class Loader {
  public:
    // An accepted image of width × height samples of bits each, stored from imageStart.
    Loader(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t samples = 1) {
        DICOMdata& d = state.DICOMdata;
        d.xDim = width;
        d.yDim = height;
        d.allocBits = bits;
        d.samplesPerPixel = samples;
        // Tests that need big-endian data clear this before loading.
        d.littleEndian = 1;
        state.imageOK = true;
        state.intScaling = true;
        state.intSlope = 1;
        // Colour tables are built here, before any load draws a picture.
        buildColourTables(state);
    }
    void write(const std::vector<std::uint8_t>& bytes) {
        // Each write replaces the file's contents; the returned path becomes the file the loader
        // opens.
        state.fileName = folder.write("slice.raw", bytes);
    }
    void load(std::int32_t slice = 1, double width = -1, double center = 0, bool reset = true) {
        // The defaults load slice 1 with reset on and width -1, which takes the window from the
        // data or, when asked, from the header.
        LoadPixels(state, screen, reset, slice, width, center);
    }

    // Owns the slice file that state.fileName names.
    TemporaryFolder folder;
    ViewerState state;
    RecordingScreen screen;
};

// Low byte first: 1000 = 0x03E8 becomes E8 03.
std::vector<std::uint8_t> little16(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t s : samples) {
        bytes.push_back(std::uint8_t(s & 0xFF));
        bytes.push_back(std::uint8_t(s >> 8));
    }
    return bytes;
}

// High byte first: 1000 becomes 03 E8.
std::vector<std::uint8_t> big16(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t s : samples) {
        bytes.push_back(std::uint8_t(s >> 8));
        bytes.push_back(std::uint8_t(s & 0xFF));
    }
    return bytes;
}

} // namespace

TEST(PixelLoader, EightBitSlicesGiveTheirRangeAsAutomaticWindow) {
    Loader loader(2, 2, 8);
    loader.write({5, 9, 200, 7});
    loader.load();
    EXPECT_EQ(loader.state.pixels8, (std::vector<std::uint8_t>{5, 9, 200, 7}));
    EXPECT_EQ(loader.state.DCMsliceMinBright, 5);
    EXPECT_EQ(loader.state.DCMsliceMaxBright, 200);
    // Range 200 - 5 = 195 and midpoint (5 + 200) / 2 = 102, truncated; with width -1 these become
    // the window.
    EXPECT_EQ(loader.state.sliceRange, 195);
    EXPECT_EQ(loader.state.sliceMidpoint, 102);
    EXPECT_EQ(loader.state.DCMwinWidth, 195);
    EXPECT_EQ(loader.state.DCMwinCenter, 102);
    EXPECT_EQ(loader.state.loadedSlice, 1);
    EXPECT_EQ(loader.screen.picture.width, 2);
}

TEST(PixelLoader, SixteenBitSamplesReadTheSameInEitherByteOrder) {
    // 0xFFFB read as signed is -5, so the window is 1000 - (-5) = 1005 wide, centred on (-5 +
    // 1000) / 2 = 497.
    const std::vector<std::uint16_t> samples = {0xFFFB, 1000, 300, 0};
    for (const bool little : {true, false}) {
        Loader loader(2, 2, 16);
        loader.state.DICOMdata.littleEndian = little ? 1 : 0;
        loader.write(little ? little16(samples) : big16(samples));
        loader.load();
        EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{-5, 1000, 300, 0})) << little;
        EXPECT_EQ(loader.state.DCMsliceMinBright, -5);
        EXPECT_EQ(loader.state.DCMsliceMaxBright, 1000);
        EXPECT_EQ(loader.state.DCMwinWidth, 1005);
        EXPECT_EQ(loader.state.DCMwinCenter, 497);
    }
}

// The shift that fits unsigned samples into 16 signed bits is folded into the rescale, so that
// calibrated values stay the file's.
TEST(PixelLoader, UnsignedSamplesAboveTheSignedRangeAreShiftedDown) {
    Loader loader(2, 1, 16);
    loader.state.DICOMdata.maxIntensity = 40000;
    loader.state.fileSlope = 2;
    loader.state.fileIntercept = -3;
    loader.write(little16({0, 40000}));
    loader.load();
    // 40000 does not fit int16, so each sample is shifted down by 32768: 0 becomes -32768 and
    // 40000 becomes 7232. The intercept takes the shift, -3 + 2 × 32768 = 65533, so calibrated
    // values stay 2 × sample - 3, from -3 to 79997.
    EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{-32768, 7232}));
    EXPECT_EQ(loader.state.DICOMdata.slope, 2.0f);
    EXPECT_EQ(loader.state.DICOMdata.intercept, 65533.0f);
    EXPECT_TRUE(loader.state.intScaling);
    EXPECT_EQ(loader.state.DCMsliceMinBright, -3);
    EXPECT_EQ(loader.state.DCMsliceMaxBright, 79997);
}

TEST(PixelLoader, PackedTwelveBitSamples) {
    Loader little(2, 1, 12);
    little.write({0x12, 0x34, 0x56});
    little.load();
    // Little-endian packing: 12 34 56 give 0x412 (0x12 with the low nibble 4 above it) and 0x563
    // (the high nibble 3 below 0x56).
    EXPECT_EQ(little.state.pixels16, (std::vector<std::int16_t>{0x412, 0x563}));

    Loader big(3, 1, 12); // big-endian packing, and an odd sample count
    big.state.DICOMdata.littleEndian = 0;
    big.write({0x12, 0x34, 0x56, 0xAB, 0xC0});
    big.load();
    // Big-endian: 12 34 56 give 0x123 and 0x456; three samples take 4.5 bytes, so the fifth byte's
    // low nibble is unused.
    EXPECT_EQ(big.state.pixels16, (std::vector<std::int16_t>{0x123, 0x456, 0xABC}));
}

TEST(PixelLoader, PlanarColourShowsTheSameAsInterleaved) {
    Loader interleaved(2, 1, 8, 3);
    interleaved.write({10, 20, 30, 40, 50, 60});
    interleaved.load();
    Loader planar(2, 1, 8, 3);
    planar.state.DICOMdata.planarConfig = 1;
    // One plane per colour: red {10, 40}, green {20, 50}, blue {30, 60}, which interleaved is 10
    // 20 30 40 50 60.
    planar.write({10, 40, 20, 50, 30, 60});
    planar.load();
    EXPECT_EQ(planar.state.pixelsRGB, interleaved.state.pixelsRGB);
    EXPECT_EQ(interleaved.state.pixelsRGB, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(interleaved.screen.pixel(1, 0), packColour(40, 50, 60));
    // The colour slice's brightest is expected at 255 though no sample exceeds 60.
    EXPECT_EQ(interleaved.state.DCMsliceMaxBright, 255);
}

TEST(PixelLoader, YbrIsConvertedAndFourTwoTwoIsExpanded) {
    Loader full(2, 1, 8, 3);
    full.state.DICOMdata.photometric = 4;
    full.write({128, 128, 128, 76, 85, 255});
    full.load();
    // Y 128 with both chroma values at their midpoint 128 is grey 128; Y 76, Cb 85, Cr 255 gives R
    // = 76 + 1.402 × 127 ≈ 254 and G and B clamped to 0, as full-range BT.601 gives.
    EXPECT_EQ(full.state.pixelsRGB, (std::vector<std::uint8_t>{128, 128, 128, 254, 0, 0}));

    // Y1 Y2 Cb Cr: two pixels share their chroma; 4 bytes hold 2 pixels.
    Loader half(2, 1, 8, 3);
    half.state.DICOMdata.photometric = 2; // YBR_FULL_422 with the YBR option on
    half.state.DICOMdata.chroma422 = true;
    half.write({76, 128, 85, 255});
    half.load();
    // Both pixels share Cb 85 and Cr 255; the second's Y of 128 gives R = 128 + 178, clamped to
    // 255, and G and B about 52.
    EXPECT_EQ(half.state.pixelsRGB, (std::vector<std::uint8_t>{254, 0, 0, 255, 52, 52}));
}

TEST(PixelLoader, TooLittleDataIsReportedAndNothingIsDrawn) {
    Loader loader(4, 4, 16);
    loader.state.DICOMdata.imageStart = 10;
    loader.write(std::vector<std::uint8_t>(41, 0));
    ScopedMessageRecorder recorder;
    loader.load();
    // 4 × 4 samples of 2 bytes are 32 bytes from offset 10, needing 42; the file has 41, so one
    // message and no picture.
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0],
              "This file does not have enough data for the image size:" + loader.state.fileName +
                  "\rImage start: 10\rImage size: 32\rSlice: 1\rFile size: 41");
    EXPECT_EQ(loader.screen.picturesShown, 0);

    Loader rle(4, 4, 16);
    rle.state.DICOMdata.rleCompressed = true;
    rle.write(std::vector<std::uint8_t>(10, 0));
    ScopedMessageRecorder quiet;
    rle.load();
    EXPECT_TRUE(quiet.messages().empty()) << "compressed data skips the size check";
}

TEST(PixelLoader, TheRecommendedWindowWinsWhenAsked) {
    Loader loader(2, 1, 16);
    loader.state.DICOMdata.windowWidth = 400;
    loader.state.DICOMdata.windowCenter = 40;
    loader.write(little16({0, 1000}));
    loader.load();
    EXPECT_EQ(loader.state.DCMwinWidth, 400);
    EXPECT_EQ(loader.state.DCMwinCenter, 40);
    // Turning the header's window off and clearing loadedSlice forces the same slice to load
    // again; with width -1 the window becomes the data's range, 1000.
    loader.state.DCMuseRecommendedContrast = false;
    loader.state.loadedSlice = 0;
    loader.load(1, -1, 0, false);
    EXPECT_EQ(loader.state.DCMwinWidth, 1000);
}

TEST(PixelLoader, SlicesAreFoundByNumberOrByTheSliceTable) {
    Loader loader(2, 1, 16);
    loader.state.DICOMdata.zDim = 3;
    loader.state.DICOMdata.imageStart = 2;
    // Two filler bytes, then three slices of two little-endian samples: slice k starts at 2 + 4 ×
    // (k - 1), so slice 3 reads 5 and 6 from byte 10.
    std::vector<std::uint8_t> bytes = {0xEE, 0xEE};
    for (const std::uint8_t v : {1, 2, 3, 4, 5, 6}) {
        bytes.push_back(v);
        bytes.push_back(0);
    }
    loader.write(bytes);
    loader.load(0);
    EXPECT_EQ(loader.state.loadedSlice, 1) << "slice 0 loads slice 1";
    EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{1, 2}));
    loader.load(3, 100, 50, false);
    EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{5, 6}));

    // The same slice and window again: nothing happens, the file is not even opened.
    std::filesystem::remove(loader.state.fileName);
    // Counted first, so any redraw would show in the count.
    const int pictures = loader.screen.picturesShown;
    EXPECT_NO_THROW(loader.load(3, 100, 50, false));
    EXPECT_EQ(loader.screen.picturesShown, pictures);

    loader.write(bytes);
    loader.state.sliceOffsets = {6, 2}; // frames not stored back to back
    loader.state.sliceSizes = {4, 4};
    // Slice 2 takes the table's second entry, offset 2 from the start of the file, not from
    // imageStart: bytes 1 0 2 0 give {1, 2}.
    loader.load(2, 100, 50, false);
    EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{1, 2}));
}

// Volumes follow one another: slice (v - 1) × zDim + k is slice k of volume v, with the rescale
// the file gives that volume.
TEST(PixelLoader, SlicesOfLaterVolumesFollowTheFirstWithTheirOwnRescale) {
    Loader loader(2, 1, 16);
    DICOMdata& d = loader.state.DICOMdata;
    d.zDim = 2;
    d.volumeCount = 3;
    d.sliceRescales = {{1.0, 0.0}, {2.0, 0.0}, {4.0, -1.0}};
    // One rescale per volume: slices 1–2 use the first, 3–4 the second and 5–6 the third.
    d.slicesPerRescale = d.zDim;
    std::vector<std::uint16_t> samples;
    // Slice s stores {s, 10}, so the first sample names the slice that was read.
    for (std::uint16_t slice = 1; slice <= 6; ++slice) samples.insert(samples.end(), {slice, 10});
    loader.write(little16(samples));
    ScopedMessageRecorder recorder;
    // The file holds all 24 bytes of three volumes, so the count stays 3 and nothing is reported.
    ASSERT_TRUE(sliceCountBacked(loader.state));
    EXPECT_EQ(loader.state.DICOMdata.volumeCount, 3);
    for (const auto& [slice, slope, intercept] :
         {std::tuple{2, 1.0f, 0.0f}, {3, 2.0f, 0.0f}, {6, 4.0f, -1.0f}}) {
        loader.load(slice);
        EXPECT_EQ(loader.state.pixels16, (std::vector<std::int16_t>{std::int16_t(slice), 10}));
        EXPECT_EQ(loader.state.DICOMdata.slope, slope) << slice;
        EXPECT_EQ(loader.state.DICOMdata.intercept, intercept) << slice;
    }
    EXPECT_TRUE(recorder.messages().empty());
}

// A file cut short keeps the volumes it holds whole, and says so; one that does not hold its
// first volume is refused as before. Slices of a table count in the table's order.
TEST(PixelLoader, VolumesTheFileDoesNotHoldAreDropped) {
    struct Case {
        const char* what;
        std::size_t fileBytes;
        std::vector<std::int64_t> table;
        bool backed;
        std::int32_t volumes;
        std::vector<std::string> messages;
    };
    // A slice is 2 samples of 2 bytes and a volume 2 slices, 8 bytes, so 4 volumes need 32; 31
    // bytes hold 3 whole volumes and 20 bytes hold 2.
    const std::string cutShort = "This file holds only 2 of the 4 volumes its header describes.";
    // In table order volume 1 has the slices at 0 and 12, volume 2 at 4 and 16, and volume 3 at 8
    // and 20. With 20 bytes, the slice at 20 is outside; with 15, even the first volume's slice at
    // 12 runs past the end.
    const std::vector<std::int64_t> interleaved = {0, 12, 4, 16, 8, 20, 24, 28};
    for (const Case& c : {
             Case{"whole", 32, {}, true, 4, {}},
             Case{"a byte short",
                  31,
                  {},
                  true,
                  3,
                  {"This file holds only 3 of the 4 volumes its "
                   "header describes."}},
             Case{"two and a half volumes", 20, {}, true, 2, {cutShort}},
             Case{"table of interleaved places", 20, interleaved, true, 2, {cutShort}},
             Case{"table, first volume cut", 15, interleaved, false, 4, {"too little"}},
             Case{"first volume cut", 7, {}, false, 4, {"too little"}},
         }) {
        SCOPED_TRACE(c.what);
        Loader loader(2, 1, 16);
        loader.state.DICOMdata.zDim = 2;
        loader.state.DICOMdata.volumeCount = 4;
        loader.state.sliceOffsets = c.table;
        // Sizes of 0: the expected counts take every slice as the image's 4 bytes.
        loader.state.sliceSizes.assign(c.table.size(), 0);
        loader.write(std::vector<std::uint8_t>(c.fileBytes, 1));
        ScopedMessageRecorder recorder;
        EXPECT_EQ(sliceCountBacked(loader.state), c.backed);
        // A refused file keeps the header's count of 4.
        EXPECT_EQ(loader.state.DICOMdata.volumeCount, c.volumes);
        ASSERT_EQ(recorder.messages().size(), c.messages.size());
        // The "too little" entries only set how many messages are expected; for a refused file
        // just the message's opening is checked.
        if (c.backed)
            EXPECT_EQ(recorder.messages(), c.messages);
        else
            EXPECT_TRUE(recorder.messages()[0].starts_with("This file does not have enough data"));
    }
}

TEST(PixelLoader, RefusesWhatItCannotShow) {
    Loader opening(2, 1, 8);
    opening.write({1, 2});
    // While a file is still being opened, nothing is loaded.
    opening.state.openingFile = true;
    opening.load();
    EXPECT_TRUE(opening.state.pixels8.empty());

    Loader packedColour(2, 1, 12, 3);
    packedColour.write(std::vector<std::uint8_t>(9, 9));
    packedColour.load();
    EXPECT_EQ(packedColour.screen.picturesShown, 0) << "12-bit colour is not shown as grey";

    // 2^30 × 2^30 samples of 2 bytes against a 2-byte file: exactly one message and no picture.
    Loader huge(1 << 30, 1 << 30, 16);
    huge.write({1, 2});
    ScopedMessageRecorder recorder;
    huge.load();
    EXPECT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(huge.screen.picturesShown, 0);
}

namespace {

template <class T> std::vector<std::uint8_t> encode(const std::vector<T>& values, ByteOrder order) {
    std::vector<std::uint8_t> bytes;
    for (const T value : values) {
        auto raw = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value); // little-endian host
        // Reversing gives big-endian: float 1.0 is 00 00 80 3F little-endian and 3F 80 00 00
        // big-endian.
        if (order == ByteOrder::big) std::reverse(raw.begin(), raw.end());
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    return bytes;
}

template <class T> std::vector<T> convert(const std::vector<double>& values) {
    // Converts each double to T; the values used below fit each type they are converted to.
    return std::vector<T>(values.begin(), values.end());
}

double calibrated(const ViewerState& state, std::size_t i) {
    // Stored value × slope + intercept, in double: the calibrated value a sample stands for.
    return state.pixels16[i] * double{state.DICOMdata.slope} + state.DICOMdata.intercept;
}

} // namespace

// 32-bit integers and floats reach the 16-bit path through a per-slice mapping folded into the
// rescale: stored × slope + intercept gives back each value within the mapping's step.
TEST(PixelLoader, DeeperSamplesKeepTheirValuesThroughTheRescale) {
    struct Case {
        const char* name;
        std::int32_t bits;
        bool floating;
        bool isSigned;
        ByteOrder order;
        std::vector<double> values;
        std::vector<std::uint8_t> bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinity fall back to the lowest finite value, -1.25 here.
    const std::vector<double> floats = {-1.25, 0.25, nan, 2.75, inf, 1.0};
    const std::vector<double> ints = {100000, 100005, 99990, 100100, 100001, 99999};
    // A range of 4e9 is far above 65280 levels, so the uint32 case is stepped; the int32 values
    // span only 110 and keep a step of 1.
    const std::vector<double> large = {4e9, 0, 2e9, 1, 3e9, 5};
    const std::vector<double> doses = {1e-3, 2.5e-3, 0, -inf, 7e-4, 3e-3};
    const auto little = ByteOrder::little;
    const auto big = ByteOrder::big;
    const Case cases[] = {
        {"float LE", 32, true, true, little, floats, encode(convert<float>(floats), little)},
        {"float BE", 32, true, true, big, floats, encode(convert<float>(floats), big)},
        {"int32 narrow", 32, false, true, little, ints,
         encode(convert<std::int32_t>(ints), little)},
        {"uint32 BE", 32, false, false, big, large, encode(convert<std::uint32_t>(large), big)},
        {"double", 64, true, true, little, doses, encode(doses, little)},
    };
    for (const Case& c : cases) {
        Loader loader(3, 2, c.bits);
        DICOMdata& d = loader.state.DICOMdata;
        d.floatData = c.floating;
        d.signedSamples = c.isSigned;
        d.littleEndian = c.order == little ? 1 : 0;
        loader.state.fileSlope = 2.0f; // the file's own rescale still applies
        loader.state.fileIntercept = -1.0f;
        loader.write(c.bytes);
        loader.load();
        ASSERT_EQ(loader.screen.picturesShown, 1) << c.name;
        const auto [low, high] =
            std::minmax_element(loader.state.pixels16.begin(), loader.state.pixels16.end());
        // In every case the lowest stored value is -32768.
        EXPECT_EQ(*low, -32768) << c.name;
        EXPECT_EQ(loader.state.DCMsliceMaxBright, toCalibrated(loader.state, *high)) << c.name;
        const auto [darkest, brightest] = std::minmax_element(loader.screen.picture.pixels.begin(),
                                                              loader.screen.picture.pixels.end());
        EXPECT_EQ(*darkest & 0xFF, 0u) << c.name << ": the first window spans black to white";
        // A narrow integer range is windowed as 16-bit data are: the whole-number factor of
        // the level table may stop a level short.
        EXPECT_GE(*brightest & 0xFF, 254u) << c.name;
        double finiteLow = inf, finiteHigh = -inf;
        for (const double v : c.values) {
            // Only finite values set the range.
            if (!std::isfinite(v)) continue;
            finiteLow = std::min(finiteLow, v);
            finiteHigh = std::max(finiteHigh, v);
        }
        const double range = finiteHigh - finiteLow;
        // Floats, and integers whose range exceeds 65280, are spread over 65280 levels, so a value
        // is only good to range / 65280: 4 / 65280 for the floats. Narrow integers keep a step of
        // 1.
        const double mappingStep = c.floating || range > 65280 ? range / 65280 : 1.0;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // NaN and infinite samples show as the lowest value.
            const double value = std::isfinite(c.values[i]) ? c.values[i] : finiteLow;
            // The file's slope 2 and intercept -1 apply on top of the mapping: NaN and inf give 2
            // × -1.25 - 1 = -3.5.
            const double expected = 2.0 * value - 1.0;
            // An allowance for float arithmetic in the slope and intercept, growing with the
            // values' size.
            const double rounding = 1e-6 * (std::abs(expected) + std::abs(finiteLow) + 1.0);
            EXPECT_NEAR(calibrated(loader.state, i), expected, mappingStep + rounding)
                << c.name << ' ' << i;
        }
    }
}

// Every slice has its own mapping, always folded into the file's rescale (never into the
// previous slice's); a window in calibrated units stays where it is from slice to slice.
TEST(PixelLoader, DeeperSlicesKeepTheWindowInCalibratedUnits) {
    Loader loader(2, 2, 32);
    loader.state.DICOMdata.floatData = true;
    loader.state.DICOMdata.zDim = 2;
    // Slice 1 spans 0–100 and slice 2 spans 0–1000, so each gets its own mapping and slope.
    auto bytes = encode(std::vector<float>{0, 25, 50, 100}, ByteOrder::little);
    const auto second = encode(std::vector<float>{0, 250, 500, 1000}, ByteOrder::little);
    bytes.insert(bytes.end(), second.begin(), second.end());
    loader.write(bytes);
    // Width 20 at centre 50 is the calibrated window 40 to 60.
    loader.load(1, 20, 50);
    const float firstSlope = loader.state.DICOMdata.slope;
    // windowLow and windowHigh are in stored units; the slice's slope and intercept turn them back
    // into calibrated ones.
    const auto windowIn = [&](double low, double high) {
        const DICOMdata& d = loader.state.DICOMdata;
        EXPECT_NEAR(loader.state.windowLow * double{d.slope} + d.intercept, low, 0.1);
        EXPECT_NEAR(loader.state.windowHigh * double{d.slope} + d.intercept, high, 0.1);
    };
    windowIn(40, 60);
    loader.load(2, 20, 50, false);
    EXPECT_NEAR(calibrated(loader.state, 3), 1000, 0.01);
    windowIn(40, 60);
    loader.load(1, 20, 50, false);
    // Exact equality shows that slice 1's mapping is rebuilt from the file's rescale, not from
    // slice 2's.
    EXPECT_EQ(loader.state.DICOMdata.slope, firstSlope);
}

// A slice prepared ahead passes the checks of the slice shown, silently: what they report is
// reported when the slice is shown.
TEST(PixelLoader, SlicesPreparedAheadPassTheSameChecksQuietly) {
    Loader loader(2, 1, 32);
    loader.state.DICOMdata.floatData = true;
    const auto bytes = encode(std::vector<float>{1.5f, -2.0f}, ByteOrder::little);
    ScopedMessageRecorder messages;
    const auto whole = prepareSlice(loader.state, bytes, 1);
    ASSERT_TRUE(whole);
    // The two floats span -2.0 to 1.5: the lowest maps to -32768 and the highest 65280 levels
    // above it, -32768 + 65280 = 32512.
    EXPECT_EQ(whole->pixels16, (std::vector<std::int16_t>{32512, -32768}));
    // Seven bytes cannot hold two 4-byte floats.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(prepareSlice(loader.state, cut, 1)) << "a stored frame beyond the file's end";
    // Neither the accepted nor the refused slice reported anything.
    EXPECT_TRUE(messages.messages().empty());
}

// What the recognised elements do to the record.
#include "ParseResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>

namespace {

// An explicit little-endian image whose extra elements come from add, then native pixels.
ParseResult parseWith(const std::function<void(DicomBuilder&)>& add, bool ybrFlag = false,
                      const std::string& transferSyntax = "1.2.840.10008.1.2.1") {
    // Every element written by add sits after the header from imageStart and before the native
    // pixels, so each test changes only the elements it names. ybrFlag is passed to parseBytes
    // unchanged.
    DicomBuilder builder = imageStart(transferSyntax);
    add(builder);
    nativePixels(builder);
    return parseBytes(builder.bytes(), ybrFlag);
}

} // namespace

// Each case pairs the elements it writes with a predicate over the record. Each runs in its own
// parse, so one case's values cannot reach another's.
TEST(DicomElements, DecimalStringsKeepTheirQuirks) {
    struct Case {
        const char* name;
        std::function<void(DicomBuilder&)> add;
        std::function<bool(const DICOMdata&)> holds;
    };
    const std::vector<Case> cases = {
        {"window from the first of several values",
         [](DicomBuilder& b) {
             // Only the first of the backslash-separated values sets windowCenter and windowWidth:
             // 40 and 400 here, while 400 and 1500 are ignored.
             b.text(0x0028, 0x1050, "DS", "40\\400").text(0x0028, 0x1051, "DS", "400\\1500");
         },
         [](const DICOMdata& d) { return d.windowCenter == 40 && d.windowWidth == 400; }},
        {"window centre rounds halves to even",
         [](DicomBuilder& b) {
             // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
             b.text(0x0028, 0x1050, "DS", "2.5").text(0x0028, 0x1051, "DS", "3.5");
         },
         [](const DICOMdata& d) { return d.windowCenter == 2 && d.windowWidth == 4; }},
        {"empty window values are skipped",
         [](DicomBuilder& b) { b.text(0x0028, 0x1050, "DS", ""); },
         [](const DICOMdata& d) { return d.windowCenter == 0; }},
        {"single pixel spacing gives xMM 2",
         [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "0.5"); },
         [](const DICOMdata& d) { return d.yMM == 0.5 && d.xMM == 2.0; }},
        {"empty pixel spacing gives 1 and 2",
         [](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", ""); },
         [](const DICOMdata& d) { return d.yMM == 1.0 && d.xMM == 2.0; }},
        {"empty rescale intercept gives 1",
         [](DicomBuilder& b) { b.text(0x0028, 0x1052, "DS", ""); },
         [](const DICOMdata& d) { return d.intercept == 1.0f; }},
        {"exponents and signs",
         [](DicomBuilder& b) {
             // Signs, exponents and blanks are accepted. -1.024E3 gives -1024, the spacing's first
             // value, +2e-1, gives yMM 0.2, and its second, 3, gives xMM 3.
             b.text(0x0028, 0x1052, "DS", "-1.024E3").text(0x0028, 0x0030, "DS", " +2e-1\\ 3 ");
         },
         [](const DICOMdata& d) { return d.intercept == -1024.0f && d.yMM == 0.2 && d.xMM == 3; }},
        {"slope 0 becomes 1", [](DicomBuilder& b) { b.text(0x0028, 0x1053, "DS", "0"); },
         [](const DICOMdata& d) { return d.slope == 1.0f; }},
        {"slope -1 becomes 1", [](DicomBuilder& b) { b.text(0x0028, 0x1053, "DS", "-1"); },
         [](const DICOMdata& d) { return d.slope == 1.0f; }},
        {"slope 2.5", [](DicomBuilder& b) { b.text(0x0028, 0x1053, "DS", "2.5"); },
         [](const DICOMdata& d) { return d.slope == 2.5f; }},
        {"unreadable first number gives 1",
         [](DicomBuilder& b) { b.text(0x0028, 0x1052, "DS", "1.2.3"); },
         [](const DICOMdata& d) { return d.intercept == 1.0f; }},
        {"huge numbers stay in range",
         [](DicomBuilder& b) {
             // 1e300 lies beyond a 32-bit integer, so windowCenter clamps to INT32_MAX. -1e300
             // lies beyond a float, so the intercept becomes the lowest finite float rather than
             // infinity.
             b.text(0x0028, 0x1050, "DS", "1e300").text(0x0028, 0x1052, "DS", "-1e300");
         },
         [](const DICOMdata& d) {
             return d.windowCenter == INT32_MAX && d.intercept == -3.4028234663852886e38f;
         }},
        {"thickness then a smaller spacing keeps the thickness",
         [](DicomBuilder& b) { b.text(0x0018, 0x0050, "DS", "5").text(0x0018, 0x0088, "DS", "3"); },
         [](const DICOMdata& d) { return d.zMM == 5; }},
        {"spacing alone", [](DicomBuilder& b) { b.text(0x0018, 0x0088, "DS", "3"); },
         [](const DICOMdata& d) { return d.zMM == 3; }},
        {"kV mA TR TE",
         [](DicomBuilder& b) {
             // Each value lands in its own field: 0018,0060 in kV, 0018,0080 in TR with its
             // fraction kept, 0018,0081 in TE, and the integer string 0018,1151 in mA.
             b.text(0x0018, 0x0060, "DS", "120").text(0x0018, 0x0080, "DS", "2000.5");
             b.text(0x0018, 0x0081, "DS", "30").text(0x0018, 0x1151, "IS", "250");
         },
         [](const DICOMdata& d) {
             return d.kV == 120 && d.TR == 2000.5f && d.TE == 30 && d.mA == 250;
         }},
    };
    // Besides its predicate, each case must leave the header readable and raise no message, so
    // clamping and defaulting stay silent.
    for (const Case& c : cases) {
        const ParseResult result = parseWith(c.add);
        EXPECT_TRUE(result.headerOK) << c.name;
        EXPECT_TRUE(c.holds(result.data)) << c.name;
        EXPECT_TRUE(result.messages.empty()) << c.name;
    }
}

// When the second spacing value does not read, xMM keeps the default 2 while the first value still
// sets yMM to 0.7. The message quotes the bad text, and the header stays readable.
TEST(DicomElements, AnUnreadableSecondNumberIsReportedAndKeeps2) {
    const ParseResult result =
        parseWith([](DicomBuilder& b) { b.text(0x0028, 0x0030, "DS", "0.7\\1.2.3"); });
    EXPECT_EQ(result.data.yMM, 0.7);
    EXPECT_EQ(result.data.xMM, 2.0);
    EXPECT_EQ(result.messages,
              std::vector<std::string>{"Unable to convert the string 1.2.3 to a real number"});
    EXPECT_TRUE(result.headerOK);
}

// Each case writes Bits Allocated and Bits Stored, then expects three record fields and one
// message or none. From the table: 12 stored in 16 allocated reports storedBits 16, and 24
// allocated reads as three 8-bit samples. 48 allocated falls back to 16 and refuses the image; 32
// stored in 16 allocated keeps 32 and also refuses it.
TEST(DicomElements, BitDepthsAndTheirMessages) {
    struct Case {
        std::uint16_t allocated;
        std::uint16_t stored;
        std::int32_t allocBits;
        std::int32_t storedBits;
        std::int32_t samplesPerPixel;
        std::string message;
    };
    const std::vector<Case> cases = {
        {16, 12, 16, 16, 1, ""},
        {8, 8, 8, 8, 1, ""},
        {24, 24, 8, 24, 3, ""},
        {32, 32, 32, 32, 1, ""},
        {64, 64, 64, 64, 1, ""},
        {48, 16, 16, 16, 1,
         "This software only reads 8, 12 and 16 bit DICOM files. This file allocates 48 bits "
         "per voxel."},
        {16, 32, 16, 32, 1,
         "This software can only read 8, 12 and 16 bit DICOM files. This file stores 32 bits "
         "per voxel."},
    };
    for (const Case& c : cases) {
        const ParseResult result = parseWith([&](DicomBuilder& b) {
            b.uint16(0x0028, 0x0100, c.allocated).uint16(0x0028, 0x0101, c.stored);
        });
        EXPECT_EQ(result.data.allocBits, c.allocBits) << c.allocated;
        EXPECT_EQ(result.data.storedBits, c.storedBits) << c.stored;
        EXPECT_EQ(result.data.samplesPerPixel, c.samplesPerPixel) << c.allocated;
        EXPECT_EQ(result.imageOK, c.message.empty()) << c.allocated;
        EXPECT_EQ(result.messages.empty(), c.message.empty());
        if (!c.message.empty()) {
            // The message appears once even though both depth elements are read. The refusal stops
            // only the image: the header and its width of 2 still arrive.
            EXPECT_EQ(result.messages, std::vector<std::string>{c.message}) << "once per file";
            EXPECT_TRUE(result.headerOK);
            EXPECT_EQ(result.data.xDim, 2) << "geometry still reaches the record";
        }
    }
}

// Samples, rows, columns and both depths are written with their bytes swapped, and the expected
// record shows them swapped back. 0x1000 becomes 16 allocated, 0x0C00 becomes 12 stored, 0x0100
// becomes 1 sample, and each 0x0002 dimension becomes 0x0200, that is 512.
TEST(DicomElements, ByteSwappedDepthsRepairTheGeometryAtTheFinish) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.uint16(0x0028, 0x0002, 0x0100);
    builder.uint16(0x0028, 0x0010, 0x0002).uint16(0x0028, 0x0011, 0x0002);
    builder.uint16(0x0028, 0x0100, 0x1000).uint16(0x0028, 0x0101, 0x0C00);
    nativePixels(builder);
    const ParseResult result = parseBytes(builder.bytes());
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.allocBits, 16);
    EXPECT_EQ(result.data.storedBits, 12);
    EXPECT_EQ(result.data.xDim, 512);
    EXPECT_EQ(result.data.yDim, 512);
    EXPECT_EQ(result.data.zDim, 1);
    EXPECT_EQ(result.data.samplesPerPixel, 1);
    EXPECT_TRUE(result.messages.empty());
}

// Expected classes are 1 for MONOCHROME1, 2 for MONOCHROME2, 3 for RGB and PALETTE COLOR, and 4
// for YBR. With ybrFlag set, YBR_FULL_422 becomes 2 while YBR_FULL stays 4.
TEST(DicomElements, PhotometricClasses) {
    struct Case {
        std::string value;
        bool ybrFlag;
        std::int32_t photometric;
    };
    for (const Case& c :
         {Case{"MONOCHROME1", false, 1}, Case{"MONOCHROME2", false, 2},
          Case{"YBR_FULL_422", false, 4}, Case{"YBR_FULL_422", true, 2}, Case{"YBR_FULL", true, 4},
          Case{"RGB", false, 3}, Case{"PALETTE COLOR", false, 3}}) {
        const ParseResult result =
            parseWith([&](DicomBuilder& b) { b.text(0x0028, 0x0004, "CS", c.value); }, c.ybrFlag);
        EXPECT_EQ(result.data.photometric, c.photometric) << c.value << ' ' << c.ybrFlag;
    }
}

// Red entry i holds i in its high byte, so the stored table runs from 255 at the front to 0 at the
// back. Green 0x1234 then 0xABCD becomes 0xAB then 0x12. The element 0028,1223 fills no table;
// only its 6-byte length and its position, past the 132 bytes of preamble and magic, reach the
// record.
TEST(DicomElements, PaletteTablesKeepTheHighBytesLastEntryFirst) {
    std::vector<std::uint16_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<std::uint16_t>(i << 8);
    const ParseResult result = parseWith([&](DicomBuilder& b) {
        b.uint16s(0x0028, 0x1201, "OW", ramp);
        b.uint16s(0x0028, 0x1202, "OW", {0x1234, 0xABCD});
        b.uint16s(0x0028, 0x1223, "OW", {1, 2, 3});
    });
    ASSERT_TRUE(result.headerOK);
    // paletteTables is not part of ParseResult. It is read after parseBytes returns, so these
    // checks see the tables the parse just made.
    ASSERT_EQ(paletteTables.redLut.size(), 256u);
    EXPECT_EQ(paletteTables.redLut.front(), 255);
    EXPECT_EQ(paletteTables.redLut.back(), 0);
    EXPECT_EQ(paletteTables.greenLut, (std::vector<std::uint8_t>{0xAB, 0x12}));
    EXPECT_TRUE(paletteTables.blueLut.empty());
    EXPECT_EQ(result.data.blueLutSize, 6);
    EXPECT_GT(result.data.blueLutPos, 132);
}

// A 256 × 256 matrix of 64 × 64 acquisitions makes 256 / 64 = 4 tiles each way. 0021,1341 gives 36
// slices, and INTERLEAVED sets slice order 1, whereas ASCENDING in TextsNumbersAndFrames leaves 0.
TEST(DicomElements, SiemensMosaicGeometry) {
    const auto mosaic = [](DicomBuilder& b) {
        b.uint16(0x0028, 0x0010, 256).uint16(0x0028, 0x0011, 256);
        b.uint16s(0x0018, 0x1310, "US", {64, 0, 0, 64});
        b.text(0x0021, 0x134F, "CS", "INTERLEAVED").text(0x0021, 0x1341, "IS", "36");
    };
    const ParseResult result = parseWith(mosaic);
    ASSERT_TRUE(result.headerOK);
    EXPECT_EQ(result.data.mosaicX, 4);
    EXPECT_EQ(result.data.mosaicY, 4);
    EXPECT_EQ(result.data.mosaicSlices, 36);
    EXPECT_EQ(result.data.siemensSliceOrder, 1);
    EXPECT_EQ(result.data.xMM, 1.0) << "a file with a transfer syntax keeps its spacing";

    // Without a transfer syntax element the spacing is scaled by the tiles.
    DicomBuilder bare;
    // No preamble or meta header is written here. The spacing values 2 and 3 are each multiplied
    // by the 4 tiles: yMM 2 × 4 = 8 and xMM 3 × 4 = 12.
    bare.encoding(false, ByteOrder::little).text(0x0008, 0x0060, "CS", "MR");
    bare.text(0x0028, 0x0030, "DS", "2\\3");
    mosaic(bare);
    // Four zero bytes of pixel data end this set, since nativePixels is not used here.
    bare.header(0x7FE0, 0x0010, "OW", 4).fill(4, 0);
    const ParseResult scaled = parseBytes(bare.bytes());
    EXPECT_EQ(scaled.data.yMM, 8.0);
    EXPECT_EQ(scaled.data.xMM, 12.0);
}

TEST(DicomElements, TextsNumbersAndFrames) {
    const ParseResult result = parseWith([](DicomBuilder& b) {
        // Texts pass through a filter. The point in 101530.25 becomes a colon, the control byte
        // ending the image time becomes a space, and ^ in the name becomes a space. Odd-length
        // values such as that time and M keep a trailing space to even length, and the decimal
        // weight keeps its point.
        b.text(0x0008, 0x0020, "DA", "20261215").text(0x0008, 0x0032, "TM", "101530.25");
        b.text(0x0008, 0x0033, "TM", "10150\x01").text(0x0008, 0x0060, "CS", "CT");
        b.text(0x0010, 0x0010, "PN", "Doe^John").text(0x0010, 0x0020, "LO", "ID-7");
        b.text(0x0010, 0x0030, "DA", "19700101").text(0x0010, 0x0040, "CS", "M");
        b.text(0x0010, 0x1010, "AS", "045Y").text(0x0010, 0x1030, "DS", "72.5");
        // For the integer strings, 12 reads past its blanks, x leaves acquisitionNumber at 0, and
        // +7 gives 7. The frame count of -4 is raised to zDim 1.
        b.text(0x0020, 0x0010, "SH", "S1").text(0x0020, 0x0011, "IS", " 12 ");
        b.text(0x0020, 0x0012, "IS", "x").text(0x0020, 0x0013, "IS", "+7");
        b.text(0x0028, 0x0008, "IS", "-4").uint16(0x0028, 0x0106, 3);
        // The largest pixel value is written as raw bytes under SL, so its value representation
        // decides how it is read. Together with the smallest value from 0028,0106, it makes
        // minMaxValid true.
        b.header(0x0028, 0x0107, "SL", 4).raw(std::vector<std::uint8_t>{0xA0, 0x86, 0x01, 0});
        b.text(0x0021, 0x134F, "CS", "ASCENDING");
    });
    ASSERT_TRUE(result.headerOK);
    const DICOMdata& d = result.data;
    EXPECT_EQ(d.studyDate, "20261215");
    EXPECT_EQ(d.acquisitionTime, "101530:25 ");
    EXPECT_EQ(d.imageTime, "10150 ");
    EXPECT_EQ(d.modality, "CT");
    EXPECT_EQ(d.patientName, "Doe John");
    EXPECT_EQ(d.patientID, "ID-7");
    EXPECT_EQ(d.patientDOB, "19700101");
    EXPECT_EQ(d.patientSex, "M ");
    EXPECT_EQ(d.patientAge, "045Y");
    EXPECT_EQ(d.patientWeight, "72.5") << "a decimal string keeps its point";
    EXPECT_EQ(d.studyID, "S1");
    EXPECT_EQ(d.seriesNumber, 12);
    EXPECT_EQ(d.acquisitionNumber, 0) << "an unreadable integer leaves the field";
    EXPECT_EQ(d.imageNumber, 7);
    EXPECT_EQ(d.zDim, 1) << "frames below 1 become 1";
    EXPECT_TRUE(d.minMaxValid);
    EXPECT_EQ(d.minIntensity, 3);
    EXPECT_EQ(d.maxIntensity, 100000);
    EXPECT_EQ(d.siemensSliceOrder, 0);
    EXPECT_EQ(d.studyDatePos, 132 + 28 + 30 + 8); // preamble, syntax, image header, element header
}

// Cine timing: Frame Time first, then the mean of Frame Time Vector's increments (its first
// entry, 0, stands before the first frame), then Recommended Display Frame Rate.
TEST(DicomElements, CineTimingPrefersFrameTimeThenTheVectorThenTheRate) {
    // Traced: the vector 0, 50, 70, 60 drops its leading 0 and averages 50, 70 and 60 to 60 ms. A
    // rate of 10 per second gives 1000 / 10 = 100 ms. A one-entry vector, a zero rate and a
    // negative frame time each leave 0.
    struct Case {
        const char* name;
        std::function<void(DicomBuilder&)> add;
        double frameTimeMs;
    };
    // Each helper returns a builder step, so the cases below can combine them in any order.
    const auto frameTime = [](const char* ms) {
        return [ms](DicomBuilder& b) { b.text(0x0018, 0x1063, "DS", ms); };
    };
    const auto vector = [](const char* ms) {
        return [ms](DicomBuilder& b) { b.text(0x0018, 0x1065, "DS", ms); };
    };
    const auto rate = [](const char* perSecond) {
        return [perSecond](DicomBuilder& b) { b.text(0x0008, 0x2144, "IS", perSecond); };
    };
    const std::vector<Case> cases = {
        {"none", [](DicomBuilder&) {}, 0.0},
        {"frame time", frameTime("33.3"), 33.3},
        {"vector", vector("0\\50 \\ 70\\60"), 60.0},
        {"vector of one entry gives nothing", vector("0"), 0.0},
        {"rate", rate("10"), 100.0},
        {"zero rate gives nothing", rate("0"), 0.0},
        {"negative frame time gives nothing", frameTime("-5"), 0.0},
        {"frame time over rate",
         [&](DicomBuilder& b) {
             // Both a rate and a frame time are present, and the frame time wins whatever the rate
             // says.
             rate("10")(b);
             frameTime("20")(b);
         },
         20.0},
        {"vector over rate",
         [&](DicomBuilder& b) {
             rate("10")(b);
             vector("0\\25")(b);
         },
         25.0},
    };
    // Timing never refuses an image: every case, including those that leave 0, must still read.
    for (const Case& c : cases) {
        const ParseResult result = parseWith(c.add);
        EXPECT_TRUE(result.imageOK) << c.name;
        EXPECT_DOUBLE_EQ(result.data.frameTimeMs, c.frameTimeMs) << c.name;
    }
}

// What places a slice in its series: lists of decimals taken whole or not at all, and only the
// top level of the data set, although the parse walks items of undefined-length sequences.
TEST(DicomElements, SeriesPlacementFromTheTopLevelOnly) {
    // The nested item carries a conflicting value for every placement field. If any leaked out of
    // the item, the expectations below would see 9.9.9, a 7, the other orientation, a 9 or NESTED.
    const auto nestedItem = [](DicomBuilder& b, std::uint16_t sequence) {
        b.header(sequence, 0x0010, "SQ", 0xFFFFFFFF).itemStart();
        b.text(0x0020, 0x000E, "UI", "9.9.9").text(0x0020, 0x0032, "DS", "7\\7\\7");
        b.text(0x0020, 0x0037, "DS", "0\\1\\0\\0\\0\\1").text(0x0018, 0x0086, "IS", "9");
        b.text(0x0008, 0x103E, "LO", "NESTED").text(0x0020, 0x0100, "IS", "9");
        b.itemEnd().sequenceEnd();
    };
    const ParseResult result = parseWith([&](DicomBuilder& b) {
        nestedItem(b, 0x0008); // a referenced series before the top-level values
        // Echo Numbers 2 and 3 keeps only its first value. The odd-length description keeps a
        // trailing space, as AX T1 with a space shows.
        b.text(0x0008, 0x103E, "LO", "AX T1").text(0x0018, 0x0086, "IS", "2\\3");
        // The UID is given as 11 bytes ending in a NUL, which the record drops.
        b.text(0x0020, 0x000E, "UI", std::string("1.2.840.99\0", 11));
        // Blanks and signs are accepted in each of the three decimals: -12.5, +3e1 = 30, and
        // 0.125.
        b.text(0x0020, 0x0032, "DS", " -12.5\\+3e1\\0.125");
        b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0").text(0x0020, 0x0100, "IS", "4");
        nestedItem(b, 0x5200); // per-frame functional groups after them
    });
    ASSERT_TRUE(result.headerOK && result.imageOK);
    const DICOMdata& d = result.data;
    EXPECT_EQ(d.seriesInstanceUID, "1.2.840.99");
    EXPECT_EQ(d.seriesDescription, "AX T1 ");
    ASSERT_TRUE(d.imagePositionPatient);
    EXPECT_EQ(*d.imagePositionPatient, (std::array<double, 3>{-12.5, 30.0, 0.125}));
    EXPECT_EQ(*d.imageOrientationPatient, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(d.echoNumbers, 2) << "the first of several values";
    EXPECT_EQ(d.temporalPositionIdentifier, 4);

    // Each damaged pair must leave both arrays unset, with the image still read and nothing said.
    // In the last case the orientation has six fields, the sixth of them empty.
    struct Case {
        const char* name;
        const char* position;
        const char* orientation;
    };
    for (const Case& c : std::vector<Case>{{"NaN and infinity", "nan\\0\\0", "1\\0\\0\\0\\inf\\0"},
                                           {"too few values", "1\\2", "1\\0\\0\\0\\1"},
                                           {"too many values", "1\\2\\3\\4", "1\\0\\0\\0\\1\\0\\0"},
                                           {"not numbers", "1\\x\\3", "1\\0\\0\\0\\1\\"}}) {
        const ParseResult damaged = parseWith([&](DicomBuilder& b) {
            b.text(0x0020, 0x0032, "DS", c.position).text(0x0020, 0x0037, "DS", c.orientation);
        });
        EXPECT_TRUE(damaged.headerOK && damaged.imageOK) << c.name;
        EXPECT_FALSE(damaged.data.imagePositionPatient) << c.name;
        EXPECT_FALSE(damaged.data.imageOrientationPatient) << c.name;
        EXPECT_TRUE(damaged.messages.empty()) << c.name;
    }
}

// Every centre, width and explanation is kept in order, with blanks trimmed around each. The
// explanation list keeps its empty last entry, while windowCenter and windowWidth still come from
// the first pair. No Pixel Spacing is written, so pixelSpacingMissing is set.
TEST(DicomElements, EveryRecommendedWindowIsKeptWithItsExplanation) {
    const ParseResult read = parseWith([](DicomBuilder& b) {
        b.text(0x0028, 0x1050, "DS", "40\\-600 \\ 300.5")
            .text(0x0028, 0x1051, "DS", "400\\1500\\2000");
        b.text(0x0028, 0x1055, "LO", "SOFT TISSUE\\ LUNG \\");
    });
    EXPECT_EQ(read.data.windowCenters, (std::vector<double>{40, -600, 300.5}));
    EXPECT_EQ(read.data.windowWidths, (std::vector<double>{400, 1500, 2000}));
    EXPECT_EQ(read.data.windowExplanations, (std::vector<std::string>{"SOFT TISSUE", "LUNG", ""}));
    EXPECT_EQ(read.data.windowCenter, 40);
    EXPECT_EQ(read.data.windowWidth, 400);
    EXPECT_TRUE(read.data.pixelSpacingMissing);

    // A value that does not read ends the list; Pixel Spacing given is millimetres.
    const ParseResult damaged = parseWith([](DicomBuilder& b) {
        // The unreadable x ends the centre list at 40, and the 50 after it is dropped.
        b.text(0x0028, 0x1050, "DS", "40\\x\\50").text(0x0028, 0x0030, "DS", "0.5\\0.5");
    });
    EXPECT_EQ(damaged.data.windowCenters, (std::vector<double>{40}));
    EXPECT_FALSE(damaged.data.pixelSpacingMissing);
}

// The Modality LUT Sequence's first item becomes the table in place of the rescale; a table
// whose descriptor and data disagree refuses the image, as pydicom refuses to apply it.
TEST(DicomElements, ModalityLutTablesAndTheirDamage) {
    // The fields are the Pixel Representation written and the LUT Descriptor as count, first
    // mapped value and bits per entry. Then come the LUT Data bytes if any, the entries expected
    // and the message expected.
    struct Case {
        const char* name;
        std::uint16_t pixelRepresentation;
        std::vector<std::uint16_t> descriptor; // none when empty
        std::optional<std::vector<std::uint8_t>> data;
        std::vector<std::uint16_t> entries; // none expected when empty
        std::int32_t firstMapped;
        std::string message;
    };
    // words lays out each 16-bit value little-endian, low byte first.
    const auto words = [](std::vector<std::uint16_t> values) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint16_t v : values)
            bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        return bytes;
    };
    // A descriptor count of 0 stands for 65536 entries, so every 16-bit value becomes an entry.
    std::vector<std::uint16_t> everyValue(65536);
    std::iota(everyValue.begin(), everyValue.end(), std::uint16_t{0});
    const std::string damaged = "This file's Modality LUT is damaged: ";
    // 0xFFCE is 65486 read unsigned, and 65486 - 65536 = -50 read signed. Eight-bit entries packed
    // two to a word take the low byte first, so 0x0201 gives 1 then 2. With one word per entry,
    // only the low byte counts. Data are counted in words for 16-bit entries and in bytes for
    // 8-bit ones, so two words hold 2 or 4, and three bytes hold 1.
    const std::vector<Case> cases = {
        {"16-bit entries, 0 counting 65536", 0, {0, 0, 16}, words(everyValue), everyValue, 0, ""},
        {"first value signed for signed pixels",
         1,
         {2, 0xFFCE, 16},
         words({5, 6}),
         {5, 6},
         -50,
         ""},
        {"first value unsigned for unsigned pixels",
         0,
         {2, 0xFFCE, 16},
         words({5, 6}),
         {5, 6},
         65486,
         ""},
        {"8-bit entries packed two a word",
         0,
         {3, 0, 8},
         words({0x0201, 0x0003}),
         {1, 2, 3},
         0,
         ""},
        {"8-bit entries one a word",
         0,
         {3, 0, 8},
         words({0x0101, 0x0102, 0x0103}),
         {1, 2, 3},
         0,
         ""},
        {"more entries than the data hold",
         0,
         {4096, 0, 16},
         words({1, 2}),
         {},
         0,
         damaged + "its LUT Descriptor gives 4096 entries and its LUT Data hold 2."},
        {"8-bit entries beyond the data",
         0,
         {5, 0, 8},
         words({1, 2}),
         {},
         0,
         damaged + "its LUT Descriptor gives 5 entries and its LUT Data hold 4."},
        {"no data",
         0,
         {4, 0, 16},
         std::nullopt,
         {},
         0,
         damaged + "its LUT Descriptor gives 4 entries and its LUT Data hold 0."},
        {"data of odd length",
         0,
         {2, 0, 16},
         std::vector<std::uint8_t>{1, 0, 2},
         {},
         0,
         damaged + "its LUT Descriptor gives 2 entries and its LUT Data hold 1."},
        {"12-bit entries",
         0,
         {2, 0, 12},
         words({1, 2}),
         {},
         0,
         damaged + "its entries have 12 bits, not 8 or 16."},
        {"no descriptor",
         0,
         {},
         words({1, 2}),
         {},
         0,
         damaged + "it has no LUT Descriptor of three values."},
        {"a descriptor of two values",
         0,
         {2, 0},
         words({1, 2}),
         {},
         0,
         damaged + "it has no LUT Descriptor of three values."},
    };
    // Each case writes a rescale of -1024 and 2 that a good table must replace. It then writes an
    // undefined-length sequence holding one item with whatever descriptor and data the case gives.
    for (const Case& c : cases) {
        const ParseResult result = parseWith([&](DicomBuilder& b) {
            b.uint16(0x0028, 0x0103, c.pixelRepresentation);
            b.text(0x0028, 0x1052, "DS", "-1024").text(0x0028, 0x1053, "DS", "2");
            b.header(0x0028, 0x3000, "SQ", 0xFFFFFFFF).itemStart();
            if (!c.descriptor.empty()) b.uint16s(0x0028, 0x3002, "US", c.descriptor);
            if (c.data) b.element(0x0028, 0x3006, "OW", *c.data);
            b.itemEnd().sequenceEnd();
        });
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(result.headerOK);
        EXPECT_EQ(result.imageOK, c.message.empty());
        EXPECT_EQ(result.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        // A table exists exactly when entries are expected. The damaged cases leave none, so the
        // loop moves on after the message checks.
        ASSERT_EQ(result.data.modalityLut != nullptr, !c.entries.empty());
        if (c.entries.empty()) continue;
        EXPECT_EQ(result.data.modalityLut->entries, c.entries);
        EXPECT_EQ(result.data.modalityLut->firstMapped, c.firstMapped);
        EXPECT_EQ(result.data.slope, 1.0f) << "the table replaces the rescale";
        EXPECT_EQ(result.data.intercept, 0.0f);
    }

    // No item, or a colour image: the rescale holds and nothing is said.
    for (const bool colour : {false, true}) {
        // Without colour the sequence is empty. With colour, its item holds a descriptor and no
        // data, which for a grey image would be damage, yet no message comes and no table is made.
        const ParseResult result = parseWith([&](DicomBuilder& b) {
            if (colour) b.uint16(0x0028, 0x0002, 3).text(0x0028, 0x0004, "CS", "RGB");
            b.text(0x0028, 0x1053, "DS", "2").header(0x0028, 0x3000, "SQ", 0xFFFFFFFF);
            if (colour) b.itemStart().uint16s(0x0028, 0x3002, "US", {2, 0, 16}).itemEnd();
            b.sequenceEnd();
        });
        EXPECT_TRUE(result.imageOK && result.messages.empty()) << colour;
        EXPECT_FALSE(result.data.modalityLut) << colour;
        // Slope 2 survives in both cases, so the rescale is replaced only when a table is built.
        EXPECT_EQ(result.data.slope, 2.0f) << colour;
    }
}

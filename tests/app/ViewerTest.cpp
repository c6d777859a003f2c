// The toolkit-free viewer: creation defaults, the published properties, opening and its
// failures.
#include "Viewer.h"
#include "AnalyzeHeader.h"
#include "Corpus.h"
#include "DICOMdataFields.h"
#include "DicomBuilder.h"
#include "IoError.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "ScopedLocale.h"
#include "SeriesThumbnail.h"
#include "TemporaryFolder.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

// A 16-bit image of width × height × frames, samples little-endian, frame after frame.
std::vector<std::uint8_t> greyImage(std::int32_t width, std::int32_t height, std::int32_t frames,
                                    const std::vector<std::uint16_t>& samples,
                                    void (*extra)(DicomBuilder&) = nullptr) {
    DicomBuilder builder;
    // Explicit VR little endian is the transfer syntax, so the 16-bit samples that pixels16
    // appends are read low byte first.
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    // Group 0009 is odd, so this element is private and ignored as image data; its 100 zero bytes
    // only add to the file's length.
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0); // files under 301 bytes are no image
    // The frame count is written as decimal text, so a value of 3 becomes "3".
    builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    // Height goes into rows (0028,0010) and width into columns (0028,0011). Each is cast to 16
    // bits, so the sizes used here must stay below 65536.
    builder.uint16(0x0028, 0x0010, static_cast<std::uint16_t>(height));
    builder.uint16(0x0028, 0x0011, static_cast<std::uint16_t>(width));
    // Bits allocated and bits stored are both 16, so every sample takes two bytes with no unused
    // high bits.
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    // The hook adds its elements after the image attributes and before the pixel data. That lets a
    // caller add a photometric interpretation, a palette or series tags.
    if (extra) extra(builder);
    // The samples are appended last as the pixel data, frame after frame. A 2 × 2 × 3 image
    // therefore ends with 24 bytes of pixels.
    return pixels16(builder, samples).bytes();
}

// Each test gets a fresh temporary folder, a window that records what it is sent, and a viewer
// drawing into that window. The viewer is declared after screen and bitmapsRead, so both exist
// before the viewer's constructor can use them.
class ViewerTest : public ::testing::Test {
  protected:
    // Returns the full path of the written file, which the viewer's open calls take.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return folder.write(name, bytes);
    }
    // Frame 1 holds 1..4, frame 2 holds 10..40 and frame 3 holds 100..400. Each slice therefore
    // has its own brightness range to check after a step.
    std::string threeFrames() {
        return write("three.dcm",
                     greyImage(2, 2, 3, {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}));
    }

    TemporaryFolder folder;
    RecordingWindow screen;
    int bitmapsRead = 0;
    // The bitmap reader ignores the path, counts its calls and always returns a 3 × 2 picture of
    // zeros. A .BMP open can then be recognised by that width.
    Viewer viewer{screen, [this](const std::string&) {
                      ++bitmapsRead;
                      return std::optional<Picture>(Picture{3, 2, std::vector<std::uint32_t>(6)});
                  }};
    ScopedMessageRecorder messages;
};

} // namespace

TEST_F(ViewerTest, CreationDefaults) {
    EXPECT_EQ(viewer.DCMzoomPct(), 100);
    EXPECT_EQ(viewer.DCMcolorScheme(), 1);
    EXPECT_TRUE(viewer.DCMsmoothOn());
    EXPECT_TRUE(viewer.DCMoverlayOn());
    EXPECT_EQ(viewer.DCMoverlayColor(), 0);
    EXPECT_TRUE(viewer.DCMYBRflag());
    EXPECT_TRUE(viewer.DCMuseRecommendedContrast());
    EXPECT_FALSE(viewer.DCMbestFitZoom());
    EXPECT_EQ(viewer.DCMslice(), 0);
    EXPECT_EQ(viewer.DCMimageSlices(), 1);
    EXPECT_EQ(viewer.DCMlineMM(), 0.0);
    // A tool number of 5 reads back as 1.
    viewer.setDCMtool(5);
    EXPECT_EQ(viewer.DCMtool(), 1);
    // Nothing is marked as shown until a file opens.
    EXPECT_FALSE(viewer.state().imageOK);
}

TEST_F(ViewerTest, OpensAMultiFrameFileAndStepsItsSlices) {
    viewer.setDCMfilename(threeFrames());
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(viewer.state().imageOK);
    EXPECT_FALSE(viewer.state().openingFile);
    // The window's frame counter shows slice 1 of 3 after the open.
    EXPECT_EQ(screen.frameNumber, 1);
    EXPECT_EQ(screen.frameCount, 3);
    EXPECT_EQ(viewer.DCMslice(), 1);
    EXPECT_EQ(viewer.DCMimageWid(), 2);
    EXPECT_EQ(viewer.DCMimageSlices(), 3);
    // Slice 1 holds 1..4, so its range is 1 to 4 and the automatic window width is 4 − 1 = 3.
    EXPECT_EQ(viewer.DCMsliceMinBright(), 1);
    EXPECT_EQ(viewer.DCMsliceMaxBright(), 4);
    EXPECT_EQ(viewer.DCMwinWidth(), 3);

    // Stepping to slice 3 loads that frame's own samples into pixels16, here 100..400.
    viewer.setDCMslice(3);
    EXPECT_EQ(viewer.state().pixels16, (std::vector<std::int16_t>{100, 200, 300, 400}));
    EXPECT_EQ(viewer.DCMwinWidth(), 3) << "stepping keeps the window";
    // A slice above the frame count leaves the slice unchanged, while slice 0 reads back as 1.
    viewer.setDCMslice(4);
    EXPECT_EQ(viewer.DCMslice(), 3) << "beyond the frame count: ignored";
    viewer.setDCMslice(0);
    EXPECT_EQ(viewer.DCMslice(), 1);
}

TEST_F(ViewerTest, PropertyWritesStoreRedrawOrReload) {
    viewer.openImage(threeFrames());
    // Counts how many pictures the window received during one property write, so each setter can
    // be checked for a single redraw.
    const auto redraws = [&](auto write) {
        const int before = screen.picturesShown;
        write();
        return screen.picturesShown - before;
    };
    EXPECT_EQ(redraws([&] { viewer.setDCMwinCenter(2.0); }), 1);
    EXPECT_EQ(viewer.DCMwinCenter(), 2.0);
    // A width of 10 around the centre of 2 gives a top of 2 + 10 / 2 = 7.
    EXPECT_EQ(redraws([&] { viewer.setDCMwinWidth(10.0); }), 1);
    EXPECT_EQ(viewer.state().windowHigh, 7);
    // At 200 % the 2-pixel-wide image is drawn 4 pixels wide.
    EXPECT_EQ(redraws([&] { viewer.setDCMzoomPct(200); }), 1);
    EXPECT_EQ(screen.picture.width, 4);
    // With smoothing off, the picture goes out at its native 2 pixels while the control is still
    // sized 4 for 200 %.
    EXPECT_EQ(redraws([&] { viewer.setDCMsmoothOn(false); }), 1);
    EXPECT_EQ(screen.picture.width, 2);
    EXPECT_EQ(screen.controlSize.width, 4);
    // Best fit chooses the zoom from the recording window's size; for this 2 × 2 image it comes to
    // 500 %.
    EXPECT_EQ(redraws([&] { viewer.setDCMbestFitZoom(true); }), 1);
    EXPECT_EQ(viewer.DCMzoomPct(), 500);
    // Scheme −1 puts 255 at index 0 of the red table, the same scheme MONOCHROME1 files get
    // further down.
    EXPECT_EQ(redraws([&] { viewer.setDCMcolorScheme(-1); }), 1);
    EXPECT_EQ(viewer.state().colourTable.red[0], 255);
    EXPECT_EQ(viewer.DCMwinWidth(), 10.0) << "a new scheme keeps the window";
    // Turning the recommended contrast off restores the automatic window computed from slice 1,
    // which is 4 − 1 = 3.
    EXPECT_EQ(redraws([&] { viewer.setDCMuseRecommendedContrast(false); }), 1);
    EXPECT_EQ(viewer.DCMwinWidth(), 3.0) << "back to the automatic window";

    // The following setters only store their values. The counted write below checks that, with the
    // overlay off, a new overlay colour draws nothing.
    viewer.setDCMmmWid(0.7);
    EXPECT_EQ(viewer.DCMmmWid(), 0.7);
    viewer.setDCMYBRflag(false);
    EXPECT_FALSE(viewer.DCMYBRflag());
    viewer.setDCMoverlayOn(false);
    viewer.setDCMoverlayColor(0x00FFFF);
    viewer.setDCMloadMultipleFiles(true);
    viewer.setDCMerrorRead(true);
    EXPECT_EQ(redraws([&] { viewer.setDCMoverlayColor(0x0000FF); }), 0);
    EXPECT_FALSE(viewer.DCMoverlayOn());
    EXPECT_EQ(viewer.DCMoverlayColor(), 0x0000FF);
    EXPECT_TRUE(viewer.DCMloadMultipleFiles());
    EXPECT_TRUE(viewer.DCMerrorRead());
    // No line has been measured, so the length stays 0.
    EXPECT_EQ(viewer.DCMlineMM(), 0.0);
}

TEST_F(ViewerTest, FailuresAreReportedUnlessAQuietOneWasAskedFor) {
    // This path names a file that was never written, so the open reports it as not found.
    const std::string missing = (folder.path() / "missing.dcm").string();
    viewer.openImage(missing);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Unable to find the file: " + missing});
    // The requested name is kept even though the open failed.
    EXPECT_EQ(viewer.DCMfilename(), missing);

    // 400 bytes of 'x' exceed the 301-byte minimum but match no format, so the open ends in the
    // generic read error.
    const std::string text = write("notes.dcm", std::vector<std::uint8_t>(400, 'x'));
    viewer.openImage(text);
    EXPECT_EQ(messages.messages().back(), "Error reading image.");
    EXPECT_FALSE(viewer.state().imageOK);
    // The opening flag stays set after a failed open.
    EXPECT_TRUE(viewer.state().openingFile);

    // Setting the error flag before an open asks for a quiet failure: no message is added, and the
    // flag reads back false afterwards.
    viewer.setDCMerrorRead(true);
    viewer.openImage(text);
    EXPECT_EQ(messages.messages().size(), 2u);
    EXPECT_FALSE(viewer.DCMerrorRead()) << "false tells the caller the open failed";

    // A missing file is reported even when a quiet failure was requested.
    viewer.setDCMerrorRead(true);
    viewer.openImage(missing);
    EXPECT_EQ(messages.messages().size(), 3u) << "a missing file is always reported";

    viewer.setDCMerrorRead(true);
    viewer.openImage(threeFrames());
    EXPECT_TRUE(viewer.DCMerrorRead()) << "true after a successful open";
    // The successful open left the error flag true, so the failed open that follows is quiet.
    // After it, stepping to slice 2 loads nothing and the slice reads 1.
    const std::size_t before = messages.messages().size();
    viewer.openImage(text);
    viewer.setDCMslice(2);
    EXPECT_EQ(viewer.DCMslice(), 1) << "no slice loads after a failed open";
    EXPECT_EQ(messages.messages().size(), before);
}

// 0x55 read lowest bit first gives 1,0,1,0,1,0,1,0 and bit 8, the low bit of 0xCD, is 1, so frame
// 1 is 255,0,255,… The second frame takes bits 1..7 of 0xCD (0,1,1,0,0,1,1) and then two zero bits
// from the next byte.
TEST_F(ViewerTest, OneBitFramesFollowEachOtherBitByBitAndShowAs0Or255) {
    // Two 3 x 3 frames in 18 bits: the second starts at bit 9, inside the second byte. The first
    // pixel of a byte is its lowest bit.
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    // The padding is larger here because the pixel data adds only four bytes, and the file must
    // still pass the size minimum.
    builder.header(0x0009, 0x1001, "OB", 300).fill(300, 0); // files under 301 bytes are no image
    builder.text(0x0028, 0x0008, "IS", "2");
    builder.uint16(0x0028, 0x0010, 3).uint16(0x0028, 0x0011, 3);
    // One bit allocated and one stored per pixel, so the frames are packed with no padding between
    // them.
    builder.uint16(0x0028, 0x0100, 1).uint16(0x0028, 0x0101, 1);
    // The last two bytes are zero bits beyond both frames.
    const std::vector<std::uint8_t> bits = {0x55, 0xCD, 0x00, 0x00};
    viewer.openImage(write("mask.dcm", builder.element(0x7FE0, 0x0010, "OB", bits).bytes()));
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(viewer.state().pixels8,
              (std::vector<std::uint8_t>{255, 0, 255, 0, 255, 0, 255, 0, 255}));
    // Stepping to frame 2 unpacks from bit 9, in the middle of the second byte.
    viewer.setDCMslice(2);
    EXPECT_EQ(viewer.state().pixels8,
              (std::vector<std::uint8_t>{0, 255, 255, 0, 0, 255, 255, 0, 0}));
}

TEST_F(ViewerTest, AnalyzePairsAreOpenedThroughTheirHeader) {
    // The header describes a 2 × 1 × 1 image of 8-bit voxels, so the two data bytes 7 and 9 fill
    // it.
    std::vector<std::uint8_t> header = analyzeHeader(2, 1, 1, 8);
    write("brain.hdr", header);
    const std::string data = write("brain.img", {7, 9});
    // Opening the .img half finds brain.hdr beside it, and the data file's name is what gets
    // reported.
    viewer.openImage(data);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(viewer.DCMfilename(), data);
    EXPECT_EQ(viewer.state().pixels8, (std::vector<std::uint8_t>{7, 9}));

    // Resizing the header to 352 bytes stops it being taken as a header for the pair, so the .img
    // is read as an ordinary file and fails.
    header.resize(352);
    write("brain.hdr", header);
    viewer.openImage(data);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Error reading image."})
        << "a 352-byte header leaves brain.img to the universal reader";
}

// Pairs written on systems that ignore letter case come in any case; whichever half is chosen,
// the other is found as it is named.
TEST_F(ViewerTest, AnalyzePairsAreFoundWhateverTheCaseOfTheirNames) {
    // Gives each half's name as written on disk, and says which half is opened.
    struct Case {
        std::string header;
        std::string data;
        bool chooseHeader;
    };
    for (const Case& c :
         {Case{"BRAIN.HDR", "BRAIN.IMG", true}, Case{"BRAIN.HDR", "BRAIN.IMG", false},
          Case{"Scan.Hdr", "scan.img", true}, Case{"SCAN.HDR", "scan.img", false},
          Case{"scan.hdr", "SCAN.Img", false}}) {
        // Each case writes into its own folder, so no pair from an earlier case can be matched.
        const TemporaryFolder pair;
        SCOPED_TRACE(c.header + (c.chooseHeader ? " chosen beside " : " beside chosen ") + c.data);
        const std::string header = pair.write(c.header, analyzeHeader(2, 1, 1, 8));
        const std::string data = pair.write(c.data, std::vector<std::uint8_t>{7, 9});
        viewer.openImage(c.chooseHeader ? header : data);
        EXPECT_TRUE(messages.messages().empty());
        EXPECT_TRUE(viewer.state().imageOK);
        // Whichever half is opened, the reported name is the data file's name exactly as it is
        // cased on disk.
        EXPECT_EQ(viewer.DCMfilename(), data);
        EXPECT_EQ(viewer.state().pixels8, (std::vector<std::uint8_t>{7, 9}));
    }
}

// The window sets the C library's locale from the environment; header keys, the router's letter
// scan and data file names must read alike whatever it is.
TEST_F(ViewerTest, TextHeadersReadAlikeInTheTurkishLocale) {
    // Holds 4 × 2 × 8 = 64 voxels of two bytes each, matching the matrix and slice counts in the
    // header below.
    write("data.raw", std::vector<std::uint8_t>(4 * 2 * 8 * 2));
    const std::string header =
        folder.write("lower.hv", bytesOf("!interfile :=\n"
                                         "!name of data file := data.raw\n"
                                         "!matrix size [1] := 4\n"
                                         "!matrix size [2] := 2\n"
                                         "!number of slices := 8\n"
                                         "imagedata byte order := littleendian\n"
                                         "!end of interfile :=\n"));
    // Packs the described fields, the slice count and the data file name into one tuple, so a
    // whole open can be compared across locales.
    const auto opened = [&] {
        viewer.openImage(header);
        EXPECT_TRUE(messages.messages().empty());
        EXPECT_TRUE(viewer.state().imageOK);
        return std::make_tuple(describeFields(viewer.state().DICOMdata), viewer.DCMimageSlices(),
                               viewer.DCMfilename());
    };
    // The first reading is taken in whatever locale is current before the Turkish one is set.
    const auto inCLocale = opened();
    EXPECT_EQ(std::get<1>(inCLocale), 8);
    EXPECT_EQ(std::get<2>(inCLocale), (folder.path() / "data.raw").string());

    const ScopedLocale turkish(turkishLocale);
    // The check is skipped when the locale cannot be set, rather than failing.
    if (!turkish.active())
        GTEST_SKIP() << "the locale " << turkishLocale << " is not installed (locale-gen it)";
    EXPECT_EQ(opened(), inCLocale);
}

TEST_F(ViewerTest, TheFrameTableIsTakenOverUpTo5120Entries) {
    // 5120 frames is the largest table taken; one more is refused.
    for (const std::int32_t frames : {5120, 5121}) {
        DicomBuilder builder;
        // This transfer syntax stores the pixel data encapsulated, so each frame is a separate
        // item and the viewer must build a table of frame offsets.
        builder.preamble().transferSyntax("1.2.840.10008.1.2.5");
        builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
        builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 16);
        // An undefined length of 0xFFFFFFFF opens the item sequence; its first item is empty,
        // leaving no offset table.
        builder.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0);
        // One item per frame, so the viewer's frame table gets exactly as many entries as there
        // are frames.
        for (std::int32_t frame = 0; frame < frames; ++frame) builder.item(1026, 0);
        builder.sequenceEnd();
        // A fresh recorder for each round keeps the messages of the two frame counts apart.
        ScopedMessageRecorder recorder;
        viewer.openImage(write("frames.dcm", builder.bytes()));
        if (frames == 5120) {
            EXPECT_TRUE(recorder.messages().empty());
            EXPECT_EQ(viewer.state().sliceTableCount(), 5120);
            EXPECT_TRUE(viewer.state().imageOK);
        } else {
            EXPECT_EQ(recorder.messages(),
                      (std::vector<std::string>{"This ECAT file has too many slices (5121).",
                                                "Error reading image."}));
            // A refused table leaves the state with no slice entries.
            EXPECT_EQ(viewer.state().sliceTableCount(), 0);
        }
        // The shared frame table is empty after either open, so it holds nothing of the last file.
        EXPECT_EQ(frameTable.frameOffsetCount(), 0u) << "emptied after the take-over";
    }
}

TEST_F(ViewerTest, ColourImagesStartWithTheirBytesAsTheyAre) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    // Three samples per pixel, interpreted as RGB.
    builder.uint16(0x0028, 0x0002, 3).text(0x0028, 0x0004, "CS", "RGB");
    // One row of two 8-bit pixels.
    builder.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 8);
    // Pixel 0 is the bytes 1,2,3 and pixel 1 the bytes 4,5,6, stored interleaved.
    builder.header(0x7FE0, 0x0010, "OB", 6).raw(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    viewer.openImage(write("rgb.dcm", builder.bytes()));
    // A colour image gets a fixed window of centre 127 and width 255 and a range of 0..255,
    // whatever bytes it holds.
    EXPECT_EQ(viewer.DCMrecWinCenter(), 127);
    EXPECT_EQ(viewer.DCMrecWinWidth(), 255);
    EXPECT_EQ(viewer.DCMsliceMinBright(), 0);
    EXPECT_EQ(viewer.DCMsliceMaxBright(), 255);
    // The second pixel shows its own bytes 4,5,6 unchanged by any window.
    EXPECT_EQ(screen.pixel(1, 0), packColour(4, 5, 6));
}

TEST_F(ViewerTest, InvertedGreyAndPalettesDecideTheScheme) {
    // The scheme is set to 2 first so that a change made by the open is visible.
    viewer.setDCMcolorScheme(2);
    viewer.openImage(write("inverted.dcm", greyImage(2, 1, 1, {1, 2}, [](DicomBuilder& b) {
                               // MONOCHROME1 switches the scheme to −1 on open.
                               b.text(0x0028, 0x0004, "CS", "MONOCHROME1");
                           })));
    EXPECT_EQ(viewer.DCMcolorScheme(), -1);
    viewer.setDCMcolorScheme(2);
    viewer.openImage(write("palette.dcm", greyImage(2, 1, 1, {1, 2}, [](DicomBuilder& b) {
                               // A red palette in the file leaves the chosen scheme alone.
                               b.uint16s(0x0028, 0x1201, "OW", {0xFF00, 0x0000});
                           })));
    EXPECT_EQ(viewer.DCMcolorScheme(), 2) << "a file palette keeps the scheme";
}

TEST_F(ViewerTest, TextsOfOneFileDoNotOutliveIt) {
    viewer.openImage(
        write("a.dcm", greyImage(2, 1, 1, {1, 2}, [](DicomBuilder& b) {
                  // Adds a modality of CT and a patient age, neither of which the second file has.
                  b.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x1010, "AS", "045Y");
              })));
    EXPECT_EQ(viewer.state().DICOMdata.modality, "CT");
    // Opening a file that lacks these fields clears them rather than keeping the earlier values.
    viewer.openImage(write("b.dcm", greyImage(2, 1, 1, {1, 2})));
    EXPECT_EQ(viewer.state().DICOMdata.modality, "");
    EXPECT_EQ(viewer.state().DICOMdata.patientAge, "");
}

TEST_F(ViewerTest, RescaleOfWholeNumbersIsIntegerScaling) {
    struct Case {
        const char* slope;
        const char* intercept;
        bool integer;
        double shownSlope;
    };
    for (const Case& c :
         {Case{"1", "-1024", true, 1}, Case{"2.5", "0", false, 2.5}, Case{"2", "0.5", false, 2}}) {
        // Each case opens the file again and then overwrites the read slope and intercept
        // directly.
        viewer.openImage(write("scaled.dcm", greyImage(2, 1, 1, {1, 2}, nullptr)));
        viewer.state().DICOMdata.slope = std::stof(c.slope);
        viewer.state().DICOMdata.intercept = std::stof(c.intercept);
        // The integer-scaling flag is only recomputed by this call, so it must follow the two
        // assignments.
        checkIntScaling(viewer.state());
        EXPECT_EQ(viewer.state().intScaling, c.integer) << c.slope << ' ' << c.intercept;
        // The reported slope is the one stored, so 2 is shown even though the intercept makes the
        // scaling non-integer.
        EXPECT_EQ(viewer.DCMslope(), c.shownSlope);
    }
}

TEST_F(ViewerTest, PlainPicturesAreShownAsTheyAre) {
    const auto jpeg = readWholeFile(std::string(DIB_TEST_DATA) + "/tiny.jpg");
    // The .JPG and .jpg extensions both take the plain-picture path.
    for (const char* name : {"tiny.JPG", "tiny.jpg"}) {
        viewer.openImage(write(name, jpeg));
        EXPECT_TRUE(viewer.state().imageOK) << name;
        // A plain picture has no frame buffer, so the opening flag stays set and there are no
        // slices to step.
        EXPECT_TRUE(viewer.state().openingFile) << "no frame buffer, no slices";
        EXPECT_EQ(screen.picture.width, 8);
        EXPECT_EQ(screen.picture.height, 4);
        EXPECT_EQ(viewer.DCMimageWid(), 8);
        EXPECT_EQ(screen.pixel(7, 3), packColour(233, 182, 155)) << "as Pillow decodes it";
    }
    // At 50 % the control for the 8-pixel picture is sized 4 wide.
    viewer.setDCMzoomPct(50);
    EXPECT_EQ(screen.controlSize.width, 4);

    // A .BMP goes to the bitmap reader given to the viewer. Its single call returns the 3 × 2
    // picture of zeros.
    viewer.openImage(write("tiny.BMP", {1, 2, 3}));
    EXPECT_EQ(bitmapsRead, 1);
    EXPECT_EQ(screen.picture.width, 3);

    // The same bytes named .jpeg go to the universal reader instead, which reports the read error.
    viewer.openImage(write("tiny.jpeg", jpeg));
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Error reading image."})
        << ".jpeg is no plain picture: the universal reader refuses it";
}

TEST_F(ViewerTest, AFailedOpenLeavesNothingOfThePreviousFileOnScreen) {
    // Three 2 × 2 frames take 24 bytes of pixels. Cutting 20 leaves only 4, half of slice 1.
    std::vector<std::uint8_t> cut = greyImage(2, 2, 3, std::vector<std::uint16_t>(12, 7));
    cut.erase(cut.end() - 20, cut.end()); // slice 1 lies partly past the end
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"notes.dcm", std::vector<std::uint8_t>(400, 'x'), "Error reading image."},
        {"cut.dcm", cut, "This file does not have enough data for the image size:"},
    };
    for (const Case& c : cases) {
        // Each round first shows slice 2 of a good file, so there is something on screen for the
        // failure to clear.
        viewer.setDCMfilename(threeFrames());
        viewer.setDCMslice(2);
        ASSERT_EQ(screen.picture.width, 2);
        // Holds only the messages of the failing open that follows.
        ScopedMessageRecorder recorder;
        // The open is expected to clear the picture, the control size, the frame counter and the
        // sliders, both in the window and in the viewer's own settings.
        viewer.setDCMfilename(write(c.name, c.bytes));
        ASSERT_EQ(recorder.messages().size(), 1u) << c.name;
        EXPECT_TRUE(recorder.messages()[0].starts_with(c.message)) << recorder.messages()[0];
        EXPECT_FALSE(viewer.state().imageOK) << c.name;
        EXPECT_TRUE(screen.picture.pixels.empty()) << c.name;
        EXPECT_EQ(screen.controlSize.width, 0) << c.name;
        EXPECT_EQ(screen.frameNumber, 0) << c.name;
        EXPECT_EQ(screen.frameCount, 0) << c.name;
        EXPECT_EQ(screen.sliders.windowMaximum, 0) << c.name;
        EXPECT_EQ(viewer.sliderSettings().centreMaximum, 0) << c.name;
        // Zooming after the failure draws nothing. Zoom is set back to 100 % for the next round.
        viewer.setDCMzoomPct(300);
        EXPECT_TRUE(screen.picture.pixels.empty()) << "zoom has nothing to stretch: " << c.name;
        viewer.setDCMzoomPct(100);
    }
}

TEST_F(ViewerTest, AFileChosenInTheDialogReportsItsFailureEvenAfterAQuietStep) {
    // Quiet failure is requested, yet a file chosen in the dialog still reports its failure.
    viewer.setDCMerrorRead(true); // as a successful folder step leaves it
    viewer.openChosenFile(write("notes.dcm", std::vector<std::uint8_t>(400, 'x')));
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Error reading image."});
}

TEST_F(ViewerTest, AFolderStepThatFindsNothingShowsAgainTheFileItLeft) {
    const std::string first = threeFrames(); // three.dcm
    // Both notes files come after three.dcm in name order and neither opens, so the step forward
    // finds no image.
    write("x-notes.txt", std::vector<std::uint8_t>(400, 'x'));
    write("y-notes.txt", std::vector<std::uint8_t>(400, 'y'));
    viewer.openChosenFile(first);
    // Slice 2 and a width of 50 are set so the return to the file can be seen keeping them.
    viewer.setDCMslice(2);
    viewer.setDCMwinWidth(50.0);
    // Once every later file fails, the file it left is shown again at its slice and window, with
    // no message.
    viewer.openNext();
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.DCMfilename(), first);
    EXPECT_EQ(viewer.state().browseFileName, first) << "the folder position stays too";
    EXPECT_EQ(viewer.DCMslice(), 2);
    EXPECT_EQ(viewer.DCMwinWidth(), 50.0);
    EXPECT_EQ(screen.frameNumber, 2);
    EXPECT_EQ(screen.frameCount, 3);
    EXPECT_EQ(screen.sliders.windowPosition, 50);
    // Slice 2 holds 10..40.
    EXPECT_EQ(viewer.state().pixels16, (std::vector<std::int16_t>{10, 20, 30, 40}));
    EXPECT_EQ(screen.picture.width, 2);

    const int pictures = screen.picturesShown;
    // Nothing sorts before three.dcm among openable files, so no picture is drawn.
    viewer.openPrevious();
    EXPECT_EQ(screen.picturesShown, pictures) << "nothing before it: nothing opened";
}

TEST_F(ViewerTest, AnAnalyzePairWhoseDataIsAPipeOrADeviceIsRefusedAtOnce) {
    const std::vector<std::uint8_t> header = analyzeHeader(2, 1, 1, 8);
    write("pipe.hdr", header);
    // A named pipe would block a read waiting for a writer, so the open must refuse it before
    // reading.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.img").c_str(), 0600), 0);
    write("zero.hdr", header);
    // /dev/zero never ends, so reading it as data would not stop.
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.img");
    for (const std::string name : {"pipe", "zero"}) {
        // Each round starts from a good open so that the clearing after the refusal can be seen.
        viewer.setDCMfilename(threeFrames());
        const std::string data = (folder.path() / (name + ".img")).string();
        // The refusal is thrown as IoError rather than reported as a message, so the loop catches
        // it.
        try {
            viewer.openImage(data);
            ADD_FAILURE() << name << " was read";
        } catch (const IoError& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to open " + data + ": not a regular file");
        }
        // Even when the open ends with the exception, the earlier image is gone from the state and
        // the screen.
        EXPECT_FALSE(viewer.state().imageOK);
        EXPECT_TRUE(screen.picture.pixels.empty()) << name;
    }
}

namespace {

// Copies the raw bytes of the values into a byte vector of the same total size.
template <class T> std::vector<std::uint8_t> littleEndianBytes(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size()); // the test hosts are little-endian
    return bytes;
}

// Starts a file of one row of two samples, 32 bits allocated, with no pixel data; each caller adds
// its own pixel element.
DicomBuilder deepImageStart() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    builder.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 2).uint16(0x0028, 0x0100, 32);
    return builder;
}

} // namespace

// Float Pixel Data shows in its own units; an RT Dose grid's unsigned 32-bit samples times
// Dose Grid Scaling show in Gy.
TEST_F(ViewerTest, DeeperDicomSamplesOpenInCalibratedUnits) {
    DicomBuilder floats = deepImageStart();
    // Float Pixel Data holding −40 and 960.
    floats.element(0x7FE0, 0x0008, "OF", littleEndianBytes(std::vector<float>{-40.0f, 960.0f}));
    viewer.openImage(write("float.dcm", floats.bytes()));
    ASSERT_TRUE(viewer.state().imageOK);
    // The range comes out in the file's own units, −40 to 960, though the code name shows the
    // values are mapped to 16 bits.
    EXPECT_EQ(viewer.state().DCMsliceMinBright, -40);
    EXPECT_EQ(viewer.state().DCMsliceMaxBright, 960);
    EXPECT_EQ(viewer.state().frameCodec, "native+float-mapped-to-16-bit");

    DicomBuilder dose = deepImageStart();
    // 32 bits stored with a pixel representation of 0, so the samples are unsigned.
    dose.uint16(0x0028, 0x0101, 32).uint16(0x0028, 0x0103, 0);
    // A Dose Grid Scaling of 0.001 turns 70000 into 70 Gy and 2000 into 2 Gy, the expected maximum
    // and minimum.
    dose.text(0x3004, 0x000E, "DS", "0.001");
    dose.element(0x7FE0, 0x0010, "OW", littleEndianBytes(std::vector<std::uint32_t>{70000, 2000}));
    viewer.openImage(write("dose.dcm", dose.bytes()));
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.state().DCMsliceMinBright, 2);
    EXPECT_EQ(viewer.state().DCMsliceMaxBright, 70);
}

// MINC doubles: voxel i holds i, so slice 1 spans 0..11 and slice 2 12..23 in calibrated units.
TEST_F(ViewerTest, ResearchVolumesOfDoublesStepThroughTheirSlices) {
    // Voxel i holds i, so each slice of 12 voxels covers the next 12 values.
    viewer.openImage(std::string(DIB_TEST_DATA) + "/research/minc/tzyx_double.mnc");
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.state().DCMsliceMinBright, 0);
    EXPECT_EQ(viewer.state().DCMsliceMaxBright, 11);
    viewer.setDCMslice(2);
    EXPECT_EQ(viewer.state().DCMsliceMinBright, 12);
    EXPECT_EQ(viewer.state().DCMsliceMaxBright, 23);
}

namespace {

// One single-frame slice of a series: 2 × 2 samples of value 100 × (k + 1) at z = 2.5 k.
std::vector<std::uint8_t> seriesSlice(int k) {
    // The lambda passed to greyImage cannot capture, so the position reaches it through this
    // static. It must be set before greyImage runs.
    static int position; // greyImage takes a plain function
    position = k;
    // Slice k holds 100 × (k + 1) in every sample: 100 for k = 0 up to 600 for k = 5.
    const auto value = static_cast<std::uint16_t>(100 * (k + 1));
    return greyImage(2, 2, 1, {value, value, value, value}, [](DicomBuilder& b) {
        // The same Series Instance UID for every slice, so all six belong to one series.
        b.text(0x0020, 0x000E, "UI", "1.2.840.99.1");
        // Rows along x and columns along y, so the normal is z and the order comes from the z
        // position.
        b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(2.5 * position));
        // Instance numbers fall as k rises. The stack still follows the position, so neither
        // instance numbers nor file names decide the order.
        b.text(0x0020, 0x0013, "IS", std::to_string(9 - position));
    });
}

} // namespace

// With series loading on, a file of a series opens as its volume: the slices of the folder's
// files in order along the normal, stepped like frames, the window kept from slice to slice.
TEST_F(ViewerTest, SeriesLoadingStacksTheFilesOfTheFilesSeries) {
    // The file names are not in position order; they sort as a7, b, c, m, q9, zz.
    const char* names[] = {"zz.dcm", "a7.dcm", "m.dcm", "b.dcm", "q9.dcm", "c.dcm"};
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) paths.push_back(write(names[k], seriesSlice(k)));
    write("notes.txt", std::vector<std::uint8_t>(400, 'x'));

    // b.dcm is k = 3.
    viewer.setDCMfilename(paths[3]);
    EXPECT_EQ(viewer.DCMimageSlices(), 1) << "series loading is off by default";

    // With series loading on, b.dcm opens as the six-slice volume at its own place, slice 4, value
    // 400.
    viewer.state().seriesLoading = true;
    viewer.setDCMfilename(paths[3]);
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.DCMslice(), 4);
    EXPECT_EQ(screen.frameNumber, 4);
    EXPECT_EQ(screen.frameCount, 6);
    EXPECT_EQ(viewer.state().pixels16.front(), 400);
    // The window set on slice 4 must stay for every slice stepped to below.
    viewer.setDCMwinWidth(1000);
    viewer.setDCMwinCenter(250);
    for (int slice = 1; slice <= 6; ++slice) {
        viewer.setDCMslice(slice);
        EXPECT_EQ(viewer.DCMslice(), slice);
        EXPECT_EQ(viewer.state().pixels16.front(), 100 * slice) << slice;
        EXPECT_EQ(viewer.DCMwinWidth(), 1000) << slice;
        EXPECT_EQ(viewer.DCMwinCenter(), 250) << slice;
    }
    // Stepping back from slice 1 stays at 1.
    viewer.firstFrame();
    viewer.previousFrame();
    EXPECT_EQ(viewer.DCMslice(), 1);
    // From the last slice, cine goes back to slice 1, value 100.
    viewer.lastFrame();
    viewer.cineStep();
    EXPECT_EQ(viewer.DCMslice(), 1) << "cine wraps round the series";
    EXPECT_EQ(viewer.state().pixels16.front(), 100);
    // A slice past the six of the series is ignored.
    viewer.setDCMslice(7);
    EXPECT_EQ(viewer.DCMslice(), 1) << "beyond the series: ignored";
    EXPECT_TRUE(messages.messages().empty());
}

// Indexed in the background, the file opened is shown alone at once; its series is taken when
// the host collects it, the file becoming its slice; a step within the folder reuses it. Another
// open drops the reading.
TEST_F(ViewerTest, ASeriesReadInTheBackgroundIsCollectedOnceRead) {
    const char* names[] = {"zz.dcm", "a7.dcm", "m.dcm", "b.dcm", "q9.dcm", "c.dcm"};
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) paths.push_back(write(names[k], seriesSlice(k)));
    viewer.state().seriesLoading = true;
    // The folder is read on another thread, so the open returns with just the file itself.
    viewer.state().indexInBackground = true;
    viewer.openAndLabel(paths[3]);
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.DCMimageSlices(), 1) << "not before the host collects it";
    EXPECT_EQ(viewer.state().pixels16.front(), 400);
    // Progress is reported while the reading is still running.
    ASSERT_TRUE(viewer.indexingProgress().has_value());
    bool collected = false;
    // Polls for up to 1000 rounds of 5 ms each, about five seconds, until the host-side collection
    // succeeds.
    for (int wait = 0; wait < 1000 && !collected; ++wait) {
        collected = viewer.collectSeries();
        if (!collected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(collected);
    // Once the series is collected the progress is gone, and the shown file becomes slice 4 of 6.
    EXPECT_FALSE(viewer.indexingProgress().has_value());
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.DCMslice(), 4);
    EXPECT_EQ(screen.frameNumber, 4);
    EXPECT_EQ(screen.frameCount, 6);
    viewer.lastFrame();
    // The last slice is k = 5, value 600.
    EXPECT_EQ(viewer.state().pixels16.front(), 600);

    // zz.dcm is k = 0, so the kept series opens at slice 1 without reading the folder.
    viewer.openAndLabel(paths[0]); // a step within the folder takes the series kept at once
    EXPECT_FALSE(viewer.indexingProgress().has_value());
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.DCMslice(), 1);
    // A file chosen in the dialog reads its folder again, so progress appears anew.
    viewer.openChosenFile(paths[0]); // chosen, its folder is read afresh
    ASSERT_TRUE(viewer.indexingProgress().has_value());
    // A file with no series UID ends the reading. There is then nothing to collect and it shows
    // alone.
    viewer.openAndLabel(write("alone.dcm", greyImage(2, 2, 1, {7, 7, 7, 7})));
    EXPECT_FALSE(viewer.indexingProgress().has_value()) << "a file of no series reads no folder";
    EXPECT_FALSE(viewer.collectSeries());
    EXPECT_EQ(viewer.DCMimageSlices(), 1);
}

// A slice of a series acquired at several echoes: 100 × its place along the normal plus 10 × its
// echo, in a file whose name tells neither.
std::vector<std::uint8_t> echoSlice(int place, int echo) {
    // Both values reach the capture-free lambda through statics, set before greyImage calls it.
    static int position, echoNumber; // greyImage takes a plain function
    position = place;
    echoNumber = echo;
    // Place 2, echo 1 gives 210; place 3, echo 2 gives 320.
    const auto value = static_cast<std::uint16_t>(100 * place + 10 * echo);
    return greyImage(2, 2, 1, {value, value, value, value}, [](DicomBuilder& b) {
        b.text(0x0020, 0x000E, "UI", "1.2.840.99.2");
        b.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(3 * position));
        // Echo numbers split the series into volumes.
        b.text(0x0018, 0x0086, "IS", std::to_string(echoNumber));
    });
}

// The echoes of a series are its volumes: stepped at the slice shown and in the window set,
// by the volume keys and by cine when it runs over volumes; the folder's other files are passed
// over whichever volume they belong to.
TEST_F(ViewerTest, TheVolumesOfASeriesAreSteppedAtTheSliceShown) {
    std::vector<std::string> paths;
    // The name number is (7 × place + 5 × echo) mod 11: im1, im6, im8, im2, im4 and im9. These are
    // distinct and not in place order.
    for (int place = 1; place <= 3; ++place)
        for (int echo = 1; echo <= 2; ++echo)
            paths.push_back(write("im" + std::to_string((place * 7 + echo * 5) % 11) + ".dcm",
                                  echoSlice(place, echo)));
    write("notes.txt", std::vector<std::uint8_t>(400, 'x'));
    viewer.state().seriesLoading = true;
    // paths[3] is place 2, echo 2: volume 2, slice 2.
    viewer.openChosenFile(paths[3]); // place 2, echo 2
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.volumeCount(), 2);
    EXPECT_EQ(viewer.volume(), 2);
    EXPECT_EQ(viewer.DCMimageSlices(), 3);
    EXPECT_EQ(viewer.DCMslice(), 2);
    viewer.setDCMwinWidth(700);
    // Volume 1 at the same slice 2 holds 200 + 10 = 210, and the window of 700 stays.
    viewer.showVolume(1);
    EXPECT_EQ(viewer.DCMslice(), 2);
    EXPECT_EQ(viewer.state().pixels16.front(), 210);
    EXPECT_EQ(viewer.DCMwinWidth(), 700);
    // The last slice of volume 1 is place 3: 310.
    viewer.lastFrame();
    EXPECT_EQ(viewer.state().pixels16.front(), 310);
    // Volume 5 is brought down to the last volume, 2, giving place 3, echo 2: 320.
    viewer.showVolume(5); // kept within the volumes
    EXPECT_EQ(viewer.volume(), 2);
    EXPECT_EQ(viewer.state().pixels16.front(), 320);

    // With cine running over volumes, one step from the last volume goes to volume 1 at the same
    // slice 3.
    viewer.state().cineOverVolumes = true;
    viewer.cineStep();
    EXPECT_EQ(viewer.volume(), 1) << "cine wraps round the volumes";
    EXPECT_EQ(viewer.DCMslice(), 3);
    EXPECT_EQ(screen.frameNumber, 3);
    EXPECT_EQ(viewer.state().pixels16.front(), 310);

    // After im2 every file but notes.txt is part of the series. notes.txt holds no image, so the
    // view returns to volume 1, slice 3.
    viewer.openNext(); // past the series' files to notes.txt, no image: back where it was
    EXPECT_EQ(viewer.volume(), 1);
    EXPECT_EQ(viewer.DCMslice(), 3);
    EXPECT_EQ(viewer.state().pixels16.front(), 310);
    EXPECT_EQ(viewer.DCMwinWidth(), 700);
}

// An enhanced multi-frame file of 3 slices × 2 time points stored shuffled (each frame's value
// 10 × its volume + its slice): its volumes in order along the normal, with series loading on;
// frames as stored without.
TEST_F(ViewerTest, TheTimePointsOfAnEnhancedFileAreItsVolumes) {
    const std::string path = std::string(DIB_TEST_DATA) + "/enhanced/four_d.dcm";
    // Without series loading the six frames are stepped as stored, as one volume.
    viewer.openAndLabel(path);
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.volumeCount(), 1);
    viewer.state().seriesLoading = true;
    // With series loading they become 2 volumes of 3 slices, each sorted along the normal.
    viewer.openAndLabel(path);
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.DCMimageSlices(), 3);
    EXPECT_EQ(screen.frameCount, 3);
    ASSERT_EQ(viewer.volumeCount(), 2);
    for (int volume = 1; volume <= 2; ++volume) {
        viewer.showVolume(volume);
        for (int slice = 1; slice <= 3; ++slice) {
            viewer.setDCMslice(slice);
            // Frame values are 10 × volume + slice, so volume 2, slice 3 holds 23.
            EXPECT_EQ(viewer.state().pixels16.front(), 10 * volume + slice) << volume << slice;
        }
    }
    EXPECT_TRUE(messages.messages().empty());
}

// Next and previous file pass over the slices of the series shown: they are not further files.
TEST_F(ViewerTest, FolderStepsPassOverTheSeriesShown) {
    const char* names[] = {"zz.dcm", "a7.dcm", "m.dcm", "b.dcm", "q9.dcm", "c.dcm"};
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) paths.push_back(write(names[k], seriesSlice(k)));
    write("notes.txt", std::vector<std::uint8_t>(400, 'x'));
    viewer.state().seriesLoading = true;
    // b.dcm is k = 3.
    viewer.openChosenFile(paths[3]); // b.dcm, slice 4
    // The last slice is c.dcm, k = 5, value 600.
    viewer.lastFrame();
    viewer.setDCMwinWidth(900);
    viewer.openNext(); // c and m are slices, notes.txt no image: back where it was
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.DCMslice(), 6);
    EXPECT_EQ(viewer.state().pixels16.front(), 600);
    EXPECT_EQ(viewer.DCMwinWidth(), 900);

    // other.dcm is written after the folder was listed, so it appears only after listFolder reads
    // the folder again.
    write("other.dcm", greyImage(2, 2, 1, {7, 7, 7, 7}));
    viewer.listFolder(folder.path().string());
    // From b.dcm the step passes c and m, fails on notes.txt, and opens other.dcm, which has no
    // series tags and shows alone.
    viewer.openNext();
    EXPECT_EQ(viewer.DCMfilename(), (folder.path() / "other.dcm").string());
    EXPECT_EQ(viewer.DCMimageSlices(), 1);
    // Stepping back from other.dcm fails on notes.txt and reaches m.dcm, k = 2: slice 3, value
    // 300.
    viewer.openPrevious(); // past notes.txt to m.dcm, a slice of the series again
    EXPECT_EQ(viewer.DCMimageSlices(), 6);
    EXPECT_EQ(viewer.DCMslice(), 3);
    EXPECT_EQ(viewer.state().pixels16.front(), 300);
}

// A DICOMDIR opens its largest series (two images of a small CD whose names are in mixed case);
// without series loading it is a file without pixels, refused as such.
TEST_F(ViewerTest, ADicomdirOpensItsLargestSeries) {
    const std::string dicomdir = std::string(DIB_TEST_DATA) + "/dicomdir/DICOMDIR";
    viewer.state().seriesLoading = true;
    // The largest series of the DICOMDIR opens as two slices, while the shown name stays the
    // DICOMDIR.
    viewer.openAndLabel(dicomdir);
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.DCMimageSlices(), 2);
    EXPECT_EQ(screen.frameCount, 2);
    EXPECT_EQ(viewer.shownName(), dicomdir);
    viewer.nextFrame();
    EXPECT_EQ(viewer.DCMslice(), 2);
    EXPECT_TRUE(messages.messages().empty());

    viewer.state().seriesLoading = false;
    // Without series loading the DICOMDIR is read as a file with no pixels and fails.
    viewer.openAndLabel(dicomdir);
    EXPECT_FALSE(viewer.state().imageOK);
}

namespace {

// A 2 × 2 slice of series uid at z = position, samples as given.
std::vector<std::uint8_t> sliceOfSeries(const std::string& uid, double position,
                                        const std::vector<std::uint16_t>& samples) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    builder.text(0x0020, 0x000E, "UI", uid);
    // Only z varies between slices of one series.
    builder.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(position));
    builder.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    builder.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    // Pixel data is written last, as in greyImage.
    return pixels16(builder, samples).bytes();
}

constexpr char chestUID[] = "1.2.840.99.10";
constexpr char headUID[] = "1.2.840.99.20";

} // namespace

// The viewer keeps the index of the folder it read for the file opened, and opens any of its
// series from there: from slice 1 of the series' first volume, without reading the folder again.
TEST_F(ViewerTest, OpensAnotherSeriesOfTheFolderFromItsIndex) {
    // k = 0, 1, 2 writes c2, c1, c0 at z 0, 5, 10 with values 100, 200, 300. c2.dcm therefore
    // holds the lowest slice.
    for (int k = 0; k < 3; ++k) {
        const auto value = static_cast<std::uint16_t>(100 * (k + 1));
        write("c" + std::to_string(2 - k) + ".dcm",
              sliceOfSeries(chestUID, 5.0 * k, {value, value, value, value}));
    }
    // The head series has a1 at z 9 and a2 at z 1. a1 is slice 2 of 2.
    const std::string headTop = write("a1.dcm", sliceOfSeries(headUID, 9, {8, 8, 8, 8}));
    write("a2.dcm", sliceOfSeries(headUID, 1, {7, 7, 7, 7}));
    write("notes.txt", std::vector<std::uint8_t>(400, 'x'));

    // Series loading is off, so no index is kept.
    viewer.openChosenFile(headTop);
    EXPECT_EQ(viewer.seriesIndex(), nullptr) << "series loading is off";
    viewer.state().seriesLoading = true;
    viewer.openChosenFile(headTop);
    const std::shared_ptr<const SeriesIndex> index = viewer.seriesIndex();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->series.size(), 2u);
    // The chest has three files and the head two, so the chest is listed first.
    EXPECT_EQ(index->series[0].uid, chestUID) << "the largest first";
    EXPECT_EQ(viewer.shownSeries(), 1u);
    EXPECT_EQ(viewer.DCMslice(), 2);

    // Opening series 0 starts at its lowest slice, c2.dcm, value 100, and reuses the same index.
    viewer.openSeries(0);
    ASSERT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.seriesIndex(), index) << "the folder is not read again";
    EXPECT_EQ(viewer.shownSeries(), 0u);
    EXPECT_EQ(viewer.DCMimageSlices(), 3);
    EXPECT_EQ(viewer.DCMslice(), 1);
    EXPECT_EQ(viewer.state().pixels16.front(), 100);
    EXPECT_EQ(screen.frameNumber, 1);
    EXPECT_EQ(screen.frameCount, 3);
    EXPECT_EQ(viewer.shownName(), (folder.path() / "c2.dcm").string());
    viewer.openNext(); // the chest's files are its slices; notes.txt shows nothing
    EXPECT_EQ(viewer.shownSeries(), 0u);
    EXPECT_EQ(viewer.DCMimageSlices(), 3);

    // The head's slice 1 is z 1, a2.dcm, value 7.
    viewer.openSeries(1);
    EXPECT_EQ(viewer.shownSeries(), 1u);
    EXPECT_EQ(viewer.DCMslice(), 1);
    EXPECT_EQ(viewer.state().pixels16.front(), 7) << "z 1 before z 9";
    // An index beyond the two series changes nothing.
    viewer.openSeries(2); // no such series: nothing changes
    EXPECT_EQ(viewer.shownSeries(), 1u);
    EXPECT_TRUE(messages.messages().empty());

    // A series whose files went since the folder was read fails as a chosen file does, and the
    // index stays for another choice.
    const std::shared_ptr<const SeriesIndex> read = viewer.seriesIndex();
    // c2.dcm is the chest's first slice, so opening that series fails on it.
    std::filesystem::remove(folder.path() / "c2.dcm");
    viewer.openSeries(0);
    EXPECT_FALSE(viewer.state().imageOK);
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Unable to find the file: " +
                                                            (folder.path() / "c2.dcm").string()});
    // The failed open keeps the index but leaves no series marked as shown.
    EXPECT_EQ(viewer.seriesIndex(), read);
    EXPECT_EQ(viewer.shownSeries(), std::nullopt);

    // A file of another folder drops the index; a DICOM file of a series there (multi-frame
    // here) reads that folder's.
    const TemporaryFolder other;
    // A file from another folder without a Series Instance UID drops the index.
    viewer.openChosenFile(other.write("plain.dcm", greyImage(2, 2, 1, {1, 2, 3, 4})));
    EXPECT_TRUE(viewer.state().imageOK);
    EXPECT_EQ(viewer.seriesIndex(), nullptr) << "no Series Instance UID";
    // A multi-frame file carrying a UID reads its own folder, and its series becomes the shown
    // one.
    viewer.openChosenFile(other.write(
        "three.dcm", greyImage(2, 2, 3, std::vector<std::uint16_t>(12),
                               [](DicomBuilder& b) { b.text(0x0020, 0x000E, "UI", headUID); })));
    ASSERT_NE(viewer.seriesIndex(), nullptr);
    EXPECT_EQ(viewer.seriesIndex()->folder, other.path().string());
    EXPECT_EQ(viewer.shownSeries(), 0u);
}

// A series' picture is its middle slice, at its automatic window, best fitted into the size
// asked for; a palette-colour series is drawn with its own palette, and neither the open image
// nor a palette waiting in the module-level tables is touched.
TEST_F(ViewerTest, SeriesPicturesAreDrawnApartFromTheOpenImage) {
    // c0, c1 and c2 lie at z 0, 1 and 2. The middle one, c1, holds 0,900,900,0 and the others
    // 900,0,0,900.
    for (int k = 0; k < 3; ++k)
        write("c" + std::to_string(k) + ".dcm",
              sliceOfSeries(chestUID, k,
                            k == 1 ? std::vector<std::uint16_t>{0, 900, 900, 0}
                                   : std::vector<std::uint16_t>{900, 0, 0, 900}));
    DicomBuilder palette;
    palette.preamble().transferSyntax("1.2.840.10008.1.2.1");
    palette.header(0x0009, 0x1001, "OB", 100).fill(100, 0);
    palette.text(0x0020, 0x000E, "UI", headUID);
    // One sample per pixel, drawn through a palette.
    palette.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "PALETTE COLOR");
    palette.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    palette.uint16(0x0028, 0x0100, 8).uint16(0x0028, 0x0101, 8);
    for (std::uint16_t k = 0; k < 3; ++k)
        palette.uint16s(0x0028, std::uint16_t(0x1101 + k), "US", {4, 0, 16});
    // The high bytes of the red entries are 0x10..0x40, of green 0x50..0x80 and of blue
    // 0x90..0xC0.
    palette.uint16s(0x0028, 0x1201, "OW", {0x1000, 0x2000, 0x3000, 0x4000});
    palette.uint16s(0x0028, 0x1202, "OW", {0x5000, 0x6000, 0x7000, 0x8000});
    palette.uint16s(0x0028, 0x1203, "OW", {0x9000, 0xA000, 0xB000, 0xC000});
    // The samples 3,2,1,0 pick the entries in reverse, so the first pixel is (0x40,0x80,0xC0).
    palette.element(0x7FE0, 0x0010, "OB", std::vector<std::uint8_t>{3, 2, 1, 0});
    write("p.dcm", palette.bytes());

    viewer.state().seriesLoading = true;
    // Opening c1 records how the viewer draws the middle slice at 100 %, to compare with the
    // series picture.
    viewer.openChosenFile((folder.path() / "c1.dcm").string());
    const std::vector<std::uint32_t> middle = screen.picture.pixels; // at 100 %, 2 × 2
    // c0 is then left open, so the series picture draws a slice other than the open one.
    viewer.openChosenFile((folder.path() / "c0.dcm").string());
    const std::shared_ptr<const SeriesIndex> index = viewer.seriesIndex();
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->series.size(), 2u);
    const std::vector<std::int16_t> shown = viewer.state().pixels16;
    // Values planted in the shared palette tables, which the series pictures must leave as they
    // are.
    paletteTables.redLut = {1, 2};
    paletteTables.greenLut = {3, 4};
    paletteTables.blueLut = {5, 6};

    // The second argument is the size asked for; at 2 the 2 × 2 slice is drawn at 100 %.
    const auto chest = seriesThumbnail(index->series[0].volumeSets.front(), 2);
    ASSERT_TRUE(chest);
    ASSERT_EQ(chest->width, 2);
    EXPECT_EQ(chest->pixels, middle) << "the middle slice, as the viewer shows it";
    // The middle slice's first sample is 0, the bottom of its automatic window 0..900, so it shows
    // black.
    EXPECT_EQ(chest->pixels[0], packColour(0, 0, 0));
    // Asked for 8, the 2-pixel slice is fitted at 400 %.
    const auto enlarged = seriesThumbnail(index->series[0].volumeSets.front(), 8);
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(enlarged->width, 8) << "best fit at 400 %";

    const auto colours = seriesThumbnail(index->series[1].volumeSets.front(), 2);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->pixels, (std::vector<std::uint32_t>{
                                   packColour(0x40, 0x80, 0xC0), packColour(0x30, 0x70, 0xB0),
                                   packColour(0x20, 0x60, 0xA0), packColour(0x10, 0x50, 0x90)}));

    // The planted tables are unchanged. They are cleared so no later code sees them.
    EXPECT_EQ(paletteTables.redLut, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(paletteTables.blueLut, (std::vector<std::uint8_t>{5, 6}));
    paletteTables.clear();
    // The open image's samples and file name are those of c0, as before the series pictures.
    EXPECT_EQ(viewer.state().pixels16, shown);
    EXPECT_EQ(viewer.state().fileName, (folder.path() / "c0.dcm").string());

    // A file gone since the folder was read gives no picture, and no message.
    std::filesystem::remove(folder.path() / "p.dcm");
    // The palette series' only file is gone, so no picture is drawn and no message is added.
    EXPECT_FALSE(seriesThumbnail(index->series[1].volumeSets.front(), 2));
    EXPECT_TRUE(messages.messages().empty());
}

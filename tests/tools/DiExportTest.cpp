// di_export on the real-file corpus, opening each file as the window does: what the reader
// finds must be what DCMTK's dcmdump shows (values below were read off `dcmdump FILE`, offsets
// off the element walk of each file), and the loaded pixels what pydicom decodes.
#include "Corpus.h"
#include "Fingerprint.h"
#include "TemporaryFolder.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    std::map<std::string, std::string> fields;
    std::vector<std::string> messages;
    std::vector<std::string> otherLines;
};

// Runs the tool with its standard error joined to its output; environment, when given, is a
// command that sets it up (env ...).
ToolRun runTool(const std::string& arguments, const std::string& environment = "") {
    ToolRun run;
    const std::string command =
        environment + " " + std::string(DI_EXPORT) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string output;
    std::array<char, 4096> block{};
    while (const std::size_t count = fread(block.data(), 1, block.size(), pipe))
        output.append(block.data(), count);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("message: "))
            run.messages.push_back(line.substr(9));
        else if (const auto equals = line.find('='); equals != std::string::npos)
            run.fields[line.substr(0, equals)] = line.substr(equals + 1);
        else
            run.otherLines.push_back(line);
    }
    return run;
}

std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text.append(path.string()).push_back('\'');
    return text;
}

struct Expectation {
    const char* file;
    const char* fields; // name=value pairs separated by spaces
    std::vector<std::string> messages = {};
};

const char* const compressionFlags[] = {"rleCompressed", "jpegLossless", "jpegLossy",
                                        "jpeg2000Lossless", "jpeg2000"};

const std::string errorReading = "Error reading image.";

const std::vector<Expectation> expectations = {
    {"CT_small.dcm", "headerOK=true imageOK=true xDim=128 yDim=128 zDim=1 allocBits=16 "
                     "storedBits=16 samplesPerPixel=1 photometric=2 slope=1 intercept=-1024 "
                     "windowCenter=0 windowWidth=0 xMM=0.661468 yMM=0.661468 littleEndian=1 "
                     "imageStart=6300 imageBytes=32768 picture=128x128 "
                     "codec=native"},
    // Colour images start with the window 127/255 (their bytes as they are).
    {"ExplVR_BigEnd.dcm",
     "headerOK=true imageOK=true xDim=80 yDim=60 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=3 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=0 imageStart=1012 imageBytes=14400 "
     "picture=80x60 "
     "codec=native"},
    // RT plans: no image.
    {"ExplVR_BigEndNoMeta.dcm", "headerOK=false imageOK=false picture=0x0", {errorReading}},
    {"ExplVR_LitEndNoMeta.dcm", "headerOK=false imageOK=false picture=0x0", {errorReading}},
    // 12-bit lossy JPEG.
    {"JPEG-lossy.dcm",
     "headerOK=true imageOK=true xDim=256 yDim=1024 zDim=1 allocBits=16 "
     "storedBits=16 samplesPerPixel=1 photometric=2 slope=1 intercept=0 "
     "windowCenter=0 windowWidth=0 xMM=2.26 yMM=2.26 littleEndian=1 jpegLossy=true "
     "compressedOffset=3006 compressedSize=6830 frameOffsetCount=1 picture=256x1024 "
     "codec=JPEG-12-bit/IJG-12-bit-build"},
    // Its one fragment is under 1025 bytes: it becomes the frame, being one per frame.
    {"JPEG2000.dcm", "headerOK=true imageOK=true xDim=256 yDim=1024 zDim=1 allocBits=16 "
                     "storedBits=16 samplesPerPixel=1 photometric=2 slope=1 intercept=0 "
                     "windowCenter=0 windowWidth=0 xMM=2.26 yMM=2.26 littleEndian=1 jpeg2000=true "
                     "compressedOffset=3050 compressedSize=0 frameOffsetCount=1 frame[0]=3050,250 "
                     "picture=256x1024 "
                     "codec=JPEG-2000/OpenJPEG"},
    {"MR_small.dcm", "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
                     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
                     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=1 imageStart=1500 "
                     "imageBytes=8192 picture=64x64 "
                     "codec=native"},
    {"MR_small_RLE.dcm",
     "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=1 rleCompressed=true "
     "compressedOffset=1536 compressedSize=6108 frameOffsetCount=1 "
     "frame[0]=1536,6108 picture=64x64 "
     "codec=RLE"},
    {"MR_small_bigendian.dcm",
     "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=0 imageStart=1516 "
     "imageBytes=8192 picture=64x64 "
     "codec=native"},
    {"MR_small_expb.dcm",
     "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=0 imageStart=1516 "
     "imageBytes=8192 picture=64x64 "
     "codec=native"},
    {"MR_small_implicit.dcm",
     "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=1 imageStart=1510 "
     "imageBytes=8192 picture=64x64 "
     "codec=native"},
    {"MR_small_jp2klossless.dcm",
     "headerOK=true imageOK=true xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=1 jpeg2000Lossless=true "
     "compressedOffset=1548 compressedSize=4314 frameOffsetCount=1 "
     "frame[0]=1548,4314 picture=64x64 "
     "codec=JPEG-2000/OpenJPEG"},
    // The header is whole; the pixel data is cut short.
    {"MR_truncated.dcm",
     "headerOK=true imageOK=false xDim=64 yDim=64 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=600 "
     "windowWidth=1600 xMM=0.3125 yMM=0.3125 littleEndian=1 imageStart=1500 "
     "imageBytes=8192 picture=0x0",
     {"This file does not have enough data for the image size:MR_truncated.dcm\rImage start: "
      "1500\rImage size: 8192\rSlice: 1\rFile size: 9630"}},
    // YBR_FULL_422 is classed as grey while the viewer's YBR option is on (its default).
    {"SC_rgb_dcmtk_+eb+cy+np.dcm",
     "headerOK=true imageOK=true xDim=100 yDim=100 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=2 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=1 jpegLossy=true "
     "compressedOffset=1692 compressedSize=1440 frameOffsetCount=1 "
     "frame[0]=1692,1440 picture=100x100 "
     "codec=JPEG/libjpeg-turbo"},
    {"SC_rgb_jpeg_dcmtk.dcm",
     "headerOK=true imageOK=true xDim=100 yDim=100 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=4 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=1 jpegLossy=true "
     "compressedOffset=1692 compressedSize=1724 frameOffsetCount=1 "
     "frame[0]=1692,1724 picture=100x100 "
     "codec=JPEG/libjpeg-turbo"},
    // RLE keeps the first item's offset when no fragment reaches 1025 bytes.
    {"SC_rgb_rle.dcm",
     "headerOK=true imageOK=true xDim=100 yDim=100 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=3 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=1 rleCompressed=true "
     "compressedOffset=1326 compressedSize=0 frameOffsetCount=1 frame[0]=1334,664 "
     "picture=100x100 "
     "codec=RLE"},
    // 16-bit colour is shown by the high byte of each sample.
    {"SC_rgb_rle_16bit.dcm", "headerOK=true imageOK=true xDim=100 yDim=100 zDim=1 allocBits=16 "
                             "storedBits=16 samplesPerPixel=3 photometric=3 slope=1 intercept=0 "
                             "windowCenter=127 windowWidth=255 xMM=1 yMM=1 littleEndian=1 "
                             "rleCompressed=true compressedOffset=1334 compressedSize=1264 "
                             "frameOffsetCount=1 frame[0]=1334,1264 picture=100x100 "
                             "codec=RLE"},
    {"SC_rgb_rle_2frame.dcm",
     "headerOK=true imageOK=true xDim=100 yDim=100 zDim=2 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=3 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=1 rleCompressed=true "
     "compressedOffset=1336 compressedSize=0 frameOffsetCount=2 frame[0]=1352,664 "
     "picture=100x100 "
     "codec=RLE"},
    {"SC_rgb_small_odd.dcm",
     "headerOK=true imageOK=true xDim=3 yDim=3 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=3 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=33.333333 yMM=33.333333 littleEndian=1 imageStart=1416 "
     "imageBytes=28 picture=3x3 "
     "codec=native"},
    {"SC_ybr_full_422_uncompressed.dcm",
     "headerOK=true imageOK=true xDim=100 yDim=100 zDim=1 allocBits=8 storedBits=8 "
     "samplesPerPixel=3 photometric=2 slope=1 intercept=0 windowCenter=127 "
     "windowWidth=255 xMM=1 yMM=1 littleEndian=1 imageStart=1686 imageBytes=20000 "
     "picture=100x100 "
     "codec=native"},
    {"UN_sequence.dcm",
     "headerOK=false imageOK=false jpegLossless=true picture=0x0",
     {errorReading}},
    // One bit a pixel: a segmentation, unpacked to 0 and 255.
    {"liver_1frame.dcm", "headerOK=true imageOK=true xDim=512 yDim=512 zDim=1 allocBits=1 "
                         "storedBits=8 samplesPerPixel=1 photometric=2 slope=1 intercept=0 "
                         "windowCenter=0 windowWidth=0 xMM=0.810547 yMM=0.810547 littleEndian=1 "
                         "imageBytes=32768 picture=512x512 "
                         "codec=native-1-bit"},
    // Two bytes of pixel data but no Rows or Columns: no image.
    {"nested_priv_SQ.dcm",
     "headerOK=true imageOK=false xDim=1 yDim=1 zDim=1 allocBits=16 storedBits=16 "
     "samplesPerPixel=1 photometric=2 slope=1 intercept=0 windowCenter=0 "
     "windowWidth=0 xMM=1 yMM=1 littleEndian=1 imageStart=341 imageBytes=2 "
     "picture=0x0",
     {errorReading}},
    // One stray byte before the first element: neither magic nor a low first group.
    {"no_meta.dcm", "headerOK=false imageOK=false picture=0x0", {errorReading}},
    // RT Dose: 32-bit samples times Dose Grid Scaling are Gy; each slice is mapped to 16 bits
    // and the mapping folded into the rescale.
    {"rtdose.dcm",
     "headerOK=true imageOK=true xDim=10 yDim=10 zDim=15 allocBits=32 "
     "storedBits=32 samplesPerPixel=1 photometric=2 slope=7.03125e-06 intercept=1.0254 "
     "windowCenter=0 windowWidth=0 xMM=10 yMM=10 littleEndian=1 imageStart=1568 "
     "imageBytes=6000 signedSamples=false picture=10x10 "
     "codec=native+int32-mapped-to-16-bit"},
    {"rtdose_rle.dcm",
     "headerOK=true imageOK=true xDim=10 yDim=10 zDim=15 allocBits=32 "
     "storedBits=32 samplesPerPixel=1 photometric=2 slope=7.03125e-06 intercept=1.0254 "
     "windowCenter=0 windowWidth=0 xMM=10 yMM=10 littleEndian=1 rleCompressed=true "
     "compressedOffset=1784 compressedSize=0 frameOffsetCount=15 frame[0]=1792,332 "
     "picture=10x10 codec=RLE+int32-mapped-to-16-bit"},
};

} // namespace

TEST(CorpusDiExport, InfoShowsWhatDcmdumpShowsForEveryFile) {
    DIB_REQUIRE_CORPUS();
    std::map<std::string, const Expectation*> byFile;
    for (const Expectation& e : expectations) byFile[e.file] = &e;
    for (const auto& path : corpusFiles("dicom")) {
        const std::string name = path.filename().string();
        ASSERT_TRUE(byFile.count(name)) << "no expectation for " << name;
        const Expectation& expected = *byFile[name];
        const ToolRun run = runTool("--info " + quoted(path));
        std::map<std::string, std::string> wanted;
        std::istringstream pairs(expected.fields);
        for (std::string pair; pairs >> pair;) {
            const auto equals = pair.find('=');
            wanted[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        for (const char* flag : compressionFlags) wanted.try_emplace(flag, "false");
        for (const auto& [field, value] : wanted) {
            ASSERT_TRUE(run.fields.count(field)) << name << " lacks " << field;
            EXPECT_EQ(run.fields.at(field), value) << name << ' ' << field;
        }
        std::vector<std::string> messages = run.messages;
        for (std::string& message : messages) // messages name the file; the table names it bare
            if (const auto at = message.find(path.string()); at != std::string::npos)
                message.replace(at, path.string().size(), name);
        EXPECT_EQ(messages, expected.messages) << name;
        EXPECT_EQ(run.exitCode, wanted["picture"] == "0x0" ? 1 : 0) << name;
    }
}

TEST(DiExport, ListsEveryFieldInRecordOrderThenTheResults) {
    DIB_REQUIRE_CORPUS();
    const ToolRun run = runTool("--info " + quoted(*corpusFolder() / "dicom" / "MR_small.dcm"));
    EXPECT_EQ(run.fields.size(), 70u + 3 + 3 + 1 + 1);
    EXPECT_EQ(run.fields.at("picture"), "64x64");
    EXPECT_EQ(run.fields.at("redLutCount"), "0");
}

TEST(DiExport, WritesEverySliceWithTheOverlay) {
    TemporaryFolder folder;
    const std::string file = std::string(DIB_TEST_DATA) + "/compressed/rle16_2frame.dcm";
    const ToolRun run = runTool(quoted(std::filesystem::path(file)) +
                                " --zoom 300 --overlay --all-slices " + quoted(folder.path()));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.messages.empty());
    for (const char* slice : {"slice-0001.png", "slice-0002.png"}) {
        const auto png = readWholeFile(folder.path() / slice);
        ASSERT_GT(png.size(), 8u) << slice;
        EXPECT_EQ(png[1], 'P') << slice;
    }
    EXPECT_NE(readWholeFile(folder.path() / "slice-0001.png"),
              readWholeFile(folder.path() / "slice-0002.png"));
}

TEST(DiExport, UsageErrorsExitWith2AndHelpWith0) {
    EXPECT_EQ(runTool("").exitCode, 2);
    EXPECT_EQ(runTool("--info").exitCode, 2);
    EXPECT_EQ(runTool("--bogus x").exitCode, 2);
    EXPECT_EQ(runTool("--help").exitCode, 0);
    const ToolRun missing = runTool("--info /nonexistent/x.dcm");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.messages,
              std::vector<std::string>{"Unable to find the file: /nonexistent/x.dcm"});
}

TEST(DiExport, NeedsNoDisplayAndPrintsOnlyItsOwnOutput) {
    // A shell without a desktop session: no display, no runtime folder, no platform chosen.
    const ToolRun run =
        runTool("--info " + quoted(std::filesystem::path(DIB_TEST_DATA) / "tiny.bmp"),
                "env -u XDG_RUNTIME_DIR -u QT_QPA_PLATFORM -u DISPLAY");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.fields.empty());
    EXPECT_EQ(run.otherLines, std::vector<std::string>{});
}

namespace {

struct PixelReference {
    const char* file;
    int slice;
    std::uint64_t hash;
};

// Made by tests/data/make_pixel_references.py (the peers' decode of the stored values).
const PixelReference pixelReferences[] = {
    {"CT_small.dcm", 1, 0xd3129fe277454b08u},
    {"ExplVR_BigEnd.dcm", 1, 0xab4cee7b14ac4665u},
    {"MR_small.dcm", 1, 0x51433421a5f7529au},
    {"MR_small_bigendian.dcm", 1, 0x51433421a5f7529au},
    {"MR_small_expb.dcm", 1, 0x51433421a5f7529au},
    {"MR_small_implicit.dcm", 1, 0x51433421a5f7529au},
    {"SC_rgb_small_odd.dcm", 1, 0xd88a056e240f234eu},
    {"liver_1frame.dcm", 1, 0x6962292f3168524cu},
    {"MR_small_RLE.dcm", 1, 0x51433421a5f7529au},
    {"SC_rgb_rle.dcm", 1, 0xe9719e4c815ac1ddu},
    {"SC_rgb_rle_2frame.dcm", 1, 0xe9719e4c815ac1ddu},
    {"SC_rgb_rle_2frame.dcm", 2, 0x996f34e3447a303du},
    {"MR_small_jp2klossless.dcm", 1, 0x51433421a5f7529au},
    {"JPEG2000.dcm", 1, 0x1d1faf91a2a279deu},
    // Lossy, yet libjpeg gives exactly DCMTK's pixels for these two.
    {"SC_rgb_jpeg_dcmtk.dcm", 1, 0x0428eae0d2b826edu},
    {"SC_rgb_dcmtk_+eb+cy+np.dcm", 1, 0x669b325acd50d7ddu},
};

} // namespace

TEST(CorpusPixels, RawBuffersHoldTheValuesThePeersDecode) {
    DIB_REQUIRE_CORPUS();
    TemporaryFolder folder;
    const std::string raw = (folder.path() / "frame.raw").string();
    for (const PixelReference& reference : pixelReferences) {
        const auto file = *corpusFolder() / "dicom" / reference.file;
        const ToolRun run =
            runTool(quoted(file) + " --slice " + std::to_string(reference.slice) + " --raw " + raw);
        ASSERT_EQ(run.exitCode, 0) << reference.file;
        EXPECT_EQ(fnv1a64(readWholeFile(raw)), reference.hash) << reference.file;
    }
}

// The dose grid's 32-bit samples reach 16 bits through a mapping folded into the rescale:
// stored × slope + intercept from --raw and --info is pydicom's dose within one mapping step.
TEST(CorpusPixels, RtDoseInGyMatchesPydicomWithinTheMappingStep) {
    DIB_REQUIRE_CORPUS();
    TemporaryFolder folder;
    const std::string raw = (folder.path() / "frame.raw").string();
    const auto file = quoted(*corpusFolder() / "dicom" / "rtdose.dcm");
    ASSERT_EQ(runTool(file + " --raw " + raw).exitCode, 0);
    const ToolRun info = runTool("--info " + file);
    const double slope = std::stod(info.fields.at("slope"));
    const double intercept = std::stod(info.fields.at("intercept"));
    const auto bytes = readWholeFile(raw);
    std::ifstream text(std::string(DIB_TEST_DATA) + "/depth/rtdose_frame1_gy.txt");
    std::vector<double> doses(std::istream_iterator<double>(text), {});
    ASSERT_EQ(bytes.size(), 2 * doses.size());
    const auto [low, high] = std::minmax_element(doses.begin(), doses.end());
    const double step = (*high - *low) / 65280;
    for (std::size_t i = 0; i < doses.size(); ++i) {
        const auto stored = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        EXPECT_NEAR(stored * slope + intercept, doses[i], step) << i;
    }
}

TEST(CorpusPixels, FourTwoTwoColourMatchesPydicomWithinALevel) {
    DIB_REQUIRE_CORPUS();
    TemporaryFolder folder;
    const std::string raw = (folder.path() / "frame.raw").string();
    const ToolRun run = runTool(
        quoted(*corpusFolder() / "dicom" / "SC_ybr_full_422_uncompressed.dcm") + " --raw " + raw);
    ASSERT_EQ(run.exitCode, 0);
    const auto ours = readWholeFile(raw);
    const auto theirs =
        readWholeFile(std::string(DIB_TEST_DATA) + "/SC_ybr_full_422_uncompressed.rgb");
    ASSERT_EQ(ours.size(), theirs.size());
    int largest = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        largest = std::max(largest, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(largest, 1) << "the conversions' constants differ in the fourth digit";
}

namespace {

struct ColourReference {
    std::filesystem::path file;
    int slice;
    int tolerance; // levels: 1, or 3 for lossy and YBR data
};

// Pictures made by tests/data/make_colour_references.py: the peers' colours of every colour
// and palette file of the corpus. The corpus holds no palette file; a fixture stands in.
std::vector<ColourReference> colourReferences(const std::filesystem::path& corpus) {
    const std::filesystem::path dicom = corpus / "dicom";
    return {{dicom / "ExplVR_BigEnd.dcm", 1, 1},
            {dicom / "SC_rgb_dcmtk_+eb+cy+np.dcm", 1, 3},
            {dicom / "SC_rgb_jpeg_dcmtk.dcm", 1, 3},
            {dicom / "SC_rgb_rle.dcm", 1, 1},
            {dicom / "SC_rgb_rle_16bit.dcm", 1, 1},
            {dicom / "SC_rgb_rle_2frame.dcm", 1, 1},
            {dicom / "SC_rgb_rle_2frame.dcm", 2, 1},
            {dicom / "SC_rgb_small_odd.dcm", 1, 1},
            {dicom / "SC_ybr_full_422_uncompressed.dcm", 1, 3},
            {std::filesystem::path(DIB_TEST_DATA) / "compressed" / "palette8.dcm", 1, 1}};
}

// The largest difference of any colour part; -1 when the sizes differ.
int largestDifference(const QImage& ours, const QImage& theirs) {
    if (ours.size() != theirs.size()) return -1;
    int largest = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    return largest;
}

} // namespace

TEST(CorpusColours, PicturesShowThePeersColours) {
    DIB_REQUIRE_CORPUS();
    const auto references = colourReferences(*corpusFolder());
    for (const auto& path : corpusFiles("dicom")) {
        ToolRun info = runTool("--info " + quoted(path));
        const bool colour = info.fields["samplesPerPixel"] != "1" ||
                            info.fields["redLutCount"] != "0" || info.fields["redLutSize"] != "0";
        EXPECT_TRUE(!colour || std::any_of(references.begin(), references.end(),
                                           [&](const auto& r) { return r.file == path; }))
            << "no reference picture for " << path.filename();
    }
    TemporaryFolder folder;
    const std::string png = (folder.path() / "picture.png").string();
    for (const ColourReference& reference : references) {
        const std::string name = reference.file.stem().string();
        const ToolRun run = runTool(quoted(reference.file) + " --slice " +
                                    std::to_string(reference.slice) + " --png " + png);
        ASSERT_EQ(run.exitCode, 0) << name;
        const QImage theirs(QString::fromStdString(std::string(DIB_TEST_DATA) +
                                                   "/colour/references/" + name + "." +
                                                   std::to_string(reference.slice) + ".png"));
        ASSERT_FALSE(theirs.isNull()) << name;
        const int difference = largestDifference(QImage(QString::fromStdString(png)), theirs);
        EXPECT_GE(difference, 0) << name << ": the sizes differ";
        EXPECT_LE(difference, reference.tolerance) << name << " slice " << reference.slice;
    }
}

TEST(DiExport, EveryResearchFormatOpensAndStacksReachTheirPlanes) {
    const std::filesystem::path research = std::filesystem::path(DIB_TEST_DATA) / "research";
    for (const char* file :
         {"interfile/stack.h33", "voxbo/cube.cub", "vff/volume.vff", "minc/zyx_short.mnc",
          "biorad/slices8.pic", "tiff/gray8_le.tif", "tiff/rgb8.tif", "ecat/single.v"}) {
        const ToolRun run = runTool("--info " + quoted(research / file));
        EXPECT_EQ(run.exitCode, 0) << file;
        EXPECT_TRUE(run.messages.empty()) << file;
        EXPECT_EQ(run.fields.at("imageOK"), "true") << file;
    }
    // Plane values as their fixtures' scripts write them: ECAT 1000 m + 100 p at the first voxel
    // of plane p of matrix m; TIFF 10 (k + 1) at the first pixel of page k.
    struct Plane {
        const char* file;
        int slice;
        int firstSample;
        int sampleBytes;
    };
    TemporaryFolder folder;
    for (const Plane& plane :
         {Plane{"ecat/dynamic.v", 7, 1100, 2}, Plane{"ecat/dynamic.v", 15, 2400, 2},
          Plane{"ecat/single.v", 2, 100, 2}, Plane{"tiff/stack16_be.tif", 2, 20, 2},
          Plane{"tiff/stack_with_preview.tif", 3, 30, 1},
          Plane{"tiff/lsm_thumbnails.lsm", 4, 40, 1}}) {
        const auto out = folder.path() / "frame.raw";
        const ToolRun run = runTool(quoted(research / plane.file) + " --slice " +
                                    std::to_string(plane.slice) + " --raw " + quoted(out));
        ASSERT_EQ(run.exitCode, 0) << plane.file;
        const auto raw = readWholeFile(out);
        ASSERT_GE(raw.size(), 2u) << plane.file;
        const int first = plane.sampleBytes == 2 ? raw[0] | raw[1] << 8 : raw[0];
        EXPECT_EQ(first, plane.firstSample) << plane.file << " slice " << plane.slice;
    }
}

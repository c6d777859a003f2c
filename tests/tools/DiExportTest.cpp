// di_export on the real-file corpus, opening each file as the window does: what the reader
// finds must be what DCMTK's dcmdump shows (values below were read off `dcmdump FILE`, offsets
// off the element walk of each file), and the loaded pixels what pydicom decodes.
#include "Corpus.h"
#include "DicomBuilder.h"
#include "Fingerprint.h"
#include "NiftiFile.h"
#include "RleFragment.h"
#include "Sanitizers.h"
#include "TemporaryFolder.h"

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string output; // standard output and error as they came
    std::map<std::string, std::string> fields;
    std::vector<std::string> messages;
    std::vector<std::string> otherLines;
};

// Runs the tool (or a copy of it) with its standard error joined to its output; environment, when
// given, is a command that sets it up (env ...).
ToolRun runProgram(const std::string& program, const std::string& arguments,
                   const std::string& environment = "") {
    ToolRun run;
    const std::string command = environment + " " + program + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string output;
    std::array<char, 4096> block{};
    while (const std::size_t count = fread(block.data(), 1, block.size(), pipe))
        output.append(block.data(), count);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = output;
    // A message's further lines stand under its first; they are joined again with the carriage
    // returns the viewer wrote.
    const std::string prefix = "message: ", indent(prefix.size(), ' ');
    std::istringstream lines(output);
    bool inMessage = false;
    for (std::string line; std::getline(lines, line);) {
        const bool continues = inMessage && line.starts_with(indent);
        inMessage = continues || line.starts_with(prefix);
        if (continues)
            run.messages.back() += '\r' + line.substr(indent.size());
        else if (inMessage)
            run.messages.push_back(line.substr(prefix.size()));
        else if (const auto equals = line.find('='); equals != std::string::npos)
            run.fields[line.substr(0, equals)] = line.substr(equals + 1);
        else
            run.otherLines.push_back(line);
    }
    return run;
}

ToolRun runTool(const std::string& arguments, const std::string& environment = "") {
    return runProgram(DI_EXPORT, arguments, environment);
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
     "codec=RLE fragments=1"},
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
    EXPECT_EQ(run.fields.size(), 85u + 4 + 3 + 1 + 1 + 1 + 1);
    EXPECT_EQ(run.fields.at("picture"), "64x64");
    EXPECT_EQ(run.fields.at("fragments"), "0") << "native pixel data";
    EXPECT_EQ(run.fields.at("redLutCount"), "0");
}

TEST(DiExport, InfoCountsTheFragmentsOfTheFrameShown) {
    const std::string fixtures = std::string(DIB_TEST_DATA) + "/fragments/";
    for (const auto& [file, slice, fragments] :
         {std::tuple{"lossless16_2frame.split17.dcm", 2, "17"},
          {"rle8.awkward.dcm", 1, "6"},
          {"../compressed/rle16_2frame.dcm", 2, "1"}}) {
        const ToolRun run = runTool("--info --slice " + std::to_string(slice) + " " +
                                    quoted(std::filesystem::path(fixtures + file)));
        EXPECT_EQ(run.exitCode, 0) << file;
        EXPECT_EQ(run.fields.at("fragments"), fragments) << file;
    }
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

namespace {

// Every row runs under an address-space cap, so that a picture of billions of pixels that slips
// past the checks fails here rather than exhausting the machine. The sanitizers reserve far more
// address space than they use, and run without it.
const std::string memoryCap = builtWithSanitizer ? "" : "ulimit -v 4000000;";

// Ends a square image of 16-bit samples begun with a meta header; a private element takes a
// small one past the 301 bytes below which a file is not taken for DICOM.
std::vector<std::uint8_t> squareImage(DicomBuilder& builder, std::uint16_t side) {
    builder.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    const std::uint32_t bytes = 2u * side * side;
    return builder.header(0x7FE0, 0x0010, "OW", bytes).fill(bytes, 0x11).bytes();
}

// A 4 × 4 16-bit image whose pixel data hold half its one frame.
std::vector<std::uint8_t> firstFrameCut() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
    builder.uint16(0x0028, 0x0010, 4).uint16(0x0028, 0x0011, 4);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
    return builder.header(0x7FE0, 0x0010, "OW", 16).fill(16, 0x11).bytes();
}

} // namespace

// Where the rows and columns run, from Image Orientation Patient: the nearest axes' letters of
// the picture's right and bottom edges.
TEST(DiExport, InfoGivesTheOrientation) {
    TemporaryFolder folder;
    const auto withOrientation = [&](const char* name, const char* iop) {
        DicomBuilder image;
        image.preamble().transferSyntax("1.2.840.10008.1.2.1");
        if (*iop != 0) image.text(0x0020, 0x0037, "DS", iop);
        return quoted(std::filesystem::path(folder.write(name, squareImage(image, 8))));
    };
    const struct {
        const char* iop;
        const char* orientation;
    } cases[] = {
        {"1\\0\\0\\0\\1\\0", "IOP LP"},
        {"0\\1\\0\\0\\0\\-1", "IOP PI"},
        {"-1\\0\\0\\0\\0\\-1", "IOP RI"},
        {"0.866\\0.5\\0\\0\\0\\-1", "IOP LI"}, // rows 30° off: the nearest axis
        {"", "none"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool("--info " + withOrientation("image.dcm", c.iop));
        EXPECT_EQ(run.fields.at("orientation"), c.orientation) << c.iop;
    }
}

// A research file placed in the patient gives the transform's source and where its stored axes
// run, and how its voxels were turned to the display's axes.
TEST(DiExport, InfoGivesWhereResearchVolumesRun) {
    const struct {
        const char* file;
        const char* orientation;
        const char* codec;
    } cases[] = {
        {"marker_sag.PAR", "par PIR", "reoriented+native"},
        {"marker_sag.mnc", "minc PIR", "reoriented+native+float-mapped-to-16-bit"},
        {"marker_cor+orig.HEAD", "afni RIP", "reoriented+native"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool("--info " + quoted(std::filesystem::path(DIB_TEST_DATA) /
                                                       "research" / "orientation" / c.file));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.fields.at("orientation"), c.orientation) << c.file;
        EXPECT_EQ(run.fields.at("codec"), c.codec) << c.file;
    }
}

// Values known wrong before any file opens are usage errors (2) naming the argument at fault;
// a slice beyond the file, known only once it is open, fails the file (1) naming the count.
TEST(DiExport, UsageErrorsAndOutOfRangeSettingsSayWhatIsWrong) {
    TemporaryFolder folder;
    DicomBuilder image;
    image.preamble().transferSyntax("1.2.840.10008.1.2.1");
    // Wide enough that the largest zoom reaches past what a 32-bit size holds.
    const std::vector<std::uint8_t> bytes = squareImage(image, 128);
    const std::string file = quoted(std::filesystem::path(folder.write("one.dcm", bytes)));
    const std::string png = quoted(folder.path() / "out.png");
    std::filesystem::create_directories(folder.path() / "other");
    const std::string sameName =
        quoted(std::filesystem::path(folder.write("other/one.dcm", bytes)));
    const struct {
        std::string arguments;
        int exitCode;
        std::string said; // a fragment of what the tool prints
    } cases[] = {
        {"", 2, "usage: di_export"},
        {"--info", 2, "di_export: no FILE given"},
        {file, 2,
         "nothing to do: give --info, --tags, --png, --raw, --all-slices, --measure or --roi"},
        {file + " --measure 1,2,3", 2, "--measure: expects X1,Y1,X2,Y2, got \"1,2,3\""},
        {file + " --measure 1,2,3,4,5", 2, "--measure: expects X1,Y1,X2,Y2"},
        {file + " --roi 1,2,0,4", 2, "--roi: expects X,Y,W,H with W and H above 0"},
        {file + " --roi 1.5,2,3,4", 2, "--roi: expects X,Y,W,H with W and H above 0"},
        {file + " --roi 200,0,5,5", 1, "error: --roi: the region holds no pixel of the 128 x 128"},
        {file + " --roi 1,2,3,4 --slices 3-1", 2,
         "--slices: expects A-B, slices from 1 with A not above B, got \"3-1\""},
        {file + " --roi 1,2,3,4 --slices 0-1", 2, "--slices: expects A-B"},
        {file + " --info --slices 1-1", 2, "di_export: --slices: goes with --roi"},
        {file + " --roi 1,2,3,4 --slices 1-2", 1,
         "error: --slices: Slices 1-2 are not within the image's 1."},
        {file + " --bogus x --png " + png, 2, "di_export: --bogus: unknown option"},
        {file + " --info --png " + png, 2, "--png: only one of --info, --tags, --png, --raw and"},
        {file + " --zoom 0 --png " + png, 2,
         "di_export: --zoom: expects a percentage above 0, got \"0\""},
        {file + " --zoom -50 --png " + png, 2, "--zoom: expects a percentage above 0, got \"-50\""},
        {file + " --zoom 1.5x --png " + png, 2, "--zoom: expects a percentage above 0, got"},
        {file + " --png " + png + " --zoom", 2,
         "--zoom: expects a percentage above 0, got nothing"},
        {file + " --scheme 7 --png " + png, 2, "--scheme: expects 1, -1, 2 or -2, got \"7\""},
        {file + " --scheme 0 --png " + png, 2, "--scheme: expects 1, -1, 2 or -2, got \"0\""},
        {file + " --smooth yes --png " + png, 2, "--smooth: expects on or off, got \"yes\""},
        {file + " --slice two --png " + png, 2, "--slice: expects a slice number, got \"two\""},
        {file + " --width nan --png " + png, 2, "--width: expects a number, got \"nan\""},
        {file + " --center 40HU --png " + png, 2, "--center: expects a number, got \"40HU\""},
        {file + " --png --zoom 50", 2, "--png: expects a file or folder name, got \"--zoom\""},
        {file + " --raw ''", 2, "--raw: expects a file or folder name, got \"\""},
        // PNG is all the tool writes: a picture under another name would mislead.
        {file + " --png out.jpg", 2, "--png: expects a name ending in .png, got \"out.jpg\""},
        {file + " --png out.bmp", 2, "--png: expects a name ending in .png, got \"out.bmp\""},
        {file + " --png out", 2, "--png: expects a name ending in .png, got \"out\""},
        {file + " " + sameName + " --png " + quoted(folder.path() / "both"), 2,
         "--png: " + folder.path().string() + "/one.dcm and"},
        {file + " --slice 5 --png " + png, 1, "error: the image has no slice 5 (it has 1)"},
        {"--info " + file + " --slice 5", 1, "error: the image has no slice 5 (it has 1)"},
        // Far beyond any screen: refused, not left to run out of memory.
        {file + " --zoom 2000000000 --png " + png, 1,
         "error: the picture would be 2147483647 x 2147483647 pixels, more than the memory budget"},
        {file + " --smooth off --zoom 2000000000 --png " + png, 1, "more than the memory budget"},
        // The smoothed picture's size alone overflows 64 bits when counted in bytes.
        {file + " --zoom 1200000000 --png " + png, 1, "more than the memory budget"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, memoryCap);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << '\n' << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << '\n' << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.png")) << c.arguments;
    }
    for (const char* name : {"out.png", "OUT.PNG"}) {
        const ToolRun written = runTool(file + " --png " + quoted(folder.path() / name));
        EXPECT_EQ(written.exitCode, 0) << name << '\n' << written.output;
        EXPECT_EQ(written.output, "") << name;
    }
    EXPECT_EQ(runTool("--help").exitCode, 0);
    EXPECT_EQ(runTool(file + " --help").exitCode, 0);
}

// Figures from numpy on CT_small.dcm (see the display tests for how); pixels across the
// slice's edge are left out; a file without pixel spacing measures in pixels.
TEST(DiExport, MeasureAndRoiPrintTheirFigures) {
    TemporaryFolder folder;
    DicomBuilder image;
    image.preamble().transferSyntax("1.2.840.10008.1.2.1");
    image.text(0x0028, 0x1052, "DS", "-1024");
    const std::string file =
        quoted(std::filesystem::path(folder.write("one.dcm", squareImage(image, 128))));
    ToolRun pixels = runTool(file + " --measure 0,0,3,4 --roi 126,0,10,1");
    EXPECT_EQ(pixels.exitCode, 0) << pixels.output;
    EXPECT_EQ(pixels.fields["distance_px"], "5");
    EXPECT_EQ(pixels.fields["roi_pixels"], "2");
    EXPECT_EQ(pixels.fields["roi_area_px"], "2");
    EXPECT_EQ(pixels.fields.count("roi_area_mm2"), 0u);

    const auto path =
        corpusFolder() ? *corpusFolder() / "dicom" / "CT_small.dcm" : std::filesystem::path();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "CT_small.dcm is not in the corpus";
    ToolRun ct = runTool(quoted(path) + " --measure 3,7,50,60 --roi 40,50,30,20");
    EXPECT_EQ(ct.exitCode, 0) << ct.output;
    const std::map<std::string, double> expected = {
        {"distance_mm", 46.85696632935632},  {"roi_pixels", 600}, {"roi_mean", 354.84833333333336},
        {"roi_sd", 310.43418303598946},      {"roi_min", -97},    {"roi_max", 1167},
        {"roi_area_mm2", 262.52394901439993}};
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(std::stod(ct.fields[name]), value, 1e-9) << name;
    EXPECT_EQ(ct.fields["roi_unit"], "HU");
    // After --info's own lines, on the slice it describes.
    ToolRun info = runTool("--info " + quoted(path) + " --roi 0,0,1,1");
    EXPECT_EQ(info.fields["modality"], "CT");
    EXPECT_EQ(info.fields["roi_pixels"], "1");
}

// numpy's figures of the rectangle (5, 6)-(15, 18) over slices 10 to 14 of nibabel's
// anatomical.nii as shown (see the display tests for the command).
TEST(DiExport, RoiOverSlicesPrintsTheVoxelsStatisticsAndVolume) {
    ToolRun run = runTool(quoted(std::filesystem::path(DIB_TEST_DATA "/nifti/anatomical.nii")) +
                          " --roi 5,6,10,12 --slices 10-14");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.fields["roi_slices"], "10-14");
    EXPECT_EQ(run.fields["roi_voxels"], "600");
    const std::map<std::string, double> expected = {{"roi_mean", 7294.038333333333},
                                                    {"roi_sd", 2660.4619386234203},
                                                    {"roi_min", -136},
                                                    {"roi_max", 12303},
                                                    {"roi_volume_ml", 4.8}};
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(std::stod(run.fields[name]), value, 1e-9) << name;
    EXPECT_EQ(run.fields["roi_unit"], "");
    EXPECT_EQ(run.fields.count("roi_pixels"), 0u);

    // A series' slices are its files, 2 mm apart, each of one value: its place in the stack.
    ToolRun series = runTool(
        "--series " + quoted(std::filesystem::path(DIB_TEST_DATA "/geometry/one_stack/IM00.dcm")) +
        " --roi 0,0,16,16 --slices 2-4");
    EXPECT_EQ(series.exitCode, 0) << series.output;
    EXPECT_EQ(series.fields["roi_voxels"], "768");
    EXPECT_NEAR(std::stod(series.fields["roi_mean"]), 3.0, 1e-12);
    EXPECT_EQ(series.fields["roi_min"], "2");
    EXPECT_EQ(series.fields["roi_max"], "4");
    EXPECT_NEAR(std::stod(series.fields["roi_volume_ml"]), 768 * 0.5 * 0.5 * 2 / 1000.0, 1e-12);
    EXPECT_EQ(series.fields["roi_unit"], "HU");
}

// A file that cannot be read has no description to print: the message alone says why.
TEST(DiExport, InfoOfAFileThatCannotBeReadPrintsOnlyWhy) {
    TemporaryFolder folder;
    for (const auto& [file, said] : {
             std::pair<std::string, std::string>{"/nonexistent/x.dcm",
                                                 "message: Unable to find the file: "
                                                 "/nonexistent/x.dcm\n"},
             {folder.path().string(),
              "error: Unable to open " + folder.path().string() + ": not a regular file\n"},
         }) {
        const ToolRun run = runTool("--info " + quoted(std::filesystem::path(file)));
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_EQ(run.output, said);
    }
}

// Messages break their lines with carriage returns; a terminal would print them over each other.
TEST(DiExport, EachLineOfAMessageStandsOnALineOfItsOwn) {
    TemporaryFolder folder;
    const std::string file = folder.write("cut.dcm", firstFrameCut());
    const ToolRun run = runTool("--info " + quoted(std::filesystem::path(file)));
    EXPECT_EQ(run.output.find('\r'), std::string::npos);
    EXPECT_NE(run.output.find("message: This file does not have enough data for the image size:" +
                              file + "\n         Image start: "),
              std::string::npos)
        << run.output;
    ASSERT_EQ(run.messages.size(), 1u) << run.output;
    EXPECT_NE(run.messages[0].find("\rImage size: "), std::string::npos) << run.messages[0];
}

// Text values lose DICOM's padding: the space that makes a length even, a UID's NUL, and the
// spaces some writers put first.
TEST(DiExport, InfoTrimsThePaddingOfTextValues) {
    TemporaryFolder folder;
    DicomBuilder image;
    image.preamble()
        .transferSyntax("1.2.840.10008.1.2.1")
        .text(0x0008, 0x0060, "CS", "CT")
        .text(0x0010, 0x0010, "PN", "  Doe^Jane");
    image.element(0x0010, 0x0020, "LO", bytesOf(std::string_view(" ID7\0\0", 6)));
    image.text(0x0010, 0x0040, "CS", "O");
    const std::string file = folder.write("padded.dcm", squareImage(image, 2));
    const ToolRun run = runTool("--info " + quoted(std::filesystem::path(file)));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.fields.at("patientName"), "Doe Jane"); // the reader shows ^ as a space
    EXPECT_EQ(run.fields.at("patientID"), "ID7");
    EXPECT_EQ(run.fields.at("patientSex"), "O");
    EXPECT_EQ(run.fields.at("modality"), "CT");
}

// --tags prints the elements as dcmdump does (the tag list's own tests compare the two), of an
// enhanced image the per-frame groups of the slice asked for; a file that is not DICOM prints
// nothing and fails.
TEST(DiExport, TagsListTheElementsOfTheSliceAskedFor) {
    TemporaryFolder folder;
    DicomBuilder image;
    image.preamble().transferSyntax("1.2.840.10008.1.2.1").text(0x0010, 0x0010, "PN", "Doe^Jane");
    image.header(0x5200, 0x9230, "SQ", 0xFFFFFFFF);
    for (const char* position : {"0\\0\\1", "0\\0\\2"}) {
        image.itemStart().header(0x0020, 0x9113, "SQ", 0xFFFFFFFF).itemStart();
        image.text(0x0020, 0x0032, "DS", position).itemEnd().sequenceEnd().itemEnd();
    }
    image.sequenceEnd();
    const std::string file =
        quoted(std::filesystem::path(folder.write("enhanced.dcm", image.bytes())));
    const ToolRun first = runTool("--tags " + file);
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("(0010,0010) PN [Doe^Jane]                               #   8, 1 "
                                "PatientName\n"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("(5200,9230) SQ (Sequence with undefined length #=2)"),
              std::string::npos);
    EXPECT_NE(first.output.find("      (0020,0032) DS [0\\0\\1]"), std::string::npos);
    EXPECT_EQ(first.output.find("[0\\0\\2]"), std::string::npos);
    const ToolRun second = runTool("--tags " + file + " --slice 2");
    EXPECT_NE(second.output.find("      (0020,0032) DS [0\\0\\2]"), std::string::npos);
    EXPECT_EQ(second.output.find("[0\\0\\1]"), std::string::npos);

    const std::string text = quoted(
        std::filesystem::path(folder.write("notes.txt", bytesOf("plain text, no elements"))));
    const ToolRun notDicom = runTool("--tags " + text);
    EXPECT_EQ(notDicom.exitCode, 1);
    EXPECT_NE(notDicom.output.find("is not a DICOM file"), std::string::npos) << notDicom.output;
}

// With --series a file of a series opens as its volume: zDim counts the folder's slices, and
// slices are the files in order along the normal.
TEST(DiExport, SeriesOpensTheVolumeOfTheFile) {
    TemporaryFolder folder;
    std::string middle;
    for (int k = 0; k < 3; ++k) {
        DicomBuilder image;
        image.preamble().transferSyntax("1.2.840.10008.1.2.1");
        image.header(0x0009, 0x1001, "OB", 300).fill(300, 0); // files under 301 bytes are no image
        image.text(0x0020, 0x000E, "UI", "1.2.840.99.3")
            .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        image.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(5 * k));
        image.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 1);
        image.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        const std::string file =
            folder.write(std::string(1, static_cast<char>('c' - k)) + ".dcm",
                         pixels16(image, {static_cast<std::uint16_t>(10 * (k + 1))}).bytes());
        if (k == 1) middle = file;
    }
    const std::string given = quoted(std::filesystem::path(middle));
    EXPECT_EQ(runTool("--info " + given).fields.at("zDim"), "1");
    const ToolRun series = runTool("--series --info " + given);
    EXPECT_EQ(series.exitCode, 0) << series.output;
    EXPECT_EQ(series.fields.at("zDim"), "3");
    // A bare name is a file of the current folder, whose series it opens.
    const ToolRun bare = runTool("--series --info b.dcm", "cd " + quoted(folder.path()) + " &&");
    EXPECT_EQ(bare.fields.count("zDim") ? bare.fields.at("zDim") : "", "3") << bare.output;
    const std::filesystem::path raw = folder.path() / "slice3.raw";
    ASSERT_EQ(runTool("--series " + given + " --slice 3 --raw " + quoted(raw)).exitCode, 0);
    EXPECT_EQ(readWholeFile(raw), (std::vector<std::uint8_t>{30, 0})) << "z 10: the file a.dcm";
    // A slice whose file is cut short shows nothing: every verb fails, with the loader's message.
    const std::filesystem::path cut = folder.path() / "a.dcm";
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1);
    for (const std::string& verb :
         {std::string("--info"), "--png " + quoted(folder.path() / "cut.png")}) {
        const ToolRun run = runTool("--series " + given + " --slice 3 " + verb);
        EXPECT_EQ(run.exitCode, 1) << verb;
        ASSERT_EQ(run.messages.size(), 1u) << run.output;
        EXPECT_TRUE(run.messages[0].starts_with("This file does not have enough data")) << verb;
    }
}

// Two echoes at three positions: two volumes of three slices, the one asked for by --volume.
TEST(DiExport, VolumeSelectsTheEchoOfASeries) {
    TemporaryFolder folder;
    std::string first;
    for (int k = 0; k < 3; ++k)
        for (int echo = 1; echo <= 2; ++echo) {
            DicomBuilder image;
            image.preamble().transferSyntax("1.2.840.10008.1.2.1");
            image.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
            image.text(0x0018, 0x0086, "IS", std::to_string(echo));
            image.text(0x0020, 0x000E, "UI", "1.2.840.99.4")
                .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
            image.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(5 * k));
            image.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 1);
            image.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
            const auto value = static_cast<std::uint16_t>(10 * (k + 1) + echo);
            const std::string name = "e" + std::to_string(echo) + "k" + std::to_string(k) + ".dcm";
            const std::string file = folder.write(name, pixels16(image, {value}).bytes());
            if (first.empty()) first = file;
        }
    const std::string given = quoted(std::filesystem::path(first));
    const ToolRun info = runTool("--series --info " + given);
    EXPECT_EQ(info.fields.at("volumes"), "2");
    EXPECT_EQ(info.fields.at("zDim"), "3");
    EXPECT_EQ(runTool("--info " + given).fields.at("volumes"), "1") << "a file alone";
    const std::filesystem::path raw = folder.path() / "v2s3.raw";
    ASSERT_EQ(runTool("--series " + given + " --volume 2 --slice 3 --raw " + quoted(raw)).exitCode,
              0);
    EXPECT_EQ(readWholeFile(raw), (std::vector<std::uint8_t>{32, 0}));
    // Given a file of the second echo, the same volume, or the first, is asked for as well.
    const std::string second = quoted(folder.path() / "e2k0.dcm");
    for (const auto& [volume, sample] : {std::pair{2, 32}, {1, 31}}) {
        std::filesystem::remove(raw);
        const ToolRun run = runTool("--series " + second + " --volume " + std::to_string(volume) +
                                    " --slice 3 --raw " + quoted(raw));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(readWholeFile(raw), (std::vector<std::uint8_t>{std::uint8_t(sample), 0}));
    }
    const std::filesystem::path slices = folder.path() / "echo2";
    EXPECT_EQ(runTool("--series " + given + " --volume 2 --all-slices " + quoted(slices)).exitCode,
              0);
    EXPECT_TRUE(std::filesystem::exists(slices / "slice-0003.png"));
    EXPECT_FALSE(std::filesystem::exists(slices / "slice-0004.png"));
    const ToolRun beyond =
        runTool("--series " + given + " --volume 3 --png " + quoted(folder.path() / "no.png"));
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.output.find("error: the image has no volume 3 (it has 2)"), std::string::npos)
        << beyond.output;
    EXPECT_EQ(runTool("--volume 0 --info " + given).exitCode, 2);
}

// A series with a missing slice still opens; the uneven spacing is told on standard error.
TEST(DiExport, SeriesGeometryIsToldAsAMessage) {
    TemporaryFolder folder;
    std::string first;
    for (const int z : {0, 5, 10, 20}) { // 15 is missing
        DicomBuilder image;
        image.preamble().transferSyntax("1.2.840.10008.1.2.1");
        image.header(0x0009, 0x1001, "OB", 300).fill(300, 0);
        image.text(0x0020, 0x000E, "UI", "1.2.840.99.4")
            .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        image.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(z));
        image.uint16(0x0028, 0x0010, 1).uint16(0x0028, 0x0011, 1);
        image.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        const std::string file =
            folder.write("z" + std::to_string(z) + ".dcm",
                         pixels16(image, {static_cast<std::uint16_t>(z)}).bytes());
        if (first.empty()) first = file;
    }
    const ToolRun run = runTool("--series --info " + quoted(std::filesystem::path(first)));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.fields.at("zDim"), "4");
    ASSERT_EQ(run.messages.size(), 1u) << run.output;
    EXPECT_TRUE(run.messages.front().starts_with("Uneven slice spacing")) << run.messages.front();
}

// A DICOMDIR given with --series opens its largest series.
TEST(DiExport, SeriesOfADicomdirIsItsLargest) {
    const ToolRun run = runTool("--series --info " + quoted(std::filesystem::path(DIB_TEST_DATA) /
                                                            "dicomdir" / "DICOMDIR"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.fields.at("zDim"), "2");
    EXPECT_EQ(run.fields.at("seriesDescription"), "Head axial");
}

// A slice that cannot be shown writes nothing, not the picture of the slice shown before: a file
// that does not hold its first slice is refused at open, a slice beyond the image (or beyond the
// slices a file cut short holds) or one that cannot be decoded fails the call.
TEST(DiExport, WritesNothingForASliceThatCannotBeShown) {
    TemporaryFolder folder;
    DicomBuilder threeFrames;
    threeFrames.preamble().transferSyntax("1.2.840.10008.1.2.1");
    threeFrames.header(0x0009, 0x1001, "OB", 300).fill(300, 0).text(0x0028, 0x0008, "IS", "3");
    threeFrames.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
    threeFrames.uint16(0x0028, 0x0100, 8).uint16(0x0028, 0x0101, 8);
    threeFrames.header(0x7FE0, 0x0010, "OB", 12).fill(12, 9);
    // Two 64 × 64 RLE frames, the second cut to 16 bytes: too few to make a frame.
    DicomBuilder cutRle;
    cutRle.preamble().transferSyntax("1.2.840.10008.1.2.5").text(0x0028, 0x0008, "IS", "2");
    cutRle.uint16(0x0028, 0x0010, 64).uint16(0x0028, 0x0011, 64);
    cutRle.uint16(0x0028, 0x0100, 8).uint16(0x0028, 0x0101, 8);
    std::vector<std::uint8_t> segment;
    for (int run = 0; run < 32; ++run) segment.insert(segment.end(), {0x81, 0x40});
    const std::vector<std::uint8_t> whole = rleFragment({segment});
    cutRle.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0).item(whole);
    cutRle.item(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 16)).sequenceEnd();

    const std::string regressions = DIB_FUZZ_REGRESSIONS;
    const std::string tooLittleData = "This file does not have enough data for the image size:";
    const struct {
        std::string file;
        std::string arguments;
        std::string message; // the start of the one message, or the error line
    } cases[] = {
        {regressions + "/open_path/frames_claimed_2147483647.dcm", "--slice 3",
         "error: the image has no slice 3 (it has 2)"},
        {folder.write("first_cut.dcm", firstFrameCut()), "", tooLittleData},
        {folder.write("three.dcm", threeFrames.bytes()), "--slice 9",
         "error: the image has no slice 9 (it has 3)"},
        {folder.write("cut.dcm", cutRle.bytes()), "--slice 2", ""},
    };
    const auto picture = folder.path() / "picture.png";
    for (const auto& c : cases) {
        for (const char* verb : {"--png", "--raw"}) {
            const ToolRun run = runTool(quoted(std::filesystem::path(c.file)) + " " + c.arguments +
                                        " " + verb + " " + quoted(picture));
            EXPECT_EQ(run.exitCode, 1) << c.file << ' ' << verb;
            EXPECT_FALSE(std::filesystem::exists(picture)) << c.file << ' ' << verb;
            const std::vector<std::string>& said =
                c.message.starts_with("error:") ? run.otherLines : run.messages;
            if (c.message.empty()) {
                EXPECT_EQ(run.messages, std::vector<std::string>{}) << c.file;
            } else {
                ASSERT_EQ(said.size(), 1u) << c.file << '\n' << run.output;
                EXPECT_TRUE(said[0].starts_with(c.message)) << said[0];
            }
        }
        EXPECT_EQ(
            runTool("--info " + quoted(std::filesystem::path(c.file)) + " " + c.arguments).exitCode,
            1)
            << c.file;
    }
    // The slice shown first, or below it, is still written.
    EXPECT_EQ(runTool(quoted(folder.path() / "three.dcm") + " --slice 0 --png " + quoted(picture))
                  .exitCode,
              0);
    EXPECT_TRUE(std::filesystem::exists(picture));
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

TEST(DiExport, SeveralFilesInOneCall) {
    const std::filesystem::path data = DIB_TEST_DATA;
    const auto grey = data / "compressed" / "rle16_2frame.dcm";
    const auto colour = data / "compressed" / "palette8.dcm";
    // Each file's block is what the file alone gives, after a line naming it.
    const ToolRun both = runTool("--info " + quoted(grey) + " " + quoted(colour));
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(both.output,
              "file=" + grey.string() + "\n" + runTool("--info " + quoted(grey)).output +
                  "file=" + colour.string() + "\n" + runTool("--info " + quoted(colour)).output);
    // One refused file fails the call; the others are still done.
    const ToolRun refused = runTool("--info /nonexistent/x.dcm " + quoted(grey));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.messages,
              std::vector<std::string>{"Unable to find the file: /nonexistent/x.dcm"});
    EXPECT_EQ(refused.fields.at("imageOK"), "true");
    EXPECT_TRUE(refused.output.starts_with("file=/nonexistent/x.dcm\nmessage: Unable to find the "
                                           "file: /nonexistent/x.dcm\nfile="))
        << refused.output;

    TemporaryFolder folder;
    for (const std::string verb : {"png", "raw"}) {
        const auto out = folder.path() / verb; // made by the tool
        ASSERT_EQ(runTool(quoted(grey) + " " + quoted(colour) + " --zoom 150 --" + verb + " " +
                          quoted(out))
                      .exitCode,
                  0)
            << verb;
        for (const auto& file : {grey, colour}) {
            const auto alone = folder.path() / ("alone." + verb);
            ASSERT_EQ(
                runTool(quoted(file) + " --zoom 150 --" + verb + " " + quoted(alone)).exitCode, 0);
            EXPECT_EQ(readWholeFile(out / (file.stem().string() + "." + verb)),
                      readWholeFile(alone))
                << file << ' ' << verb;
        }
    }
    // Two files of one name would write over each other.
    const ToolRun clash = runTool(quoted(grey) + " " + quoted(folder.path() / "rle16_2frame.dcm") +
                                  " --png " + quoted(folder.path() / "clash"));
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "clash"));
}

TEST(DiExport, LoadsQtOnlyForTheOverlayAndBitmaps) {
    const std::filesystem::path data = DIB_TEST_DATA;
    const std::string dicom = quoted(data / "compressed" / "rle16_2frame.dcm");
    TemporaryFolder folder;
    const std::string png = quoted(folder.path() / "out.png");
    const auto loadsQt = [](const std::string& arguments) {
        const ToolRun run = runTool(arguments, "env LD_DEBUG=libs");
        EXPECT_EQ(run.exitCode, 0) << arguments;
        return run.output.find("libQt6Gui") != std::string::npos;
    };
    EXPECT_FALSE(loadsQt("--info " + dicom));
    EXPECT_FALSE(loadsQt(dicom + " --zoom 150 --png " + png));
    EXPECT_FALSE(loadsQt(dicom + " --raw " + quoted(folder.path() / "out.raw")));
    EXPECT_FALSE(loadsQt(dicom + " --all-slices " + quoted(folder.path() / "slices")));
    EXPECT_TRUE(loadsQt(dicom + " --overlay --png " + png));
    EXPECT_TRUE(loadsQt("--info " + quoted(data / "tiny.bmp")));

    // A copy without its Qt part does the rest, and says what is missing for the overlay; an
    // installed copy finds the part under its prefix.
    const auto bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(DI_EXPORT, bin / "di_export");
    const std::string copy = (bin / "di_export").string();
    EXPECT_EQ(runProgram(copy, "--info " + dicom).exitCode, 0);
    const ToolRun withoutPart = runProgram(copy, dicom + " --overlay --png " + png);
    EXPECT_EQ(withoutPart.exitCode, 1);
    EXPECT_NE(withoutPart.output.find("di_export_qt.so"), std::string::npos) << withoutPart.output;
    const auto installed = folder.path() / "lib" / "di-browser";
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(std::filesystem::path(DI_EXPORT).parent_path() / "di_export_qt.so",
                               installed / "di_export_qt.so");
    EXPECT_EQ(runProgram(copy, dicom + " --overlay --png " + png).exitCode, 0);
}

namespace {

// The colour type in a PNG's header chunk: 0 grey, 2 RGB.
int pngColourType(const std::vector<std::uint8_t>& png) {
    return png.size() > 25 ? png[25] : -1;
}

// The zlib stream of a PNG: the data of its IDAT chunks, joined.
std::vector<std::uint8_t> imageData(const std::vector<std::uint8_t>& png, int& chunks) {
    std::vector<std::uint8_t> data;
    chunks = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 |
                                   png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT")) {
            data.insert(data.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
            ++chunks;
        }
        at += 12 + length;
    }
    return data;
}

struct Stretch {
    std::filesystem::path file;
    int zoom;
    int colourType;
};

// Without smoothing the picture keeps the frame's size and the image control stretches it: the
// written picture is what Qt's fast transformation makes of the unzoomed one, as the window
// shows it.
void expectWindowsStretch(const Stretch& stretch) {
    TemporaryFolder folder;
    const auto plain = folder.path() / "plain.png", zoomed = folder.path() / "zoomed.png";
    const std::string file = quoted(stretch.file);
    EXPECT_EQ(runTool(file + " --png " + quoted(plain)).exitCode, 0);
    EXPECT_EQ(runTool(file + " --smooth off --zoom " + std::to_string(stretch.zoom) + " --png " +
                      quoted(zoomed))
                  .exitCode,
              0);
    const QImage picture =
        QImage(QString::fromStdString(plain.string())).convertToFormat(QImage::Format_RGB32);
    const QSize size(picture.width() * stretch.zoom / 100, picture.height() * stretch.zoom / 100);
    const QImage expected = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage written =
        QImage(QString::fromStdString(zoomed.string())).convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(written.isNull());
    EXPECT_TRUE(written == expected) << stretch.file.filename() << " at " << stretch.zoom << "%";
    EXPECT_EQ(pngColourType(readWholeFile(zoomed)), stretch.colourType) << stretch.file.filename();
}

} // namespace

TEST(DiExport, StretchedPicturesAreTheWindowsFastStretch) {
    const std::filesystem::path data = DIB_TEST_DATA;
    const auto grey = data / "compressed" / "rle16_2frame.dcm";  // 64 x 64
    const auto palette = data / "compressed" / "palette8.dcm";   // 64 x 64
    const auto picture = data / "colour" / "ycc_subsampled.jpg"; // a plain JPEG picture
    for (const Stretch& stretch :
         {Stretch{grey, 10, 0}, Stretch{grey, 30, 0}, Stretch{grey, 150, 0}, Stretch{grey, 170, 0},
          Stretch{grey, 500, 0}, Stretch{palette, 70, 2}, Stretch{palette, 230, 2},
          Stretch{picture, 90, 2}, Stretch{picture, 310, 2}})
        expectWindowsStretch(stretch);
}

TEST(CorpusDiExport, LargePicturesSpanSeveralImageDataChunks) {
    DIB_REQUIRE_CORPUS();
    // 256 x 1024 smoothed to 1280 x 5120 grey: several hundred kilobytes compressed.
    TemporaryFolder folder;
    const auto out = folder.path() / "large.png";
    ASSERT_EQ(runTool(quoted(*corpusFolder() / "dicom" / "JPEG-lossy.dcm") + " --zoom 500 --png " +
                      quoted(out))
                  .exitCode,
              0);
    const auto png = readWholeFile(out);
    int chunks = 0;
    const std::vector<std::uint8_t> data = imageData(png, chunks);
    EXPECT_GT(chunks, 1);
    // One stream across the chunks: whole, with its checksum, one filter byte and 1280 levels a
    // row.
    QByteArray stream(4, '\0');
    const std::size_t bytes = std::size_t{5120} * (1 + 1280);
    for (int i = 0; i < 4; ++i) stream[i] = static_cast<char>(bytes >> (24 - 8 * i));
    stream.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    EXPECT_EQ(static_cast<std::size_t>(qUncompress(stream).size()), bytes);
    EXPECT_EQ(QImage(QString::fromStdString(out.string())).size(), QSize(1280, 5120));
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
// Each slice has its own range, so --info --slice gives that slice's rescale.
TEST(CorpusPixels, RtDoseInGyMatchesPydicomWithinTheMappingStep) {
    DIB_REQUIRE_CORPUS();
    TemporaryFolder folder;
    const std::string raw = (folder.path() / "frame.raw").string();
    const auto file = quoted(*corpusFolder() / "dicom" / "rtdose.dcm");
    for (const int slice : {1, 5}) {
        const std::string chosen = " --slice " + std::to_string(slice);
        ASSERT_EQ(runTool(file + chosen + " --raw " + raw).exitCode, 0);
        const ToolRun info = runTool("--info " + file + chosen);
        ASSERT_EQ(info.exitCode, 0);
        const double slope = std::stod(info.fields.at("slope"));
        const double intercept = std::stod(info.fields.at("intercept"));
        const auto bytes = readWholeFile(raw);
        std::ifstream text(std::string(DIB_TEST_DATA) + "/depth/rtdose_frame" +
                           std::to_string(slice) + "_gy.txt");
        std::vector<double> doses(std::istream_iterator<double>(text), {});
        ASSERT_EQ(bytes.size(), 2 * doses.size());
        const auto [low, high] = std::minmax_element(doses.begin(), doses.end());
        const double step = (*high - *low) / 65280;
        for (std::size_t i = 0; i < doses.size(); ++i) {
            const auto stored = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            EXPECT_NEAR(stored * slope + intercept, doses[i], step)
                << "slice " << slice << ' ' << i;
        }
    }
}

// --info gives the Modality LUT and the rescale that turns --raw's samples into the table's
// values, pydicom's apply_modality_lut (tests/data/values/make_lut_rgb_fixtures.py); of 32-bit
// colour, the rescale that turns its bytes into the samples pydicom decodes.
TEST(DiExport, RawAndInfoGiveTheValuesOfModalityLutsAndDeepColour) {
    TemporaryFolder folder;
    const std::string raw = (folder.path() / "frame.raw").string();
    const std::filesystem::path values = std::filesystem::path(DIB_TEST_DATA) / "values";
    const auto exported = [&](const std::string& file) {
        EXPECT_EQ(runTool(quoted(values / file) + " --raw " + raw).exitCode, 0) << file;
        const ToolRun info = runTool("--info " + quoted(values / file));
        const double slope = std::stod(info.fields.at("slope"));
        const double intercept = std::stod(info.fields.at("intercept"));
        return std::tuple{info, readWholeFile(raw), slope, intercept};
    };

    const auto [ct, samples, slope, intercept] = exported("ct_modality_lut.dcm");
    EXPECT_EQ(ct.fields.at("modalityLut"), "4096 entries from 200");
    ASSERT_EQ(samples.size(), 2u * 128 * 128);
    for (const auto& [index, value] : {std::pair{0, 0.0},
                                       {10 * 128 + 20, 0.0},
                                       {64 * 128 + 64, 46656.0},
                                       {127 * 128 + 127, 7854.0}}) {
        const auto at = static_cast<std::size_t>(2 * index);
        const auto stored = static_cast<std::int16_t>(samples[at] | samples[at + 1] << 8);
        EXPECT_EQ(stored * slope + intercept, value) << index;
    }

    const auto [rgb, bytes, step, lowest] = exported("rgb32_planar.dcm");
    EXPECT_EQ(rgb.fields.at("modalityLut"), "");
    std::vector<double> colours;
    for (const std::uint8_t byte : bytes) colours.push_back(byte * step + lowest);
    EXPECT_EQ(colours, (std::vector<double>{1000, 1066, 1132, 1011, 1077, 1143, 1022, 1088, 1154,
                                            1033, 1099, 1165, 1044, 1110, 1176, 1055, 1121, 1187}));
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
    // of plane p of matrix m; TIFF 10 (k + 1) at the first pixel of page k (unsigned 16-bit
    // pages are held 32768 lower, the rescale adding it back).
    struct Plane {
        const char* file;
        int slice;
        int firstSample;
        int sampleBytes;
    };
    TemporaryFolder folder;
    for (const Plane& plane :
         {Plane{"ecat/dynamic.v", 7, 1100, 2}, Plane{"ecat/dynamic.v", 15, 2400, 2},
          Plane{"ecat/single.v", 2, 100, 2}, Plane{"tiff/stack16_be.tif", 2, 20 + 32768, 2},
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

// Values beyond single precision (float64 data of ±1e308) cannot go into the rescale a slice is
// shown through: such a slice, and a volume holding it, are refused, saying so.
TEST(DiExport, ValuesTooLargeToShowAreRefused) {
    TemporaryFolder folder;
    NiftiFile doubles;
    doubles.dims = {2, 2, 2};
    doubles.datatype = 64;
    doubles.bitsPerVoxel = 64;
    const std::vector<double> values{1, 2, 3, 4, -1e308, 1e308, 0, 5}; // two slices of four
    doubles.voxels.resize(values.size() * sizeof(double));
    std::memcpy(doubles.voxels.data(), values.data(), doubles.voxels.size());
    const std::string file =
        quoted(std::filesystem::path(folder.write("doubles.nii", doubles.bytes())));
    EXPECT_EQ(runTool("--info " + file + " --roi 0,0,2,2").exitCode, 0) << "the first slice";
    const ToolRun second = runTool("--info " + file + " --slice 2 --roi 0,0,2,2");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.messages, std::vector<std::string>{"This slice holds values too large to "
                                                        "show (beyond 3.4e38 in magnitude)."});
    EXPECT_EQ(second.output.find("roi_"), std::string::npos) << second.output;
    const ToolRun plane =
        runTool(file + " --plane coronal --png " + quoted(folder.path() / "coronal.png"));
    EXPECT_EQ(plane.exitCode, 1);
    EXPECT_EQ(plane.otherLines,
              std::vector<std::string>{"error: The volume holds values too large to show (beyond "
                                       "3.4e38 in magnitude): the planes are off."});
}

// A plane of a 4D volume's second time point: the raw grid is nibabel's canonical array's
// plane (RAS+ reversed in x and y, superior at the top); the picture keeps the 0.5 × 1.25 mm
// proportions.
TEST(DiExport, PlaneWritesTheVoxelGridOrATrueProportionedPicture) {
    TemporaryFolder folder;
    const std::string nifti = std::string(DIB_TEST_DATA) + "/nifti/planes/las_aniso_4d.nii";
    const std::string raw = (folder.path() / "coronal.raw").string();
    ASSERT_EQ(runTool(nifti + " --volume 2 --plane coronal --slice 2 --raw " + raw).exitCode, 0);
    // The file's voxels hold 1000 t + 100 i + 10 j + k. LAS: i runs towards L as the plane's
    // columns do, j towards anterior (of 4: the second slice from the front is j = 2), and the
    // row y from the top is k = 2 - y.
    const std::vector<std::uint8_t> bytes = readWholeFile(raw);
    ASSERT_EQ(bytes.size(), 5u * 3u * 2u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::size_t at = 2 * static_cast<std::size_t>(y * 5 + x);
            EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 1000 + 100 * x + 20 + (2 - y))
                << x << ',' << y;
        }
    const std::string png = (folder.path() / "coronal.png").string();
    ASSERT_EQ(runTool(nifti + " --plane coronal --zoom 200 --png " + png).exitCode, 0);
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(),
              QSize(10, 15)); // 2.5 × 3.75 mm at 4 px/mm
    const ToolRun beyond = runTool(nifti + " --plane sagittal --slice 6 --png " + png);
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.otherLines,
              (std::vector<std::string>{"error: the sagittal plane has no slice 6 (it has 5)"}));
    EXPECT_EQ(runTool(nifti + " --plane lateral --png " + png).exitCode, 2);
    // Slices half a kilometre thick (a damaged header) would stretch the picture beyond what
    // screens and picture readers take: refused, not written for minutes.
    NiftiFile thick;
    thick.dims = {2, 2, 250};
    thick.voxelSizes = {1, 1, 5e5};
    thick.voxels.resize(2 * 2 * 250 * 2);
    const std::string stretched = folder.write("thick.nii", thick.bytes());
    const std::string tall = (folder.path() / "tall.png").string();
    const ToolRun refused = runTool(stretched + " --plane coronal --png " + tall);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.otherLines, (std::vector<std::string>{
                                      "error: the picture would be 2 x 125000000 pixels, longer a "
                                      "side than the 32767 pixels that screens and picture "
                                      "readers take"}));
    EXPECT_FALSE(std::filesystem::exists(tall));
}

// A volume whose first slice is blank (and which stores no window) is pictured in grey, slice
// and plane alike, from its volume's robust range: not white from slice 1's single value. Slice
// 1 itself shows black, as its air is; a window of the file's own still wins.
TEST(DiExport, PicturesStartFromTheVolumesWindow) {
    TemporaryFolder folder;
    NiftiFile nifti;
    nifti.dims = {32, 24, 16};
    for (int k = 0; k < 16; ++k)
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 32; ++c) {
                const int value = k == 0 ? 0 : 100 + 20 * c + 15 * r + 3 * k;
                nifti.voxels.push_back(static_cast<std::uint8_t>(value & 0xFF));
                nifti.voxels.push_back(static_cast<std::uint8_t>(value >> 8));
            }
    const std::string volume = folder.write("blank-first.nii", nifti.bytes());
    const auto greyLevels = [&](const std::string& arguments) {
        const std::string png = (folder.path() / "out.png").string();
        EXPECT_EQ(runTool(volume + ' ' + arguments + " --png " + png).exitCode, 0) << arguments;
        const QImage picture(QString::fromStdString(png));
        QSet<int> levels;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) levels.insert(qGray(picture.pixel(x, y)));
        return levels;
    };
    EXPECT_GT(greyLevels("--slice 8").size(), 50);
    for (const char* plane : {"coronal", "sagittal"})
        EXPECT_GT(greyLevels(std::string("--plane ") + plane + " --slice 12").size(), 50) << plane;
    EXPECT_EQ(greyLevels("").values(), QList<int>{0});

    // The same volume with cal_min 0 and cal_max 100 (bytes 124 and 128 of the header): its own
    // window, under which every voxel of anatomy is white.
    std::vector<std::uint8_t> windowed = nifti.bytes();
    const float calibration[2] = {100.0f, 0.0f};
    std::memcpy(windowed.data() + 124, calibration, sizeof calibration);
    const std::string stored = folder.write("windowed.nii", windowed);
    const std::string png = (folder.path() / "stored.png").string();
    ASSERT_EQ(runTool(stored + " --slice 8 --png " + png).exitCode, 0);
    EXPECT_EQ(qGray(QImage(QString::fromStdString(png)).pixel(5, 5)), 255);
}

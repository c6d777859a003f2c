// NIfTI-1 and NIfTI-2 against nibabel: its own test files and files it wrote for every data
// type, big-endian, a pair, gzip, scaling, a qform alone, no transform, a sagittal acquisition
// and five dimensions (tests/data/nifti/, expectations.txt made by make_fixtures.py). Each file
// is opened as the viewer opens it and every slice read by the loader, as stored.
#include "NiftiReader.h"
#include "Deflate.h"
#include "FormatRouter.h"
#include "Inflate.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "NiftiFile.h"
#include "OpenedFile.h"
#include "RecordingWindow.h"
#include "Renderer.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The NIfTI fixtures and their expectations.txt sit in the nifti folder under the test data root
// given at build time.
fs::path fixtures() {
    return fs::path(DIB_TEST_DATA) / "nifti";
}

// What nibabel reads from a file: its F line, and its slices' S (grey) or C (colour) lines.
struct ExpectedSlice {
    std::int32_t volume = 0;
    std::int32_t slice = 0;
    double sum = 0;
    std::array<double, 3> values{}; // grey: row 0 column 0, row 1 column 2, last row and column
                                    // colour: red, green, blue of row 1 column 2
};

// Filled by one F line (dims through intercept) and any number of S or C lines, each appending one
// slice; affine holds the first three rows of the voxel-to-RAS matrix row by row, so the
// translation sits at indices 3, 7 and 11.
struct ExpectedFile {
    std::string name;
    std::array<std::int32_t, 4> dims{}; // x, y, z, volumes
    std::array<double, 3> voxelSizes{};
    std::string source;
    std::array<double, 12> affine{};
    double slope = 1, intercept = 0;
    bool colour = false;
    std::vector<ExpectedSlice> slices;
};

// files[name] creates an entry the first time a name appears, so a file's slice lines may come
// before or after its F line. The classic locale keeps decimal points parsing the same under any
// global locale. A missing expectations.txt gives an empty map.
std::map<std::string, ExpectedFile> readExpectations() {
    std::ifstream in(fixtures() / "expectations.txt");
    std::map<std::string, ExpectedFile> files;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string kind, name;
        fields >> kind >> name;
        ExpectedFile& file = files[name];
        file.name = name;
        if (kind == "F") {
            for (auto& d : file.dims) fields >> d;
            for (auto& s : file.voxelSizes) fields >> s;
            fields >> file.source;
            for (auto& m : file.affine) fields >> m;
            fields >> file.slope >> file.intercept;
            continue;
        }
        ExpectedSlice& s = file.slices.emplace_back();
        // A file's colour flag ends up as the kind of its last slice line, so a file is expected
        // to use only S or only C lines.
        file.colour = kind == "C";
        fields >> s.volume >> s.slice >> s.sum >> s.values[0] >> s.values[1] >> s.values[2];
    }
    return files;
}

// Parsed once, on the first call, and shared by every test in this file.
const std::map<std::string, ExpectedFile>& expectations() {
    static const auto files = readExpectations();
    return files;
}

std::unique_ptr<OpenedFile> openFile(const fs::path& path) {
    return openAsViewer(path, OpenAs::anyFormat);
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double value : values) total += value;
    return total;
}

void expectAsNibabel(const ExpectedFile& e) {
    SCOPED_TRACE(e.name);
    const auto opened = openFile(fixtures() / e.name);
    ASSERT_TRUE(opened->backed);
    // The streamed message is only built when the expectation fails, so front() is only read from
    // a non-empty vector.
    EXPECT_TRUE(opened->messages.empty()) << opened->messages.front();
    const DICOMdata& d = opened->state.DICOMdata;
    EXPECT_EQ((std::array{d.xDim, d.yDim, d.zDim, d.volumeCount}), e.dims);
    EXPECT_NEAR(d.xMM, e.voxelSizes[0], 1e-6);
    EXPECT_NEAR(d.yMM, e.voxelSizes[1], 1e-6);
    EXPECT_NEAR(d.zMM, e.voxelSizes[2], 1e-6);
    EXPECT_EQ(d.orientationSource, e.source);
    ASSERT_TRUE(d.voxelToRas);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR((*d.voxelToRas)[i], e.affine[i], 1e-5 * (std::abs(e.affine[i]) + 1)) << i;
    // The slope and intercept nibabel reports are compared with the rescale of slice 1, built from
    // the file's own slope and intercept.
    const Rescale file =
        fileRescaleOfSlice(d, 1, {opened->state.fileSlope, opened->state.fileIntercept});
    EXPECT_FLOAT_EQ(file.slope, e.slope);
    EXPECT_FLOAT_EQ(file.intercept, e.intercept);
    // One expected line per slice of every volume: for example, zDim 3 and 2 volumes need 6 lines.
    ASSERT_EQ(e.slices.size(), static_cast<std::size_t>(d.zDim) * d.volumeCount);
    const auto columns = static_cast<std::size_t>(d.xDim);
    for (const ExpectedSlice& s : e.slices) {
        SCOPED_TRACE("volume " + std::to_string(s.volume) + " slice " + std::to_string(s.slice));
        // With zDim 3, volume 2's slice 1 is loader slice (2 - 1) × 3 + 1 = 4.
        const std::vector<double> values = opened->slice((s.volume - 1) * d.zDim + s.slice);
        if (e.colour) {
            // Colour slices interleave three values per pixel, so pixel p's red, green and blue
            // sit at 3p, 3p + 1 and 3p + 2.
            ASSERT_EQ(values.size(), 3 * columns * d.yDim);
            EXPECT_EQ(sum(values), s.sum);
            // Row 1, column 2 is pixel columns + 2 in row-major order; an image of a single row
            // falls back to pixel 0.
            const std::size_t pixel = d.yDim > 1 ? columns + 2 : 0;
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(values[3 * pixel + c], s.values[c]);
            continue;
        }
        ASSERT_EQ(values.size(), columns * d.yDim);
        // Deeper samples are mapped onto 16 bits: each value is exact to one step of the
        // mapping (the loaded slope), and to a float's precision.
        const auto tolerance = [&](double value) {
            // For example, with a loaded slope of 0.5 a value of 1000 may be off by 0.5 + 0.001.
            return std::abs(double{opened->state.DICOMdata.slope}) + 1e-6 * std::abs(value);
        };
        double sumTolerance = 0;
        // Each voxel's own allowance is added, so the sum's tolerance grows with the voxel count.
        for (const double v : values) sumTolerance += tolerance(v);
        EXPECT_NEAR(sum(values), s.sum, sumTolerance);
        // Grey images also need a third column before row 1, column 2 exists; otherwise pixel 0 is
        // compared again.
        const std::size_t middle = d.yDim > 1 && d.xDim > 2 ? columns + 2 : 0;
        EXPECT_NEAR(values.front(), s.values[0], tolerance(s.values[0]));
        EXPECT_NEAR(values[middle], s.values[1], tolerance(s.values[1]));
        EXPECT_NEAR(values.back(), s.values[2], tolerance(s.values[2]));
    }
}

} // namespace

// complex64.nii is skipped because RefusesWhatCannotBeShown expects it to be refused; the lower
// bound catches an expectations file that lost most of its entries.
TEST(NiftiReader, EveryFileAsNibabelReadsIt) {
    if (!fs::exists(fixtures() / "expectations.txt")) GTEST_SKIP() << "no NIfTI fixtures";
    std::size_t checked = 0;
    for (const auto& [name, file] : expectations()) {
        if (name == "complex64.nii") continue;
        expectAsNibabel(file);
        ++checked;
    }
    EXPECT_GE(checked, 30u);
}

TEST(NiftiReader, RoutedBySignature) {
    const auto head = [](const std::string& name) {
        // Only the first routedHeadBytes bytes are read, as routing sees them, so both checks
        // judge a file by its head alone.
        return readFileHead((fixtures() / name).string(), routedHeadBytes).bytes;
    };
    struct Case {
        std::string file;
        bool nifti;
    };
    for (const Case& c : std::vector<Case>{{"anatomical.nii", true},
                                           {"example_nifti2.nii.gz", true},
                                           {"standard.nii.gz", true},
                                           {"pair.hdr", true},
                                           {"bigendian_int16.nii", true},
                                           {"nifti2_4d.nii", true},
                                           {"Pair.IMG", false},
                                           {"expectations.txt", false}}) {
        const auto bytes = head(c.file);
        EXPECT_EQ(isNiftiHeader(bytes), c.nifti) << c.file;
        EXPECT_EQ(routeHeader(bytes, c.file, 1 << 20) == HeaderFormat::nifti, c.nifti) << c.file;
    }
    // The same header with its magic spoilt, or its size field, is not NIfTI.
    auto spoilt = head("type_int16.nii");
    // NIfTI-1 keeps its magic at byte 344, so byte 345 is the magic's second character.
    spoilt[345] = 'x';
    EXPECT_FALSE(isNiftiHeader(spoilt));
    auto resized = head("type_int16.nii");
    // Byte 0 belongs to sizeof_hdr, which NIfTI-1 fixes at 348; overwriting it gives another size.
    resized[0] = 0x5D;
    EXPECT_FALSE(isNiftiHeader(resized));
}

TEST(NiftiReader, RefusesWhatCannotBeShown) {
    TemporaryFolder folder;
    const auto bytesOf = [](const std::string& name) {
        std::ifstream in(fixtures() / name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // The bytes are written as given, in the file's own byte order: the cases below write
    // little-endian values into NIfTI-1 fields at their standard offsets (datatype at 70, dim[0]
    // at 40, dim[1] at 42, vox_offset at 108).
    auto withField = [&](std::vector<std::uint8_t> bytes, std::size_t offset,
                         std::vector<std::uint8_t> value) {
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(offset));
        return bytes;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const std::string damaged =
        "This NIfTI header is damaged: its dimensions or voxel offset cannot be true.";
    // NIfTI-2 keeps its scaling in doubles, beyond what the single-precision rescale holds.
    const auto scaled = [](double slope, double intercept) {
        // A minimal NIfTI-2 file with two voxels, so that only the scaling can make it unshowable:
        // a slope of 1e300 or an intercept of -1e39 both exceed a float's largest value, about
        // 3.4e38.
        NiftiFile file;
        file.version = 2;
        file.slope = slope;
        file.intercept = intercept;
        file.voxels.resize(2);
        return file.bytes();
    };
    const std::string tooLarge = "This NIfTI file's scl_slope and scl_inter give values too "
                                 "large to show (beyond 3.4e38 in magnitude).";
    const std::vector<Case> cases{
        {"slope.nii", scaled(1e300, 0), tooLarge},
        {"intercept.nii", scaled(1, -1e39), tooLarge},
        {"complex.nii", bytesOf("complex64.nii"),
         "This NIfTI file holds complex values, which cannot be shown."},
        {"float128.nii", withField(bytesOf("type_int16.nii"), 70, {0x00, 0x06}),
         "This NIfTI file holds 128-bit floating-point values, which cannot be shown."},
        {"unknown.nii", withField(bytesOf("type_int16.nii"), 70, {0x03, 0x00}),
         "This NIfTI file has a data type this software can not read: 3."},
        {"dim0.nii", withField(bytesOf("type_int16.nii"), 40, {0x00, 0x00}), damaged},
        {"dim8.nii", withField(bytesOf("type_int16.nii"), 40, {0x08, 0x00}), damaged},
        {"negative.nii", withField(bytesOf("type_int16.nii"), 42, {0xFF, 0xFF}), damaged},
        // vox_offset -1 (float)
        {"offset.nii", withField(bytesOf("type_int16.nii"), 108, {0x00, 0x00, 0x80, 0xBF}),
         damaged},
    };
    // Each damaged copy is written to the temporary folder and opened; a refused file must not be
    // backed and must give exactly its one message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = openFile(folder.write(c.name, c.bytes));
        EXPECT_FALSE(opened->backed);
        EXPECT_EQ(opened->messages, std::vector<std::string>{c.message});
    }
}

TEST(NiftiReader, CompressedFileBoundedAndCutShort) {
    TemporaryFolder folder;
    std::ifstream in(fixtures() / "gzip_float32.nii.gz", std::ios::binary);
    const std::vector<std::uint8_t> gz(std::istreambuf_iterator<char>(in), {});
    // Inflated, the file is 352 + 2 × 24 × 4 bytes: a budget below that refuses it.
    setMemoryBudget(400);
    const auto tooLarge = openFile(fs::path(folder.write("big.nii.gz", gz)));
    // The budget is set back to 0 right after the open, before any ASSERT could leave the test
    // early and carry the small budget into later tests.
    setMemoryBudget(0);
    EXPECT_FALSE(tooLarge->backed);
    EXPECT_EQ(tooLarge->messages,
              std::vector<std::string>{"This compressed NIfTI file is too large to read."});
    // A stream cut inside its second volume keeps the first.
    const auto whole = inflateWhole(gz, 1 << 20);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 352u + 2 * 24 * 4);
    std::vector<std::uint8_t> cut(gz.begin(), gz.end());
    // Starting 9 bytes short of the whole stream, one byte past its 8-byte gzip trailer, the
    // stream is cut a byte at a time until it inflates to less than 352 + 96 + 96 = 544 bytes,
    // i.e. into the second volume. The loop relies on inflateWhole returning what a cut stream
    // yields rather than nothing.
    for (std::size_t keep = gz.size() - 9; keep > 20; --keep) {
        cut.resize(keep);
        if (inflateWhole(cut, 1 << 20)->size() < 352 + 24 * 4 + 24 * 4) break;
    }
    const std::size_t inflated = inflateWhole(cut, 1 << 20)->size();
    // The cut must still leave the header and the whole first volume, 352 + 96 = 448 bytes, or the
    // expected one volume could not be kept.
    ASSERT_GE(inflated, 352u + 24 * 4);
    const auto opened = openFile(fs::path(folder.write("cut.nii.gz", cut)));
    EXPECT_TRUE(opened->backed);
    EXPECT_EQ(opened->state.DICOMdata.volumeCount, 1);
    EXPECT_EQ(
        opened->messages,
        std::vector<std::string>{"This file holds only 1 of the 2 volumes its header describes."});
}

TEST(NiftiReader, GzipMembersOneAfterAnother) {
    std::ifstream in(fixtures() / "standard.nii.gz", std::ios::binary);
    const std::vector<std::uint8_t> gz(std::istreambuf_iterator<char>(in), {});
    // A second gzip member appended to the first must inflate to both contents in turn, with the
    // second half equal to the first.
    const auto once = inflateWhole(gz, 1 << 20);
    std::vector<std::uint8_t> twice = gz;
    twice.insert(twice.end(), gz.begin(), gz.end());
    const auto joined = inflateWhole(twice, 1 << 20);
    ASSERT_TRUE(once && joined);
    ASSERT_EQ(joined->size(), 2 * once->size());
    EXPECT_TRUE(
        std::equal(once->begin(), once->end(), joined->begin() + static_cast<long>(once->size())));
    // The second argument caps the inflated size: twice the content less one byte is refused
    // outright.
    EXPECT_FALSE(inflateWhole(twice, 2 * once->size() - 1)) << "one byte over the limit";
    // inflateHead stops after the requested count, here three bytes into the second member.
    EXPECT_EQ(inflateHead(twice, once->size() + 3),
              std::vector<std::uint8_t>(joined->begin(), joined->begin() + once->size() + 3));
}

// A stream that inflates far beyond the voxels its header describes (a bomb) is inflated as far
// as they go: it opens within a budget its whole stream would pass, and costs what its voxels do.
TEST(NiftiReader, CompressedFileInflatedAsFarAsItsVoxels) {
    TemporaryFolder folder;
    std::ifstream in(fixtures() / "gzip_float32.nii.gz", std::ios::binary);
    const std::vector<std::uint8_t> gz(std::istreambuf_iterator<char>(in), {});
    // The content is padded with 4 MiB of zeros, far beyond the 1 MiB budget. 16 + MAX_WBITS asks
    // zlib for a gzip wrapper, so the file is read as .nii.gz.
    std::vector<std::uint8_t> content = *inflateWhole(gz, 1 << 20);
    const std::size_t voxelsEnd = content.size();
    content.resize(voxelsEnd + (4 << 20)); // zeros, deflated a thousandfold
    setMemoryBudget(1 << 20);
    const auto opened =
        openFile(fs::path(folder.write("bomb.nii.gz", deflated(content, 16 + MAX_WBITS))));
    setMemoryBudget(0);
    EXPECT_TRUE(opened->backed);
    EXPECT_TRUE(opened->messages.empty());
    const auto& bytes = opened->state.DICOMdata.inflatedFile;
    ASSERT_TRUE(bytes);
    // Only the header and voxels are inflated and kept, never the trailing zeros.
    EXPECT_LE(bytes->size(), voxelsEnd);
}

// As a user opens them in the viewer: the pair through either half, the start window from
// cal_min and cal_max, the description and units in the overlay.
TEST(NiftiReader, OpenedInTheViewer) {
    RecordingWindow screen;
    // The picture loader returns no picture; only NIfTI files are opened here.
    Viewer viewer{screen, [](const std::string&) { return std::optional<Picture>(); }};
    ScopedMessageRecorder messages;
    // Both halves of the pair must open the same image, each taking its orientation from the
    // sform.
    for (const std::string half : {"pair.hdr", "Pair.IMG"}) {
        viewer.openImage((fixtures() / half).string());
        EXPECT_TRUE(viewer.state().imageOK) << half;
        EXPECT_EQ(viewer.state().DICOMdata.orientationSource, "sform") << half;
        EXPECT_EQ(viewer.state().DICOMdata.allocBits, 16) << half;
    }
    viewer.openImage((fixtures() / "window_float32.nii").string());
    EXPECT_NEAR(viewer.DCMwinWidth(), 0.06, 1e-6);
    EXPECT_NEAR(viewer.DCMwinCenter(), 0.05, 1e-6);
    viewer.openImage((fixtures() / "scaled_int16.nii").string());
    EXPECT_NEAR(viewer.DCMwinWidth(), 280, 1e-6);
    EXPECT_NEAR(viewer.DCMwinCenter(), 160, 1e-6);
    viewer.openImage((fixtures() / "nifti2_4d.nii").string());
    EXPECT_EQ(viewer.volumeCount(), 2);
    // The overlay is laid out for a 200 × 200 view; its first four lines name the format, the
    // header's description and the spatial and time units.
    const OverlayText text = overlayText(viewer.state(), {200, 200});
    EXPECT_EQ(text.lines[0], "Image - ");
    EXPECT_EQ(text.lines[1], "   Format: NIfTI-2");
    EXPECT_EQ(text.lines[2], "   Description: NIfTI-2 fixture");
    EXPECT_EQ(text.lines[3], "   Units: mm, s");
    EXPECT_TRUE(messages.messages().empty()) << messages.messages().front();
}

// A qform is taken as the reference library (nifti1_io) takes it: a voxel size that is not above
// 0 counts as 1, and any negative pixdim[0] as a qfac of -1 (the third axis reversed).
TEST(NiftiReader, AQformWithoutPositiveSizesIsTakenAsTheReferenceLibraryTakesIt) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::array<double, 3> sizes;
        double qfac;
        std::array<double, 3> diagonal;
    };
    // The expected diagonal, traced: in "sizes", 0 counts as 1, giving {2, 1, 3}; in "negative
    // size", -2 counts as 1 and qfac 0, not negative, keeps the third axis, giving {1, 4, 3}; in
    // "qfac", -0.5 reverses the third axis, giving {2, 4, -3}.
    const Case cases[] = {
        {"sizes", {2, 0, 3}, 1, {2, 1, 3}},
        {"negative size", {-2, 4, 3}, 0, {1, 4, 3}},
        {"qfac", {2, 4, 3}, -0.5, {2, 4, -3}},
    };
    for (const Case& c : cases) {
        NiftiFile file;
        file.dims = {2, 2, 2};
        file.voxelSizes = c.sizes;
        file.qfac = c.qfac;
        file.qformCode = 1;
        // The last three quaternion entries become the translation, 10, 20 and 30, at indices 3, 7
        // and 11 of the expected matrix.
        file.quaternion = {0, 0, 0, 10, 20, 30}; // no rotation
        file.voxels.resize(16);
        const auto opened = openFile(folder.write(std::string(c.name) + ".nii", file.bytes()));
        const DICOMdata& d = opened->state.DICOMdata;
        EXPECT_EQ(d.orientationSource, "qform") << c.name;
        ASSERT_TRUE(d.voxelToRas) << c.name;
        const std::array<double, 12> expected{
            c.diagonal[0], 0, 0, 10, 0, c.diagonal[1], 0, 20, 0, 0, c.diagonal[2], 30};
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_DOUBLE_EQ((*d.voxelToRas)[i], expected[i]) << c.name << " " << i;
    }
}

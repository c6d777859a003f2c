/*
 * Checks how routeHeader picks a header format from a file's bytes, size and name, how
 * headerFileFor sends a data file to the header beside it, and how the fixed-layout readers fill a
 * DICOMdata. Helpers build zero buffers with magic text or 16-bit values at fixed offsets, so each
 * case differs from the fallback only where a format's test looks. The tests run in a fixed order,
 * so cases that would match two formats show which comes first; anything unmatched and not too
 * small routes to DICOM.
 */
#include "FormatRouter.h"

#include "DicomReader.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every case starts from zeros, so only the markers written afterwards can match a format.
Bytes zeros(std::size_t size) {
    return Bytes(size, 0);
}

// Copies text without any terminator; offset plus text.size() must lie inside bytes, as nothing
// checks it.
Bytes& put(Bytes& bytes, std::size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    return bytes;
}

// Takes the buffer by value so calls can nest, as in with(with(zeros(n), ...), ...).
Bytes with(Bytes bytes, std::size_t offset, const std::string& text) {
    return put(bytes, offset, text);
}

// Example: 12345 is 0x3039; little-endian puts 0x39 at offset and 0x30 after it, big-endian the
// reverse.
Bytes withU16(Bytes bytes, std::size_t offset, std::uint16_t value, bool bigEndian) {
    bytes[offset + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(value & 0xFF);
    return bytes;
}

// Width at 370 and height at 372, little-endian, in 6000 bytes opening with two marker bytes; the
// router also checks the width against a list, so 300 is refused.
Bytes elscint(std::uint16_t width, std::uint16_t height) {
    Bytes bytes = withU16(withU16(zeros(6000), 370, width, false), 372, height, false);
    bytes[0] = 0xCE;
    bytes[1] = 0xFA;
    return bytes;
}

// Two big-endian numbers at 322 and 326 behind the first bytes 1 and 2; routing also needs the
// size to fit and the first number to be nonzero.
Bytes olderPicker(std::size_t size, std::uint16_t a, std::uint16_t b) {
    Bytes bytes = withU16(withU16(zeros(size), 322, a, true), 326, b, true);
    bytes[0] = 1;
    bytes[1] = 2;
    return bytes;
}

// what labels a failure, name is the file name passed with the bytes, and expected the format it
// must route to.
struct RouteCase {
    const char* what;
    Bytes bytes;
    std::string name;
    HeaderFormat expected;
};

} // namespace

TEST(FormatRouter, TestsRunInTheirOrderAndTheFirstMatchWins) {
    const Bytes dicomMagic = with(zeros(400), 128, "DICM");
    // VoxBo needs more than 5820 bytes; 300 zero bytes are too small while 400 fall back to DICOM;
    // Somatom and older Picker need exact sizes, 2048 + 4 × 131072 being four 256 × 256 slices of
    // 2-byte samples.
    const std::vector<RouteCase> cases = {
        {"VoxBo", with(zeros(5821), 0, "VB98"), "a.cub", HeaderFormat::voxBo},
        {"VoxBo too small", with(zeros(5820), 0, "VB98"), "a.cub", HeaderFormat::dicom},
        {"VoxBo before Genesis", with(with(zeros(6000), 0, "VB98"), 3240, "IMGF"), "a",
         HeaderFormat::voxBo},
        {"Elscint", elscint(512, 340), "a", HeaderFormat::elscint},
        {"Elscint width not listed", elscint(300, 256), "a", HeaderFormat::dicom},
        {"Genesis at 3228", with(zeros(6000), 3228, "IMGF"), "a", HeaderFormat::genesis},
        {"TIFF little-endian", with(with(zeros(40), 0, "II"), 2, "*"), "a.tif", HeaderFormat::tiff},
        {"TIFF big-endian", with(zeros(40), 0, std::string("MM\0*", 4)), "a.tif",
         HeaderFormat::tiff},
        {"TIFF in a DICOM preamble is DICOM", with(with(dicomMagic, 0, "II"), 2, "*"), "a.dcm",
         HeaderFormat::dicom},
        {"BioRad", withU16(zeros(100), 54, 12345, false), "a.PIC", HeaderFormat::bioRad},
        {"BioRad needs its extension", withU16(zeros(400), 54, 12345, false), "a.raw",
         HeaderFormat::dicom},
        {"AFNI by extension alone", with(zeros(40), 0, "INTERFILE"), "a.HEAD", HeaderFormat::afni},
        {"Sun VFF", with(zeros(40), 0, "ncaa"), "a.vff", HeaderFormat::vff},
        {"Interfile after punctuation", with(zeros(40), 0, "!INTERFILE :="), "a.hv",
         HeaderFormat::interfile},
        {"Interfile skips other letters", with(zeros(40), 0, "INTERaFILE"), "a",
         HeaderFormat::interfile},
        {"Interfile in lower case", with(zeros(40), 0, "!interfile :="), "a.hv",
         HeaderFormat::interfile},
        {"PAR/REC", with(zeros(40), 0, "# === DATA DESCRIPTION"), "a.PAR", HeaderFormat::parRec},
        {"PAR/REC before DICOM", with(dicomMagic, 0, "# DATA DESCRIPTION"), "a.dcm",
         HeaderFormat::parRec},
        {"PAR/REC word beyond 20 bytes", with(zeros(400), 0, "#                  DATADESC"), "a",
         HeaderFormat::dicom},
        {"small unknown file", zeros(300), "a", HeaderFormat::tooSmall},
        {"Somatom", with(zeros(530432), 281, "SOMATOM"), "a", HeaderFormat::somatom},
        {"Somatom of another size", with(zeros(530433), 281, "SOMATOM"), "a", HeaderFormat::dicom},
        {"Vision before Somatom Plus", with(with(zeros(400), 0, "SIEMENS"), 96, "SIEMENS"), "a",
         HeaderFormat::magnetomVision},
        {"Somatom Plus", with(zeros(400), 0, "SIEMENS"), "a", HeaderFormat::somatomPlus},
        {"MINC", with(zeros(400), 0, std::string("CDF\x01", 4)), "a.mnc", HeaderFormat::minc},
        {"netCDF 64-bit offsets is not MINC 1", with(zeros(400), 0, std::string("CDF\x02", 4)),
         "a.mnc", HeaderFormat::dicom},
        {"ECAT", with(zeros(400), 0, "MATRIX7"), "a.v", HeaderFormat::ecat},
        {"Picker", with(zeros(400), 0, "*** "), "a", HeaderFormat::picker},
        {"older Picker", olderPicker(2048 + 4 * 131072, 256, 256), "a", HeaderFormat::olderPicker},
        {"older Picker of another size", olderPicker(2048 + 4 * 131072 + 2, 256, 256), "a",
         HeaderFormat::dicom},
        {"older Picker with no matrix", olderPicker(4096, 0, 256), "a", HeaderFormat::dicom},
        {"DICOM", dicomMagic, "a.dcm", HeaderFormat::dicom},
    };
    for (const RouteCase& routeCase : cases)
        EXPECT_EQ(routeHeader(routeCase.bytes, routeCase.name), routeCase.expected)
            << routeCase.what;
}

TEST(FormatRouter, DataFilesAreReadThroughTheirHeaderWhenOneLiesBeside) {
    const TemporaryFolder folder;
    const std::string rec = folder.write("scan.REC", Bytes(10));
    // No PAR file lies beside it yet, so the REC file is returned as it is.
    EXPECT_EQ(headerFileFor(rec), rec);
    const std::string par = folder.write("scan.PAR", Bytes(10));
    // Now that scan.PAR exists, the same REC path is sent to it.
    EXPECT_EQ(headerFileFor(rec), par);
    const std::string brik = folder.write("x+orig.BRIK", Bytes(10));
    const std::string head = folder.write("x+orig.HEAD", Bytes(10));
    EXPECT_EQ(headerFileFor(brik), head);
    // A HEAD file already is the header.
    EXPECT_EQ(headerFileFor(head), head);
}

TEST(FormatRouter, InlineLayoutsFillTheirFieldsAndKeepDefaultsForWhatIsMissing) {
    Bytes somatom = with(zeros(530432), 281, "SOMATOM");
    // The acquisition number comes out as 12 from '12.7' and the image number as 34 from after the
    // slash.
    put(somatom, 5999, std::string("12.7/34\0", 8));
    put(somatom, 5792, std::string("8.0\0", 4));
    put(somatom, 5841, std::string("256\0", 4));
    DICOMdata image;
    readSomatomHeader(somatom, image);
    EXPECT_EQ(image.acquisitionNumber, 12);
    EXPECT_EQ(image.imageNumber, 34);
    // imageStart and littleEndian are not written into the bytes, so they come from the reader
    // itself.
    EXPECT_EQ(image.imageStart, 6144);
    EXPECT_DOUBLE_EQ(image.zMM, 8.0);
    EXPECT_DOUBLE_EQ(image.xMM, 0.5);
    EXPECT_EQ(image.littleEndian, 0);

    DICOMdata plus;
    readSomatomPlusHeader(with(zeros(400), 0, "SIEMENS"), plus);
    // Only the magic is written, so imageStart comes from the reader and xDim and xMM keep their
    // defaults of 1.
    EXPECT_EQ(plus.imageStart, 8192);
    EXPECT_EQ(plus.xDim, 1);
    EXPECT_DOUBLE_EQ(plus.xMM, 1.0);

    Bytes picker = olderPicker(2048 + 4 * 131072, 256, 256);
    put(picker, 462, "5.0");
    // '0.9x3' reads as 0.93: the x is skipped and the digits on both sides join.
    put(picker, 594, "0.9x3");
    put(picker, 26, "DOE^JOHN");
    DICOMdata older;
    readOlderPickerHeader(picker, older);
    EXPECT_EQ(older.zDim, 4); // slices of 256 × 256 16-bit samples
    EXPECT_DOUBLE_EQ(older.zMM, 5.0);
    EXPECT_DOUBLE_EQ(older.xMM, 0.93);
    // Both x and y spacing come from the one field.
    EXPECT_DOUBLE_EQ(older.yMM, 0.93);
    EXPECT_EQ(older.patientName, "DOE^JOHN");
    EXPECT_EQ(older.imageStart, 2048);
}

// Number fields keep their digits and points wherever they lie among the 12 bytes; NUL pads
// them like any other byte. Names end at the first NUL.
TEST(FormatRouter, OlderPickerFieldsAroundNulBytes) {
    struct Case {
        const char* what;
        std::string zField; // at 462
        std::string name;   // at 26
        double zMM;
        std::string patientName;
    };
    using namespace std::string_literals;
    for (const Case& c : {
             Case{"NULs before the number",
                  "\0\0"
                  "5.0"s,
                  "DOE"s, 5.0, "DOE"},
             Case{"NULs between its digits",
                  "1\0"
                  "2.5\0"s,
                  "DOE\0JOHN"s, 12.5, "DOE"},
             Case{"only NULs", std::string(12, '\0'), "\0DOE"s, 1.0, ""},
             Case{"a digit past the 12 bytes", std::string(12, '\0') + "7", "DOE"s, 1.0, "DOE"},
         }) {
        // 128 × 128 samples of 2 bytes make 32768, one slice after the 2048-byte header.
        Bytes picker = olderPicker(2048 + 32768, 128, 128);
        put(put(picker, 462, c.zField), 26, c.name);
        DICOMdata image;
        readOlderPickerHeader(picker, image);
        // zMM stays 1.0 when the 12 bytes hold no digit; the 7 in the thirteenth byte is not read.
        EXPECT_DOUBLE_EQ(image.zMM, c.zMM) << c.what;
        EXPECT_EQ(image.patientName, c.patientName) << c.what;
    }
}

TEST(FormatRouter, InlineLayoutsAreAcceptedByTheUniversalReader) {
    const TemporaryFolder folder;
    std::string name = folder.write("plus.ima", with(zeros(400), 0, "SIEMENS"));
    DICOMdata image;
    bool imageOK = false;
    bool headerOK = false;
    // The Somatom Plus bytes in a .ima file go through the same reader as DICOM files and give
    // both a header and an image.
    readDICOMheader(name, imageOK, headerOK, image);
    EXPECT_TRUE(headerOK);
    EXPECT_TRUE(imageOK);
    EXPECT_EQ(image.imageStart, 8192);
}

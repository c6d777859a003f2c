// PAR/REC headers: the version 3 general lines, the version 4.x image-line columns, the shared
// slope, the REC file's name, and the real pair from the corpus against nibabel's reading.
#include "ParRecReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::filesystem::path fixtures = researchFixtures("parrec");

// Builds the string byte for byte from the file, so carriage returns and any bytes that are not
// text reach the reader as stored.
std::string fixtureText(const std::string& name) {
    const auto bytes = readWholeFile(fixtures / name);
    return {bytes.begin(), bytes.end()};
}

// Swaps the first occurrence only. A text without it is recorded as a non-fatal failure that names
// the searched string.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The file name left is the name alone: the folder it was written to is gone.
HeaderRead readPar(const std::string& text, const std::string& name = "brain.PAR") {
    HeaderRead read = readWrittenHeader(readParHeader, name, text);
    read.fileName = std::filesystem::path(read.fileName).filename().string();
    return read;
}

// The whole message list is compared against this, so its wording must match the reader's to the
// character.
const std::string slopeWarning =
    "Warning: PAR file conversion is being aborted: scaling slope varies between slices.";

} // namespace

TEST(ParRecReader, ReadsTheVersion3GeneralLines) {
    const HeaderRead par = readPar(fixtureText("version3.PAR"));
    EXPECT_TRUE(par.headerOK && par.imageOK);
    EXPECT_TRUE(par.messages.empty());
    EXPECT_EQ(par.image.xDim, 256);
    EXPECT_EQ(par.image.yDim, 256);
    EXPECT_EQ(par.image.zDim, 24) << "two image lines for 24 slices: the slices count stands";
    EXPECT_EQ(par.image.tDim, 10);
    EXPECT_EQ(par.image.volumeCount, 1) << "two images are no grid of slices and dynamics";
    EXPECT_EQ(par.image.xMM, 0.9375);
    EXPECT_EQ(par.image.yMM, 0.9375);
    EXPECT_EQ(par.image.zMM, 6.0) << "thickness 5 plus gap 1";
    EXPECT_EQ(par.image.allocBits, 16);
    EXPECT_EQ(par.image.storedBits, 16);
    // Compared exactly as floats: the reader's slope must be the float nearest 1.2, the same float
    // as the literal.
    EXPECT_EQ(par.image.slope, 1.2f);
    EXPECT_EQ(par.image.intercept, 0.0f);
    EXPECT_EQ(par.image.littleEndian, 1);
    EXPECT_EQ(par.image.imageStart, 0);
    // The REC name is expected with a lowercase extension beside the PAR's uppercase one. In
    // TheRecFileIsFoundWhateverItsCase, an existing REC keeps its own spelling.
    EXPECT_EQ(par.fileName, "brain.rec");
}

TEST(ParRecReader, ReadsTheVersion4ColumnsOfEachImageLine) {
    // The two lines share their slope here; 8-bit pixels, 128 x 96, 4 mm slices, 0.5 mm gap.
    const HeaderRead par =
        readPar(replaced(fixtureText("version42_slopes.PAR"), "2.60000", "2.50000"));
    // With equal slopes there is no warning, unlike the same fixture left unchanged in
    // SlopesThatDifferEndTheReadWithAWarning.
    EXPECT_TRUE(par.headerOK && par.imageOK);
    EXPECT_TRUE(par.messages.empty());
    EXPECT_EQ(par.image.xDim, 128);
    EXPECT_EQ(par.image.yDim, 96);
    EXPECT_EQ(par.image.zDim, 2);
    EXPECT_EQ(par.image.allocBits, 8);
    EXPECT_EQ(par.image.storedBits, 8);
    EXPECT_EQ(par.image.slope, 2.5f);
    // The two pixel spacings are kept apart for the 128 x 96 grid: 1.75 across and 1.875 down.
    EXPECT_EQ(par.image.xMM, 1.75);
    EXPECT_EQ(par.image.yMM, 1.875);
    // The 4 mm thickness plus the 0.5 mm gap, summed as version 3's 5 + 1.
    EXPECT_EQ(par.image.zMM, 4.5);
}

TEST(ParRecReader, SlopesThatDifferEndTheReadWithAWarning) {
    std::string version3 = fixtureText("version3.PAR");
    // The search restarts one past the first 1.20000, so only the second occurrence becomes
    // 1.30000. The first keeps the 1.2 expected below.
    version3.replace(version3.find("1.20000", version3.find("1.20000") + 1), 7, "1.30000");
    struct Case {
        std::string version;
        std::string text;
        std::int32_t xDim;
        std::int32_t allocBits;
        float slope;
        double xMM;
    };
    // Each case lists values fixed before the second image line. The 4.2 case uses the fixture
    // unchanged, so its two slopes differ.
    for (const Case& c : {Case{"3", version3, 256, 16, 1.2f, 0.9375},
                          Case{"4.2", fixtureText("version42_slopes.PAR"), 128, 8, 2.5f, 1.75}}) {
        const HeaderRead par = readPar(c.text);
        SCOPED_TRACE("version " + c.version);
        EXPECT_EQ(par.messages, std::vector<std::string>{slopeWarning});
        EXPECT_TRUE(par.headerOK && par.imageOK);
        EXPECT_EQ(par.image.xDim, c.xDim) << "what was read before the second line stays";
        EXPECT_EQ(par.image.allocBits, c.allocBits);
        EXPECT_EQ(par.image.slope, c.slope);
        EXPECT_EQ(par.image.xMM, c.xMM);
        EXPECT_EQ(par.image.zMM, 1.0) << "the closing step is not done";
        // storedBits is 16 even beside the 4.2 case's allocBits of 8: like zMM, it keeps what the
        // stopped read left.
        EXPECT_EQ(par.image.storedBits, 16);
    }
}

TEST(ParRecReader, RefusesAFileThatDoesNotOpenWithTheDataDescriptionLine) {
    // Two blank lines and a key line come before the data description line. That refuses the file
    // without any message.
    const HeaderRead par = readPar("\n\n.    Max. number of slices/locations    :   24\n"
                                   "# === DATA DESCRIPTION FILE ===\n",
                                   "brain.PAR");
    EXPECT_FALSE(par.headerOK);
    EXPECT_TRUE(par.messages.empty());
    // A refused header keeps the PAR's own name, with no REC name in its place.
    EXPECT_EQ(par.fileName, "brain.PAR");
    EXPECT_EQ(par.image.zDim, 24) << "the first line's key is applied before the read ends";
}

TEST(ParRecReader, ALineOfSpacesIsAnImageLineOfMissingNumbers) {
    // CRLF endings: a line of four spaces, then an empty line.
    const HeaderRead par = readPar("# === DATA DESCRIPTION FILE ===\r\n    \r\n\n");
    EXPECT_TRUE(par.headerOK && par.imageOK);
    // Exactly 24 messages are expected and only the first is checked. Its double space is the
    // empty string that failed to convert.
    ASSERT_EQ(par.messages.size(), 24u);
    EXPECT_EQ(par.messages[0], "Unable to convert the string  to a number");
    EXPECT_EQ(par.image.xMM, 1.0) << "a number that does not convert counts as 1";
    EXPECT_EQ(par.image.slope, 1.0f);
}

TEST(ParRecReader, TheRecFileIsFoundWhateverItsCase) {
    TemporaryFolder folder;
    const std::string par = folder.write("scan.PAR", bytesOf(fixtureText("version3.PAR")));
    // Sixteen zero bytes are enough, since only the REC's presence and name are tested.
    const std::string rec = folder.write("scan.REC", std::vector<std::uint8_t>(16));
    const HeaderRead read = readHeader(readParHeader, par);
    EXPECT_TRUE(read.headerOK);
    // readHeader, unlike readPar, keeps the full path, so the whole path returned by write must
    // match, uppercase REC included.
    EXPECT_EQ(read.fileName, rec);
}

// Expectations made by tests/data/research/parrec/make_expectations.py with nibabel 5.0.
TEST(CorpusParRec, MatchesWhatNibabelReads) {
    DIB_REQUIRE_CORPUS();
    std::map<std::string, double> expected;
    std::ifstream lines(fixtures / "expectations.txt");
    // The file holds whitespace-separated key and value pairs. Lookups below use operator[], so a
    // key the file lacks compares as 0.
    for (std::string key; lines >> key;) lines >> expected[key];

    const HeaderRead read = readHeader(
        readParHeader, (*corpusFolder() / "research/phantom_EPI_asc_CLEAR_2_1.PAR").string());
    EXPECT_TRUE(read.messages.empty());
    ASSERT_TRUE(read.headerOK && read.imageOK);
    // Only the file name is compared, not its folder, and the REC's extension is uppercase.
    EXPECT_EQ(std::filesystem::path(read.fileName).filename(), "phantom_EPI_asc_CLEAR_2_1.REC");
    const DICOMdata& image = read.image;
    EXPECT_EQ(image.xDim, expected["xDim"]);
    EXPECT_EQ(image.yDim, expected["yDim"]);
    EXPECT_EQ(image.zDim, expected["slices"]) << "the first dynamic's slices";
    EXPECT_EQ(image.tDim, expected["dynamics"]);
    EXPECT_EQ(image.volumeCount, expected["dynamics"]);
    EXPECT_EQ(image.xMM, expected["xMM"]);
    EXPECT_EQ(image.yMM, expected["yMM"]);
    EXPECT_EQ(image.zMM, expected["zMM"]);
    EXPECT_EQ(image.allocBits, expected["bits"]);
    EXPECT_EQ(image.storedBits, expected["bits"]);
    EXPECT_EQ(image.littleEndian, expected["littleEndian"]);
    // The slope is a float and the expectation a double, so they are compared within a few units
    // in the last place.
    EXPECT_FLOAT_EQ(image.slope, static_cast<float>(expected["slope"]));
    EXPECT_EQ(image.intercept, expected["intercept"]);
    EXPECT_EQ(image.imageStart, expected["dataOffset"]);

    const auto rec = readWholeFile(read.fileName);
    const std::int64_t pixels = std::int64_t{image.xDim} * image.yDim;
    // The REC must hold zDim two-byte images of xDim x yDim pixels before any sample is read.
    ASSERT_GE(static_cast<std::int64_t>(rec.size()), 2 * pixels * image.zDim);
    const auto sample = [&](std::int64_t row, std::int64_t column) {
        const std::size_t at =
            static_cast<std::size_t>(image.imageStart + 2 * (row * image.xDim + column));
        // Each sample is two bytes, low byte first, counted from imageStart. For example,
        // sample(32, 32) reads the byte at imageStart + 2 * (32 * xDim + 32) and the one after it.
        return rec[at] | (rec[at + 1] << 8);
    };
    std::int64_t sum = 0;
    // The offset is linear, so row 0 with a column running to pixels - 1 walks the whole first
    // image. sample(0, index) equals sample(index / xDim, index % xDim).
    for (std::int64_t index = 0; index < pixels; ++index) sum += sample(0, index);
    EXPECT_EQ(sum, expected["firstImageSum"]);
    EXPECT_EQ(sample(0, 7), expected["firstImage[0][7]"]);
    EXPECT_EQ(sample(32, 32), expected["firstImage[32][32]"]);
    EXPECT_EQ(sample(63, 63), expected["firstImage[63][63]"]);
}

// MINC 1 (netCDF classic): geometry from the image variable's dimensions, voxel sizes and
// origins from the coordinate variables, and damaged headers. The nibabel-made fixtures and
// expectations.txt come from tests/data/research/minc/make_fixtures.py and make_expectations.py.
#include "MincReader.h"
#include "Corpus.h"
#include "HeaderRead.h"
#include "IoError.h"
#include "Orientation.h"
#include "ResearchFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::filesystem::path fixtures = researchFixtures("minc");

HeaderRead readMinc(const std::vector<std::uint8_t>& bytes) {
    return readWrittenHeader(readMincHeader, "scan.mnc", bytes);
}

// One line of expectations.txt: what nibabel reads from a file.
struct Expected {
    std::string name;
    int dims[3];
    double voxelSizes[3];
    int origins[3];
    int bits, floatData;
    std::int64_t dataOffset, count;
    double sum, first, last;
};

std::vector<Expected> expectations() {
    std::ifstream in(fixtures / "expectations.txt");
    std::vector<Expected> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        Expected e;
        fields >> e.name >> e.dims[0] >> e.dims[1] >> e.dims[2] >> e.voxelSizes[0] >>
            e.voxelSizes[1] >> e.voxelSizes[2] >> e.origins[0] >> e.origins[1] >> e.origins[2] >>
            e.bits >> e.floatData >> e.dataOffset >> e.count >> e.sum >> e.first >> e.last;
        lines.push_back(e);
    }
    return lines;
}

// The big-endian stored value at index i of the data, as nibabel's netCDF reader types it
// (netCDF bytes are signed).
double storedValue(const std::vector<std::uint8_t>& bytes, std::int64_t offset, int bits,
                   bool floatData) {
    std::uint64_t raw = 0;
    for (int i = 0; i < bits / 8; ++i)
        raw = raw << 8 | bytes.at(static_cast<std::size_t>(offset + i));
    switch (bits) {
    case 8:
        return static_cast<std::int8_t>(raw);
    case 16:
        return static_cast<std::int16_t>(raw);
    case 32:
        return floatData ? std::bit_cast<float>(static_cast<std::uint32_t>(raw))
                         : static_cast<std::int32_t>(raw);
    default:
        return std::bit_cast<double>(raw);
    }
}

void expectAsNibabel(const Expected& e, const std::filesystem::path& path) {
    SCOPED_TRACE(e.name);
    const HeaderRead read = readHeader(readMincHeader, path.string());
    EXPECT_TRUE(read.headerOK && read.imageOK);
    const DICOMdata& image = read.image;
    // A volume stored otherwise than in axial slices is shown turned: nibabel's stored
    // geometry, on the display's axes.
    std::array<std::int64_t, 3> dims{e.dims[0], e.dims[1], e.dims[2]};
    std::array<double, 3> sizes{e.voxelSizes[0], e.voxelSizes[1], e.voxelSizes[2]};
    if (e.name == "yx_byte_floatstep.mnc") sizes[0] = 1.0; // see below
    const bool turned = image.inMemoryAs.find("reoriented") != std::string::npos;
    if (turned) {
        const Reorientation plan = planReorientation(*nearestAxes(*image.voxelToRas), dims, sizes);
        dims = plan.dims;
        sizes = plan.voxelSizes;
    }
    EXPECT_EQ(image.xDim, dims[0]);
    EXPECT_EQ(image.yDim, dims[1]);
    EXPECT_EQ(image.zDim, dims[2]);
    EXPECT_EQ(image.volumeCount, e.name == "tzyx_double.mnc" ? 2 : 1) << "time, slowest";
    EXPECT_EQ(image.originX, e.origins[0]);
    EXPECT_EQ(image.originY, e.origins[1]);
    EXPECT_EQ(image.originZ, e.origins[2]);
    EXPECT_EQ(image.yMM, sizes[1]);
    EXPECT_EQ(image.zMM, sizes[2]);
    if (e.name == "yx_byte_floatstep.mnc") {
        // Its xspace step is a float, not a double: the reader says so and takes 1.
        EXPECT_EQ(image.xMM, 1.0);
        EXPECT_EQ(read.messages, std::vector<std::string>{"Unknown data type: Voxtrel is unable "
                                                          "to determine the voxel size."});
    } else {
        EXPECT_EQ(image.xMM, sizes[0]);
        EXPECT_TRUE(read.messages.empty());
    }
    EXPECT_EQ(image.allocBits, e.bits);
    EXPECT_EQ(image.storedBits, e.bits);
    EXPECT_EQ(image.floatData, e.floatData == 1);
    EXPECT_EQ(image.littleEndian, 0);
    EXPECT_TRUE(image.bigEndianSource);
    ASSERT_EQ(image.imageStart, turned ? 0 : e.dataOffset);
    const std::vector<std::uint8_t> bytes =
        turned ? *image.inflatedFile : readWholeFile(path); // turned, the same values in memory
    double sum = 0;
    for (std::int64_t i = 0; i < e.count; ++i)
        sum += storedValue(bytes, image.imageStart + i * e.bits / 8, e.bits, e.floatData);
    EXPECT_EQ(sum, e.sum);
    if (turned) return; // the stored order's first and last voxels lie elsewhere
    EXPECT_EQ(storedValue(bytes, image.imageStart, e.bits, e.floatData), e.first);
    EXPECT_EQ(
        storedValue(bytes, image.imageStart + (e.count - 1) * e.bits / 8, e.bits, e.floatData),
        e.last);
}

bool inCorpus(const Expected& e) {
    return e.name == "tiny.mnc" || e.name == "minc1_1_scale.mnc";
}

// netCDF classic header bytes, written item by item.
struct NetCdf {
    std::vector<std::uint8_t> bytes{'C', 'D', 'F', 1, 0, 0, 0, 0};

    NetCdf& word(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    NetCdf& name(const std::string& text) {
        word(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    NetCdf& doubleAttribute(const std::string& attribute, double value) {
        name(attribute).word(6).word(1);
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return word(static_cast<std::uint32_t>(bits >> 32)).word(static_cast<std::uint32_t>(bits));
    }
    NetCdf& padTo(std::size_t size) {
        bytes.resize(std::max(size, bytes.size()));
        return *this;
    }
};

// Two dimensions, no global attributes, an xspace variable with a step and a 16-bit image.
NetCdf smallImage(std::uint32_t imageDimension = 1) {
    NetCdf nc;
    nc.word(10).word(2).name("yspace").word(3).name("xspace").word(4);
    nc.word(0).word(0);
    nc.word(11).word(2);
    nc.name("xspace").word(0).word(12).word(1).doubleAttribute("step", 0.5).word(4).word(4).word(0);
    nc.name("image").word(2).word(0).word(imageDimension).word(0).word(0);
    nc.word(3).word(24).word(200);
    return nc.padTo(224);
}

} // namespace

TEST(MincReader, FixturesAsNibabelReadsThem) {
    // zyx_short: the usual (zspace, yspace, xspace); xyz_float_noglobals: zspace fastest and no
    // global attributes; tzyx_double: a slower time dimension; yx_byte_floatstep: a 2D image.
    int checked = 0;
    for (const Expected& e : expectations())
        if (!inCorpus(e)) expectAsNibabel(e, fixtures / e.name), ++checked;
    EXPECT_EQ(checked, 4);
}

TEST(CorpusMinc, RealFilesAsNibabelReadsThem) {
    DIB_REQUIRE_CORPUS();
    int checked = 0;
    for (const Expected& e : expectations())
        if (inCorpus(e)) expectAsNibabel(e, *corpusFolder() / "research" / e.name), ++checked;
    EXPECT_EQ(checked, 2);
}

// image-min and image-max hold one value for the image, or one per index of its slowest
// dimensions (nibabel's test files; the real values themselves are checked in the viewer's
// tests). A valid range of no width gives no real values.
TEST(MincReader, RealValuesPerSliceOrVolume) {
    const std::filesystem::path values = std::filesystem::path(DIB_TEST_DATA) / "values";
    const HeaderRead scalar = readHeader(readMincHeader, (values / "minc1-no-att.mnc").string());
    EXPECT_EQ(scalar.image.sliceRescales.size(), 1u);
    EXPECT_FALSE(scalar.image.signedSamples) << "signtype unsigned";
    const HeaderRead perSlice = readHeader(readMincHeader, (values / "minc1_4d.mnc").string());
    ASSERT_EQ(perSlice.image.sliceRescales.size(), 20u) << "time 2 × zspace 10";
    EXPECT_EQ(perSlice.image.volumeCount, 2);
    EXPECT_EQ(perSlice.image.slicesPerRescale, 1);
    const Rescale first = perSlice.image.sliceRescales.front();
    EXPECT_FLOAT_EQ(perSlice.image.slope, static_cast<float>(first.slope));
    EXPECT_FLOAT_EQ(perSlice.image.intercept, static_cast<float>(first.intercept));

    std::vector<std::uint8_t> bytes = readWholeFile(values / "minc1_4d.mnc");
    const std::string name = "valid_range";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // name padded to 12, type, count, then two doubles: the second becomes the first.
    const auto range = at + 12 + 8;
    std::copy(range, range + 8, range + 8);
    const HeaderRead flat = readMinc(bytes);
    EXPECT_TRUE(flat.headerOK && flat.imageOK);
    EXPECT_TRUE(flat.image.sliceRescales.empty());
}

// Only a slowest dimension named time counts volumes: time elsewhere, or another name, leaves
// one volume (the image's three fastest dimensions).
TEST(MincReader, OnlyTimeSlowestCountsVolumes) {
    struct Case {
        std::array<const char*, 4> names; // slowest first
        std::int32_t volumes;
        std::int32_t zDim;
    };
    for (const Case& c : {Case{{"time", "zspace", "yspace", "xspace"}, 3, 2},
                          Case{{"zspace", "time", "yspace", "xspace"}, 1, 2},
                          Case{{"echo", "zspace", "yspace", "xspace"}, 1, 2}}) {
        NetCdf nc;
        nc.word(10).word(4);
        std::uint32_t length = 3;
        for (const char* name : c.names) nc.name(name).word(length), length = 2;
        nc.word(0).word(0);
        nc.word(11).word(1).name("image").word(4).word(0).word(1).word(2).word(3).word(0).word(0);
        nc.word(3).word(48).word(200).padTo(248);
        const HeaderRead read = readMinc(nc.bytes);
        SCOPED_TRACE(c.names[0]);
        EXPECT_TRUE(read.headerOK && read.imageOK);
        EXPECT_EQ(read.image.volumeCount, c.volumes);
        EXPECT_EQ(read.image.zDim, c.zDim);
    }
}

TEST(MincReader, BuiltHeaderAndItsRefusals) {
    const HeaderRead good = readMinc(smallImage().bytes);
    EXPECT_TRUE(good.headerOK && good.imageOK);
    EXPECT_EQ(good.image.xDim, 4);
    EXPECT_EQ(good.image.yDim, 3);
    EXPECT_EQ(good.image.zDim, 1);
    EXPECT_EQ(good.image.xMM, 0.5);
    EXPECT_EQ(good.image.imageStart, 200);

    NetCdf wrongMagic = smallImage();
    wrongMagic.bytes[3] = 2; // 64-bit offset variant
    const HeaderRead refused = readMinc(wrongMagic.bytes);
    EXPECT_FALSE(refused.headerOK);
    EXPECT_EQ(refused.messages,
              std::vector<std::string>{"Problem with MINC signature: 1128547842"});

    std::vector<std::uint8_t> tooShort = smallImage().bytes;
    tooShort.resize(76);
    const HeaderRead shortRead = readMinc(tooShort);
    EXPECT_FALSE(shortRead.headerOK);
    EXPECT_TRUE(shortRead.imageOK);
    EXPECT_TRUE(shortRead.messages.empty());

    TemporaryFolder folder;
    const HeaderRead missing = readHeader(readMincHeader, (folder.path() / "absent.mnc").string());
    EXPECT_FALSE(missing.headerOK || missing.imageOK);
    EXPECT_TRUE(missing.messages.empty());
}

TEST(MincReader, WithoutImageVariableNothingIsShown) {
    NetCdf nc;
    nc.word(10).word(1).name("xspace").word(4).word(0).word(0).word(0).word(0).padTo(80);
    const HeaderRead read = readMinc(nc.bytes);
    EXPECT_TRUE(read.headerOK);
    EXPECT_FALSE(read.imageOK);
}

TEST(MincReader, EmptyNamesAreToldOnce) {
    NetCdf nc;
    nc.word(10).word(40);
    for (int i = 0; i < 40; ++i) nc.name("").word(2);
    nc.word(0).word(0).word(0).word(0).padTo(400);
    const HeaderRead read = readMinc(nc.bytes);
    EXPECT_EQ(read.messages, std::vector<std::string>{
                                 "Terminal error reading netCDF/MINC header (String length < 1)"});
    EXPECT_TRUE(read.headerOK);
}

TEST(MincReader, DamagedHeadersRaiseTheIoError) {
    struct Case {
        const char* what;
        NetCdf header;
    };
    NetCdf hugeCount;
    hugeCount.word(10).word(0x7fffffff).padTo(4096);
    NetCdf hugeName;
    hugeName.word(10).word(1).word(0x7ffffff0).padTo(4096);
    NetCdf unknownType;
    unknownType.word(10).word(0).word(12).word(1).name("x").word(7).word(1).padTo(100);
    NetCdf hugeValues;
    hugeValues.word(10).word(0).word(12).word(1).name("x").word(6).word(0x7fffffff).padTo(100);
    for (const Case& c :
         {Case{"dimension count beyond the file", hugeCount},
          Case{"name beyond the file", hugeName}, Case{"attribute of an unknown type", unknownType},
          Case{"attribute values beyond the file", hugeValues},
          Case{"image names a missing dimension", smallImage(5)}})
        EXPECT_THROW(readMinc(c.header.bytes), IoError) << c.what;
}

TEST(MincReader, CutHeadersRaiseAndCutDataDoNot) {
    // A header cut anywhere raises; once the whole header is there, the cut no longer matters.
    const std::vector<std::uint8_t> whole = readWholeFile(fixtures / "zyx_short.mnc");
    const HeaderRead reference = readMinc(whole);
    bool headerWhole = false;
    for (std::size_t size = 77; size <= whole.size(); size += 3) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        try {
            const HeaderRead read = readMinc(cut);
            headerWhole = true;
            EXPECT_EQ(read.image.xDim, reference.image.xDim) << size;
            EXPECT_EQ(read.image.imageStart, reference.image.imageStart) << size;
        } catch (const IoError&) {
            EXPECT_FALSE(headerWhole) << "raised at " << size << " after a shorter cut was read";
        }
    }
    EXPECT_TRUE(headerWhole);
}

// Colour images opened as the window opens them, each made with the DICOM builder: baseline
// JPEG colour spaces, palettes at the start window, segmented palettes over native index
// images, and 16-bit colour.
#include "Corpus.h"
#include "DicomBuilder.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "RleFragment.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

const std::string explicitLittle = "1.2.840.10008.1.2.1";
const std::string explicitBig = "1.2.840.10008.1.2.2";
const std::string rle = "1.2.840.10008.1.2.5";
const std::string jpegBaseline = "1.2.840.10008.1.2.4.50";

struct Colour {
    int red, green, blue;
    bool operator==(const Colour&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << '(' << c.red << ", " << c.green << ", " << c.blue << ')';
}

Colour unpack(std::uint32_t colour) {
    return {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
}

int distance(Colour a, Colour b) {
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The elements of an image header; addElements writes the palette and the pixel data.
struct Image {
    std::string transferSyntax = explicitLittle;
    std::uint16_t columns = 2;
    std::uint16_t rows = 1;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::string photometric = "RGB";
    std::uint16_t planar = 0;
    std::function<void(DicomBuilder&)> addElements;
};

class Opened {
  public:
    explicit Opened(const Image& image) {
        DicomBuilder builder;
        builder.preamble().transferSyntax(image.transferSyntax);
        builder.encoding(true,
                         image.transferSyntax == explicitBig ? ByteOrder::big : ByteOrder::little);
        builder.text(0x0008, 0x0060, "CS", "OT");
        builder.element(0x0009, 0x1001, "OB", Bytes(300, 0)); // the reader refuses tiny files
        builder.uint16(0x0028, 0x0002, image.samples).text(0x0028, 0x0004, "CS", image.photometric);
        if (image.samples == 3) builder.uint16(0x0028, 0x0006, image.planar);
        builder.uint16(0x0028, 0x0010, image.rows).uint16(0x0028, 0x0011, image.columns);
        builder.uint16(0x0028, 0x0100, image.bits).uint16(0x0028, 0x0101, image.bits);
        builder.uint16(0x0028, 0x0102, image.bits - 1).uint16(0x0028, 0x0103, 0);
        image.addElements(builder);
        viewer.openImage(folder.write("image.dcm", builder.bytes()));
    }

    // The colour at (x, y) of the picture shown; (-1, -1, -1) outside it.
    Colour shown(int x, int y = 0) const {
        const Picture& picture = window.picture;
        if (x >= picture.width || y >= picture.height) return {-1, -1, -1};
        return unpack(window.pixel(x, y));
    }
    const Bytes& frame() const { return viewer.state().pixelsRGB; }

    TemporaryFolder folder;
    RecordingWindow window;
    ScopedMessageRecorder messages;
    Viewer viewer{window, [](const std::string&) { return std::optional<Picture>(); }};
};

// Encapsulated pixel data: an empty offset table, then one fragment (PS3.5 A.4).
std::function<void(DicomBuilder&)> encapsulated(Bytes fragment) {
    if (fragment.size() % 2) fragment.push_back(0);
    return [fragment](DicomBuilder& b) {
        b.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0, 0).item(fragment).sequenceEnd();
    };
}

// The descriptors (entries, first index 0, 16 bits) and the data of the red, green and blue
// tables: small tables from (0028,1201), segmented ones from (0028,1221).
constexpr std::uint16_t smallTables = 0x1201;
constexpr std::uint16_t segmentedTables = 0x1221;
void writePalette(DicomBuilder& builder, std::uint16_t entries, std::uint16_t firstDataTag,
                  const std::array<Words, 3>& tables) {
    for (std::uint16_t k = 0; k < 3; ++k)
        builder.uint16s(0x0028, std::uint16_t(0x1101 + k), "US", {entries, 0, 16});
    for (std::uint16_t k = 0; k < 3; ++k)
        builder.uint16s(0x0028, std::uint16_t(firstDataTag + k), "OW", tables[k]);
}

} // namespace

// The streams of tests/data/colour (make_colour_fixtures.py) hold four 16 × 16 blocks of these
// colours, as RGB or as YCbCr components. Whatever the stream's markers and component ids, the
// picture shows the colours, converted from YCbCr exactly once.
TEST(ColourImages, BaselineJpegShowsItsTrueColours) {
    const Colour source[] = {{255, 255, 255}, {200, 30, 30}, {30, 160, 60}, {40, 60, 220}};
    struct Case {
        const char* stream;
        const char* photometric;
    };
    for (const Case c :
         {Case{"rgb_adobe", "RGB"}, Case{"rgb_bare", "RGB"}, Case{"rgb_short_adobe", "RGB"},
          Case{"ycc_jfif", "RGB"}, Case{"ycc_jfif", "YBR_FULL"}, Case{"ycc_jfif", "YBR_FULL_422"},
          Case{"ycc_adobe", "RGB"}, Case{"ycc_subsampled", "RGB"},
          Case{"ycc_subsampled", "YBR_FULL"}}) {
        const auto stream =
            readWholeFile(std::string(DIB_TEST_DATA) + "/colour/" + c.stream + ".jpg");
        ASSERT_FALSE(stream.empty()) << c.stream;
        const Opened opened(Image{.transferSyntax = jpegBaseline,
                                  .columns = 64,
                                  .rows = 16,
                                  .photometric = c.photometric,
                                  .addElements = encapsulated(stream)});
        ASSERT_EQ(opened.window.picture.width, 64) << c.stream;
        for (int block = 0; block < 4; ++block)
            EXPECT_LE(distance(opened.shown(16 * block + 8, 8), source[block]), 3)
                << c.stream << " as " << c.photometric << ", block " << block << " shows "
                << opened.shown(16 * block + 8, 8);
    }
}

// A 256-entry palette of distinct entries; the start window shows every index its own entry,
// whether the indices span the whole table (the automatic window would be 127/255) or a few
// labels (it would be 1/3).
TEST(ColourImages, PaletteIndicesShowTheirOwnEntriesAtTheStart) {
    Words red, green, blue;
    for (int i = 0; i < 256; ++i) {
        red.push_back(std::uint16_t(i << 8));
        green.push_back(std::uint16_t((255 - i) << 8));
        blue.push_back(std::uint16_t((i * 7 % 256) << 8));
    }
    const auto entry = [](int i) { return Colour{i, 255 - i, i * 7 % 256}; };
    for (const Bytes& indices : {Bytes{0, 1, 200, 255}, Bytes{0, 1, 2, 3}}) {
        const Opened opened(Image{.columns = 4,
                                  .samples = 1,
                                  .photometric = "PALETTE COLOR",
                                  .addElements = [&](DicomBuilder& b) {
                                      writePalette(b, 256, smallTables, {red, green, blue});
                                      b.element(0x7FE0, 0x0010, "OB", indices);
                                  }});
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(opened.shown(x), entry(indices[x])) << "index " << int(indices[x]);
    }
}

// Segmented tables (PS3.3 C.7.9.2) of 512 entries over native index images of 8 and 16 bits,
// in either byte order, and over an RLE-coded 8-bit index image. Red: entry i holds i << 8 up
// to 255 (a discrete entry, then lines); green: i << 7 up to 400, then 51200; blue: two
// discrete entries, an indirect segment that replays them, then the last one. pydicom's
// apply_color_lut gives the same colours.
TEST(ColourImages, SegmentedPalettesColourNativeAndRleIndexImages) {
    const Words red = {0, 1, 0, 1, 255, 0xFF00, 1, 256, 0xFF00};
    const Words green = {0, 1, 0, 1, 400, 51200, 1, 111, 51200};
    const Words blue = {0, 2, 0x1100, 0x2200, 2, 1, 0, 0, 1, 508, 0x2200};
    const auto colour = [](int index) {
        return Colour{std::min(index, 255), index <= 400 ? index / 2 : 200,
                      index < 4 && index % 2 == 0 ? 0x11 : 0x22};
    };
    struct Case {
        const char* name;
        std::string transferSyntax;
        std::uint16_t bits;
        Words indices;
    };
    for (const Case& c : {Case{"8-bit", explicitLittle, 8, {0, 1, 200, 255}},
                          Case{"16-bit little-endian", explicitLittle, 16, {2, 258, 300, 511}},
                          Case{"16-bit big-endian", explicitBig, 16, {2, 258, 300, 511}},
                          Case{"8-bit RLE", rle, 8, {0, 1, 200, 255}}}) {
        const auto pixelData = [&](DicomBuilder& b) {
            if (c.transferSyntax == rle)
                encapsulated(rleFragment({literalRun({c.indices.begin(), c.indices.end()})}))(b);
            else if (c.bits == 16)
                b.uint16s(0x7FE0, 0x0010, "OW", c.indices);
            else
                b.element(0x7FE0, 0x0010, "OB", Bytes(c.indices.begin(), c.indices.end()));
        };
        const Opened opened(Image{.transferSyntax = c.transferSyntax,
                                  .columns = 4,
                                  .samples = 1,
                                  .bits = c.bits,
                                  .photometric = "PALETTE COLOR",
                                  .addElements = [&](DicomBuilder& b) {
                                      writePalette(b, 512, segmentedTables, {red, green, blue});
                                      pixelData(b);
                                  }});
        EXPECT_TRUE(opened.messages.messages().empty()) << c.name;
        ASSERT_EQ(opened.window.picture.width, 4) << c.name;
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(opened.shown(x), colour(c.indices[x]))
                << c.name << ", index " << c.indices[x];
    }
}

// 16-bit colour shows the high byte of every sample: native in either byte order, interleaved
// or planar, and RLE-coded as six segments (high then low bytes of red, green, blue).
TEST(ColourImages, SixteenBitColourShowsTheHighBytes) {
    const Words interleaved = {0x1234, 0xABCD, 0xFF00, 0x00FF, 0x8000, 0x7FFF};
    const Words planar = {0x1234, 0x00FF, 0xABCD, 0x8000, 0xFF00, 0x7FFF};
    const Bytes highBytes = {0x12, 0xAB, 0xFF, 0x00, 0x80, 0x7F};
    for (const std::string& syntax : {explicitLittle, explicitBig})
        for (const std::uint16_t layout : {0, 1}) {
            const Opened opened(Image{.transferSyntax = syntax,
                                      .bits = 16,
                                      .planar = layout,
                                      .addElements = [&](DicomBuilder& b) {
                                          b.uint16s(0x7FE0, 0x0010, "OW",
                                                    layout ? planar : interleaved);
                                      }});
            EXPECT_EQ(opened.frame(), highBytes) << syntax << " planar " << layout;
            EXPECT_EQ(opened.shown(1), (Colour{0x00, 0x80, 0x7F})) << syntax << " " << layout;
        }

    // The samples' high and low bytes, plane by plane, each segment one literal run.
    std::vector<Bytes> segments;
    for (const Bytes& plane : {Bytes{0x12, 0x00}, Bytes{0x34, 0xFF}, Bytes{0xAB, 0x80},
                               Bytes{0xCD, 0x00}, Bytes{0xFF, 0x7F}, Bytes{0x00, 0xFF}})
        segments.push_back(literalRun(plane));
    const Opened coded(Image{
        .transferSyntax = rle, .bits = 16, .addElements = encapsulated(rleFragment(segments))});
    EXPECT_EQ(coded.frame(), highBytes);
    EXPECT_EQ(coded.shown(0), (Colour{0x12, 0xAB, 0xFF}));
}

// TIFF pages of every sample kind opened as a user opens them and stepped through: bilevel masks,
// signed integers, floats, and grey planes between RGB thumbnails. What each slice shows is
// checked pixel by pixel against the values Pillow reads from the same file
// (tests/data/research/tiff/pillow_values.txt, written by make_fixtures.py there).
#include "Messages.h"
#include "RecordingWindow.h"
#include "ResearchFixtures.h"
#include "Viewer.h"
#include "WindowLevel.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::filesystem::path fixtures = researchFixtures("tiff");

// The values of each slice of each file, row after row, slice 1 first.
std::map<std::string, std::vector<std::vector<double>>> pillowValues() {
    std::map<std::string, std::vector<std::vector<double>>> values;
    std::ifstream file(fixtures / "pillow_values.txt");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string name, word;
        int slice = 0;
        words >> name >> slice;
        std::vector<double> slicesValues;
        while (words >> word) {
            double value = 0.0;
            std::from_chars(word.data(), word.data() + word.size(), value);
            slicesValues.push_back(value);
        }
        values[name].push_back(std::move(slicesValues));
    }
    return values;
}

// What the viewer shows at pixel i: for bytes, the calibrated value, or the level an inverted
// grey scheme draws; for 16-bit samples (deeper ones mapped onto them), the calibrated value.
double shownValue(const ViewerState& state, std::size_t i) {
    const DICOMdata& d = state.DICOMdata;
    if (state.pixels16.empty()) {
        const std::uint8_t stored = state.pixels8[i];
        return d.photometric == 1 ? 255 - stored : toCalibrated(state, stored);
    }
    return state.pixels16[i] * double{d.slope} + d.intercept;
}

} // namespace

TEST(TiffSamples, EverySliceShowsThePeersValues) {
    struct Case {
        std::string name;
        std::int32_t zDim, allocBits, photometric;
        std::string codec;
    };
    const std::vector<Case> cases = {
        // Grey planes that leave SamplesPerPixel out, each after an RGB thumbnail.
        {"stack30_thumbnails.tif", 30, 8, 2, "native"},
        // Pillow leaves BitsPerSample out of bilevel pages: TIFF's default is one bit.
        {"bilevel.tif", 2, 1, 2, "native-1-bit"},
        {"bilevel_miniswhite_contiguous.tif", 2, 1, 1, "native-1-bit"},
        {"int8_signed.tif", 1, 8, 2, "native"},
        {"int16_signed_be.tif", 1, 16, 2, "native"},
        {"int32.tif", 1, 32, 2, "native+int32-mapped-to-16-bit"},
        {"uint32.tif", 1, 32, 2, "native+int32-mapped-to-16-bit"},
        {"uint16_high.tif", 1, 16, 2, "native"}, // above 32767: shifted, the shift in the rescale
        {"float32.tif", 1, 32, 2, "native+float-mapped-to-16-bit"},
        {"float64_be.tif", 2, 64, 2, "native+float-mapped-to-16-bit"},
    };
    const auto values = pillowValues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& slices = values.at(c.name);
        RecordingWindow window;
        Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
        ScopedMessageRecorder messages;
        viewer.openImage((fixtures / c.name).string());
        const ViewerState& state = viewer.state();
        ASSERT_TRUE(state.imageOK);
        ASSERT_EQ(state.DICOMdata.zDim, c.zDim);
        ASSERT_EQ(slices.size(), static_cast<std::size_t>(c.zDim));
        EXPECT_EQ(state.DICOMdata.allocBits, c.allocBits);
        EXPECT_EQ(state.DICOMdata.samplesPerPixel, 1);
        EXPECT_EQ(state.DICOMdata.photometric, c.photometric);
        for (std::int32_t slice = 1; slice <= c.zDim; ++slice) {
            SCOPED_TRACE(slice);
            viewer.setDCMslice(slice);
            EXPECT_EQ(state.frameCodec, c.codec);
            const std::vector<double>& expected = slices[static_cast<std::size_t>(slice - 1)];
            const std::size_t count = std::max(state.pixels8.size(), state.pixels16.size());
            ASSERT_EQ(count, expected.size());
            // Samples mapped onto 16 bits are within half a step of their value; the rest exact.
            double largest = 0.0;
            for (const double value : expected) largest = std::max(largest, std::abs(value));
            const double tolerance =
                c.allocBits > 16 ? std::abs(state.DICOMdata.slope) / 2 + largest * 1e-6 : 0.0;
            int wrong = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (std::abs(shownValue(state, i) - expected[i]) > tolerance && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i << ": " << shownValue(state, i) << " for "
                                  << expected[i];
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_TRUE(messages.messages().empty());
    }
}

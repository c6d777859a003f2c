/*
 * Checks that resetDICOMdata returns every field that describeFields lists to its default while
 * keeping ybrFlag as it was set. It also checks that the reset clears the global paletteTables and
 * leaves the global frameTable alone. It pins the readers' defaults and the order and count of the
 * reported fields.
 */
#include "DICOMdata.h"
#include "DICOMdataFields.h"

#include <gtest/gtest.h>

#include <memory>

// ybrFlag is put back to false by hand before the comparison because reset keeps it. frameTable is
// shared, so it is cleared here for the tests that follow.
TEST(DICOMdata, ResetRestoresEveryDefaultButKeepsTheYbrOptionAndTheFrameTable) {
    DICOMdata data;
    const FieldList defaults = describeFields(data);
    data.xDim = 512;
    data.slope = 3;
    data.intercept = -1024;
    data.littleEndian = 1;
    data.jpegLossless = true;
    data.patientAge = "045Y";
    data.modality = "CT";
    // This offset lies past 32 bits, so the snapshot comparison also covers resetting a 64-bit
    // field.
    data.compressedOffset = 5'000'000'000;
    data.ybrFlag = true;
    data.modalityLut = std::make_shared<const ModalityLut>(ModalityLut{-1024, {1, 2}, 2});
    paletteTables.redLut.assign(256, 1);
    frameTable.resize(3);

    resetDICOMdata(data);

    data.ybrFlag = false;
    EXPECT_EQ(describeFields(data), defaults);
    EXPECT_TRUE(paletteTables.redLut.empty());
    EXPECT_EQ(frameTable.frameOffsetCount(), 3u);
    frameTable.clear();

    data.ybrFlag = true;
    resetDICOMdata(data);
    EXPECT_TRUE(data.ybrFlag);
}

TEST(DICOMdata, DefaultsAreThoseTheReadersRelyOn) {
    const DICOMdata data;
    EXPECT_EQ(data.slope, 1.0f);
    EXPECT_EQ(data.intercept, 0.0f);
    EXPECT_EQ(data.littleEndian, 0); // big-endian for readers that never set it
    EXPECT_EQ(data.photometric, 2);
    EXPECT_EQ(data.allocBits, 16);
    EXPECT_EQ(data.siemensSliceOrder, 2);
    const FieldList fields = describeFields(data);
    // describeFields lists 85 fields in a fixed order, and the indexed checks below depend on it.
    ASSERT_EQ(fields.size(), 85u);
    EXPECT_EQ(fields[79], (std::pair<std::string, std::string>("temporalPositionIdentifier", "0")));
    EXPECT_EQ(fields[83], (std::pair<std::string, std::string>("orientationSource", "")));
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>("modalityLut", "")));
    EXPECT_EQ(fields[72], (std::pair<std::string, std::string>("frameTimeMs", "0")));
    EXPECT_EQ(fields.front(), (std::pair<std::string, std::string>("xDim", "1")));
    EXPECT_EQ(fields[7], (std::pair<std::string, std::string>("xMM", "1")));
    EXPECT_EQ(fields[67], (std::pair<std::string, std::string>("ybrFlag", "false")));
}

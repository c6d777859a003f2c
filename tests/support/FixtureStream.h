/*
 * Reads a compressed fixture and returns its first frame's code stream. parseDICOMstream fills the
 * shared frameTable, the test expects exactly one frame, and the bytes copied are frameSizes[0]
 * bytes starting at frameOffsets[0] in the file. frameTable is cleared before and after so that no
 * test sees another test's frames.
 */
#pragma once
// The first frame's code stream of a compressed fixture in tests/data (DIB_TEST_DATA), as the
// frame table places it.
#include "DICOMdata.h"
#include "DicomReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> fixtureStream(const std::string& name,
                                               const std::string& folder = "compressed") {
    std::ifstream in(std::string(DIB_TEST_DATA) + "/" + folder + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    DICOMdata data;
    bool imageOK = false, headerOK = false;
    // Clears entries left by an earlier parse so that they do not add to the frame count checked
    // below.
    frameTable.clear();
    resetDICOMdata(data);
    parseDICOMstream(file, imageOK, headerOK, data);
    EXPECT_EQ(frameTable.frameOffsetCount(), 1u) << name;
    const auto begin = file.begin() + frameTable.frameOffsets[0];
    std::vector<std::uint8_t> stream(begin, begin + frameTable.frameSizes[0]);
    // Leaves the shared table empty for the next reader.
    frameTable.clear();
    return stream;
}

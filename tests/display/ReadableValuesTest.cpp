// Header values as people read them, and the information block that leaves out what says
// nothing.
#include "ReadableValues.h"

#include <gtest/gtest.h>

// Each row names the converter it runs, so one table checks four functions, and the stored text
// streamed on failure picks out the failing row. The rows set the rules: spaces are trimmed and
// the dotted date is kept as it stands, and a time's fraction is dropped with zero seconds left
// out (103100 → 10:31). One unit is singular (001Y → 1 year), a zero age or weight reads as empty,
// and text that fits no form comes back unchanged.
TEST(ReadableValues, DatesTimesAgesAndWeights) {
    const struct {
        std::string (*read)(const std::string&);
        std::string stored;
        std::string shown;
    } cases[] = {
        {readableDate, "20190601", "2019-06-01"},
        {readableDate, " 2019.06.01 ", "2019.06.01"}, // an old form, as it stands
        {readableDate, "", ""},
        {readableTime, "103105.000000", "10:31:05"},
        {readableTime, "103100", "10:31"},
        {readableTime, "103105:5", "10:31:05"}, // as the header reader keeps a fraction
        {readableTime, "1031", "10:31"},
        {readableTime, "10:31:05", "10:31:05"},
        {readableAge, "045Y", "45 years"},
        {readableAge, "001Y", "1 year"},
        {readableAge, "003M", "3 months"},
        {readableAge, "010W", "10 weeks"},
        {readableAge, "002D", "2 days"},
        {readableAge, "000Y", ""},
        {readableAge, "45", "45"},
        {readableWeight, "72.500000", "72.5 kg"},
        {readableWeight, "0.000000", ""},
        {readableWeight, "80", "80 kg"},
        {readableWeight, "heavy", "heavy"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.stored), c.shown) << c.stored;
}

// A zero age and a zero weight read as empty, so their lines are left out. The array's last four
// entries stay empty, so the comparison also fixes that nothing follows the modality line.
TEST(ReadableValues, TheBlockLeavesOutWhatSaysNothing) {
    ViewerState state;
    DICOMdata& d = state.DICOMdata;
    d.patientName = "Doe Jane";
    d.patientAge = "000Y";
    d.patientWeight = "0.000000";
    d.patientDOB = "19800102";
    d.studyDate = "20190601";
    d.modality = "CT";
    const OverlayText text = readableOverlayText(state, {512, 512});
    const std::array<std::string, 11> lines{
        "Patient - ",          "   Name: Doe Jane", "   Birth Date: 1980-01-02", " ", "Study - ",
        "   Date: 2019-06-01", "   Modality: CT"};
    EXPECT_EQ(text.lines, lines);
    EXPECT_EQ(text.measuredValues[1], "1980-01-02");
}

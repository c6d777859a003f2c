/*
 * Turns the fields of a DICOMdata record named in describeFields into name and text pairs, in that
 * order. A toText overload for each field type picks the rendering: booleans as true or false,
 * whole numbers in decimal, floating point through std::to_chars, which ignores the locale and
 * writes the shortest text that reads back to the same value, optional arrays joined by
 * backslashes, and the Modality LUT by its size and first mapped value. A field not listed in
 * describeFields does not appear in the result.
 */
#include "DICOMdataFields.h"

#include <charconv>

namespace {

template <class Real> std::string formatReal(Real value) {
    // 64 characters comfortably hold the shortest form of any double or float, which is at most
    // about two dozen characters.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator; result.ptr marks the end of what it wrote, so the string is
    // built from that range.
    return std::string(text, result.ptr);
}

std::string toText(bool value) {
    return value ? "true" : "false";
}
std::string toText(std::int32_t value) {
    return std::to_string(value);
}
std::string toText(std::int64_t value) {
    return std::to_string(value);
}
std::string toText(double value) {
    return formatNumber(value);
}
std::string toText(float value) {
    return formatNumber(value);
}
// Returned by reference; emplace_back then copies it into the pair.
const std::string& toText(const std::string& value) {
    return value;
}
// A list of numbers as DICOM writes it, separated by backslashes; empty when absent.
template <std::size_t count>
std::string toText(const std::optional<std::array<double, count>>& values) {
    // An absent optional gives empty text. A present one such as {1, 0, -0.5} gives 1\0\-0.5.
    std::string text;
    if (!values) return text;
    for (const double value : *values) {
        // The separator goes only before the second and later values, so the text has no leading
        // or trailing backslash.
        if (!text.empty()) text += '\\';
        text += formatNumber(value);
    }
    return text;
}

// A Modality LUT as "ENTRIES entries from FIRST"; empty when there is none.
std::string toText(const std::shared_ptr<const ModalityLut>& lut) {
    // Example: a table of 4096 entries mapped from -1024 gives "4096 entries from -1024".
    if (!lut) return {};
    return std::to_string(lut->entries.size()) + " entries from " +
           std::to_string(lut->firstMapped);
}

} // namespace

std::string formatNumber(double value) {
    return formatReal(value);
}
std::string formatNumber(float value) {
    return formatReal(value);
}

FieldList describeFields(const DICOMdata& d) {
    FieldList fields;
// The macro turns the member's spelling into its label, and the member's type chooses the toText
// overload; a member type with no overload fails to compile. A new field needs its own line here,
// placed where the field sits in the record to keep the order.
#define DIB_FIELD(name) fields.emplace_back(#name, toText(d.name))
    DIB_FIELD(xDim);
    DIB_FIELD(yDim);
    DIB_FIELD(zDim);
    DIB_FIELD(tDim);
    DIB_FIELD(originX);
    DIB_FIELD(originY);
    DIB_FIELD(originZ);
    DIB_FIELD(xMM);
    DIB_FIELD(yMM);
    DIB_FIELD(zMM);
    DIB_FIELD(bigEndianSource);
    DIB_FIELD(floatData);
    DIB_FIELD(rleCompressed);
    DIB_FIELD(genesisCompressed);
    DIB_FIELD(jpegLossless);
    DIB_FIELD(jpegLossy);
    DIB_FIELD(jpeg2000Lossless);
    DIB_FIELD(jpeg2000);
    DIB_FIELD(elscintCompressed);
    DIB_FIELD(minMaxValid);
    DIB_FIELD(slope);
    DIB_FIELD(intercept);
    DIB_FIELD(kV);
    DIB_FIELD(mA);
    DIB_FIELD(TR);
    DIB_FIELD(TE);
    DIB_FIELD(siemensSliceOrder);
    DIB_FIELD(mosaicSlices);
    DIB_FIELD(mosaicX);
    DIB_FIELD(mosaicY);
    DIB_FIELD(compressedSize);
    DIB_FIELD(compressedOffset);
    DIB_FIELD(seriesNumber);
    DIB_FIELD(acquisitionNumber);
    DIB_FIELD(imageNumber);
    DIB_FIELD(photometric);
    DIB_FIELD(samplesPerPixel);
    DIB_FIELD(planarConfig);
    DIB_FIELD(imageStart);
    DIB_FIELD(littleEndian);
    DIB_FIELD(allocBits);
    DIB_FIELD(storedBits);
    DIB_FIELD(imageBytes);
    DIB_FIELD(windowWidth);
    DIB_FIELD(windowCenter);
    DIB_FIELD(genesisPackOffset);
    DIB_FIELD(patientNamePos);
    DIB_FIELD(studyDatePos);
    DIB_FIELD(minIntensity);
    DIB_FIELD(maxIntensity);
    DIB_FIELD(redLutPos);
    DIB_FIELD(greenLutPos);
    DIB_FIELD(blueLutPos);
    DIB_FIELD(redLutSize);
    DIB_FIELD(greenLutSize);
    DIB_FIELD(blueLutSize);
    DIB_FIELD(acquisitionTime);
    DIB_FIELD(imageTime);
    DIB_FIELD(patientName);
    DIB_FIELD(patientID);
    DIB_FIELD(patientDOB);
    DIB_FIELD(patientSex);
    DIB_FIELD(patientAge);
    DIB_FIELD(patientWeight);
    DIB_FIELD(studyDate);
    DIB_FIELD(studyID);
    DIB_FIELD(modality);
    DIB_FIELD(ybrFlag);
    DIB_FIELD(chroma422);
    DIB_FIELD(signedSamples);
    DIB_FIELD(signedBytes);
    DIB_FIELD(paddedBitRows);
    DIB_FIELD(frameTimeMs);
    DIB_FIELD(seriesInstanceUID);
    DIB_FIELD(seriesDescription);
    DIB_FIELD(imagePositionPatient);
    DIB_FIELD(imageOrientationPatient);
    DIB_FIELD(lastFramePosition);
    DIB_FIELD(echoNumbers);
    DIB_FIELD(temporalPositionIdentifier);
    DIB_FIELD(realWindowWidth);
    DIB_FIELD(realWindowCenter);
    DIB_FIELD(voxelToRas);
    DIB_FIELD(orientationSource);
    DIB_FIELD(modalityLut);
#undef DIB_FIELD
    return fields;
}

// What each recognised DICOM element does to the record; every other element is skipped.
#include "AsciiText.h"
#include "DicomParse.h"
#include "Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

template <class Use> bool withDecimalPair(DicomParse& parse, Use use) {
    const auto pair = parse.readDecimalPair();
    if (!pair) return false;
    use(*pair);
    return true;
}

template <class Use> bool withUint16(DicomParse& parse, Use use) {
    const auto value = parse.readUint16();
    if (!value) return false;
    use(*value);
    return true;
}

bool isOneOf(std::uint16_t value, std::initializer_list<std::uint16_t> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Bits Allocated (0028,0100). A value that only makes sense with its bytes exchanged marks
// the whole header for the byte-swap repair at the finish.
void storeBitsAllocated(DicomParse& parse, std::uint16_t bits) {
    DICOMdata& data = parse.data;
    // One bit: segmentations, unpacked when loaded; 32 and 64: integer and float samples mapped
    // to 16 bits when loaded.
    if (isOneOf(bits, {1, 8, 12, 16, 32, 64})) {
        data.allocBits = bits;
    } else if (bits == 24) {
        data.samplesPerPixel = 3;
        data.allocBits = 8;
    } else if (isOneOf(swapBytes16(bits), {8, 12, 16, 24})) {
        data.allocBits = bits;
        parse.byteSwapRepairPending = true;
    } else {
        if (parse.imageOK)
            showMessage("This software only reads 8, 12 and 16 bit DICOM files. This file "
                        "allocates " +
                        std::to_string(bits) + " bits per voxel.");
        parse.imageOK = false;
    }
}

// Bits Stored (0028,0101).
void storeBitsStored(DicomParse& parse, std::uint16_t bits) {
    DICOMdata& data = parse.data;
    if (data.allocBits >= 32 && bits <= data.allocBits) {
        data.storedBits = bits;
    } else if (bits < 9) {
        data.storedBits = 8;
    } else if (bits <= 16) {
        data.storedBits = 16;
    } else if (bits <= 24) {
        data.storedBits = 24;
        data.samplesPerPixel = 3;
    } else if (isOneOf(swapBytes16(bits), {8, 12, 16})) {
        data.storedBits = bits;
        parse.byteSwapRepairPending = true;
    } else {
        if (parse.imageOK)
            showMessage("This software can only read 8, 12 and 16 bit DICOM files. This file "
                        "stores " +
                        std::to_string(bits) + " bits per voxel.");
        data.storedBits = bits;
        parse.imageOK = false;
    }
}

// Photometric Interpretation (0028,0004), PS3.3 C.7.6.3.1.2.
bool readPhotometric(DicomParse& parse) {
    if (!parse.valueFits()) return false;
    const std::string kept = keepOnly(parse.readValueBytes(),
                                      [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); });
    DICOMdata& data = parse.data;
    data.chroma422 = kept.starts_with('Y') && kept.find("422") != std::string::npos;
    if (kept == "MONOCHROME1")
        data.photometric = 1;
    else if (kept == "MONOCHROME2")
        data.photometric = 2;
    else if (kept.starts_with('Y'))
        data.photometric = data.chroma422 && data.ybrFlag ? 2 : 4;
    else
        data.photometric = 3;
    return true;
}

// Palette Color Lookup Table Data (0028,1201-1203): 16-bit entries of which the high byte is
// kept, stored last entry first.
bool readPaletteTable(DicomParse& parse, std::vector<std::uint8_t>& table) {
    if (!parse.valueFits()) return false;
    const Bytes value = parse.readValueBytes();
    const std::size_t count = value.size() / 2;
    if (count == 0) return true;
    table.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry =
            decodeBytes<std::uint16_t>(value.subspan(2 * i).first<2>(), parse.byteOrder());
        table[count - 1 - i] = static_cast<std::uint8_t>(entry >> 8);
    }
    return true;
}

// Segmented palette data is decoded with the pixels; the header keeps where it lies.
void storeSegmentedPalette(DicomParse& parse, std::int64_t& position, std::int64_t& size) {
    position = parse.position();
    size = parse.length();
}

// Siemens Order of Slices (0021,134F): "INTERLEAVED" or "ASCENDING"/"DESCENDING".
bool readSiemensSliceOrder(DicomParse& parse) {
    if (!parse.valueFits()) return false;
    parse.data.siemensSliceOrder = 0;
    std::string kept;
    for (const std::uint8_t byte : parse.readValueBytes()) {
        const char c = static_cast<char>(byte);
        if (isAsciiLetter(c) || c == '?') kept.push_back(upperCaseLetter(c));
    }
    if (kept.starts_with('I')) parse.data.siemensSliceOrder = 1;
    return true;
}

bool readMaxIntensity(DicomParse& parse) {
    if (parse.length() != 4)
        return withUint16(parse, [&](std::uint16_t v) { parse.data.maxIntensity = v; });
    const auto value = parse.readInt32();
    if (!value) return false;
    parse.data.maxIntensity = *value;
    return true;
}

// Frame Time Vector (0018,1065): milliseconds from each frame to the next, the first entry 0
// (nothing precedes the first frame). Cine plays at their mean.
bool readFrameTimeVector(DicomParse& parse) {
    if (!parse.valueFits()) return false;
    const std::vector<std::string> texts = splitValues(parse.readValueBytes());
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::size_t i = 1; i < texts.size(); ++i)
        if (const auto value = parseReal(texts[i]); value && *value >= 0.0) {
            sum += *value;
            ++count;
        }
    if (count > 0) parse.frameTimeVectorMean = sum / static_cast<double>(count);
    return true;
}

// Image Position and Orientation (Patient): a damaged list never places a slice.
template <std::size_t count>
void readDecimalList(DicomParse& parse, std::optional<std::array<double, count>>& target) {
    if (parse.nested() || !parse.valueFits()) return;
    if (const auto values = parseDecimals<count>(parse.readValueBytes())) target = values;
}

// Echo Numbers and Temporal Position Identifier: the first of the values.
void readFirstInteger(DicomParse& parse, std::int32_t& target) {
    if (parse.nested() || !parse.valueFits()) return;
    if (const auto value = parseInteger(splitValues(parse.readValueBytes()).front()))
        target = *value;
}

// A UID keeps its digits and dots; the padding goes.
void readUid(DicomParse& parse, std::string& target) {
    if (parse.nested() || !parse.valueFits()) return;
    target = keepOnly(parse.readValueBytes(), [](char c) { return isAsciiDigit(c) || c == '.'; });
}

// The values of a multi-valued text element, each without its surrounding spaces, the value
// left unread. Those inside sequences (a frame's own window) give way to the top level's.
std::optional<std::vector<std::string>> valueList(DicomParse& parse, bool keptAlready) {
    if ((parse.nested() && keptAlready) || !parse.valueFits()) return std::nullopt;
    const std::string text =
        parse.readText([](Bytes value) { return std::string(value.begin(), value.end()); });
    std::vector<std::string> values(1);
    for (const char c : text) {
        if (c == '\\')
            values.emplace_back();
        else
            values.back().push_back(c);
    }
    for (std::string& value : values) {
        const std::size_t first = value.find_first_not_of(std::string_view(" \0", 2));
        value = first == std::string::npos
                    ? std::string()
                    : value.substr(first,
                                   value.find_last_not_of(std::string_view(" \0", 2)) - first + 1);
    }
    return values;
}

// Window Center or Width: the first value is the start window; every value is kept, in order,
// for the window presets. A value that does not read ends the list.
bool readWindowValue(DicomParse& parse, std::int32_t& target, std::vector<double>& all) {
    if (auto texts = valueList(parse, !all.empty())) {
        all.clear();
        for (const std::string& text : *texts) {
            const auto value = parseReal(text);
            if (!value || !std::isfinite(*value)) break;
            all.push_back(*value);
        }
    }
    if (parse.length() == 0) return true;
    return withDecimalPair(parse, [&](DecimalPair pair) { target = roundToInt32(pair.first); });
}

} // namespace

std::uint16_t swapBytes16(std::int64_t value) {
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    return static_cast<std::uint16_t>((low >> 8) | (low << 8));
}

bool handleRecordElement(DicomParse& parse) {
    DICOMdata& data = parse.data;
    switch (parse.tag()) {
    case dicomTag(0x0008, 0x0020):
        data.studyDatePos = parse.position();
        data.studyDate = parse.readText();
        return true;
    case dicomTag(0x0008, 0x0032):
        data.acquisitionTime = parse.readTimeText();
        return true;
    case dicomTag(0x0008, 0x0033):
        data.imageTime = parse.readTimeText();
        return true;
    case dicomTag(0x0008, 0x0060):
        data.modality = parse.readText();
        return true;
    case dicomTag(0x0008, 0x103E):
        if (!parse.nested()) data.seriesDescription = parse.readText();
        return true;
    case dicomTag(0x0008, 0x2144): { // Recommended Display Frame Rate, frames a second
        std::int32_t rate = 0;
        parse.readIntegerText(rate);
        if (rate > 0) parse.recommendedFrameTime = 1000.0 / rate;
        return true;
    }
    case dicomTag(0x0010, 0x0010):
        data.patientNamePos = parse.position();
        data.patientName = parse.readText();
        return true;
    case dicomTag(0x0010, 0x0020):
        data.patientID = parse.readText();
        return true;
    case dicomTag(0x0010, 0x0030):
        data.patientDOB = parse.readText();
        return true;
    case dicomTag(0x0010, 0x0040):
        data.patientSex = parse.readText();
        return true;
    case dicomTag(0x0010, 0x1010):
        data.patientAge = parse.readText();
        return true;
    case dicomTag(0x0010, 0x1030):
        data.patientWeight = parse.readText(filterDecimalText);
        return true;
    case dicomTag(0x0018, 0x0050): // Slice Thickness
        return withDecimalPair(parse, [&](DecimalPair pair) { data.zMM = pair.first; });
    case dicomTag(0x0018, 0x0060):
        return withDecimalPair(parse, [&](DecimalPair pair) { data.kV = toSingle(pair.first); });
    case dicomTag(0x0018, 0x0080):
        return withDecimalPair(parse, [&](DecimalPair pair) { data.TR = toSingle(pair.first); });
    case dicomTag(0x0018, 0x0081):
        return withDecimalPair(parse, [&](DecimalPair pair) { data.TE = toSingle(pair.first); });
    case dicomTag(0x0018, 0x0088): // Spacing Between Slices: wins over a smaller thickness
        return withDecimalPair(parse, [&](DecimalPair pair) {
            if (pair.first > data.zMM || data.zMM == 1.0) data.zMM = pair.first;
        });
    case dicomTag(0x0018, 0x0086):
        readFirstInteger(parse, data.echoNumbers);
        return true;
    case dicomTag(0x0018, 0x1063): // Frame Time, milliseconds
        return withDecimalPair(parse, [&](DecimalPair pair) { parse.frameTime = pair.first; });
    case dicomTag(0x0018, 0x1065):
        return readFrameTimeVector(parse);
    case dicomTag(0x0018, 0x1151):
        return withDecimalPair(parse, [&](DecimalPair pair) { data.mA = toSingle(pair.first); });
    case dicomTag(0x0018, 0x1310): { // Acquisition Matrix
        const auto largest = parse.readLargestUint16();
        if (!largest) return false;
        parse.acquisitionMatrix = *largest;
        return true;
    }
    case dicomTag(0x0019, 0x1220): // Siemens private acquisition matrix
        return withDecimalPair(parse, [&](DecimalPair pair) {
            parse.acquisitionMatrix = roundToInt32(std::max(pair.first, pair.second));
        });
    case dicomTag(0x0020, 0x000E):
        readUid(parse, data.seriesInstanceUID);
        return true;
    case dicomTag(0x0020, 0x0010):
        data.studyID = parse.readText();
        return true;
    case dicomTag(0x0020, 0x0011):
        parse.readIntegerText(data.seriesNumber);
        return true;
    case dicomTag(0x0020, 0x0012):
        parse.readIntegerText(data.acquisitionNumber);
        return true;
    case dicomTag(0x0020, 0x0013):
        parse.readIntegerText(data.imageNumber);
        return true;
    case dicomTag(0x0020, 0x0032):
        readDecimalList(parse, data.imagePositionPatient);
        return true;
    case dicomTag(0x0020, 0x0037):
        readDecimalList(parse, data.imageOrientationPatient);
        return true;
    case dicomTag(0x0020, 0x0100):
        readFirstInteger(parse, data.temporalPositionIdentifier);
        return true;
    case dicomTag(0x0021, 0x1341): // Siemens mosaic slice count
        parse.readIntegerText(data.mosaicSlices);
        return true;
    case dicomTag(0x0021, 0x134F):
        return readSiemensSliceOrder(parse);
    case dicomTag(0x0028, 0x0002):
        // A length this large is an explicit element read as implicit.
        if (parse.length() >= 256) parse.explicitVR = true;
        return withUint16(parse, [&](std::uint16_t v) { data.samplesPerPixel = v; });
    case dicomTag(0x0028, 0x0004):
        return readPhotometric(parse);
    case dicomTag(0x0028, 0x0006):
        return withUint16(parse, [&](std::uint16_t v) { data.planarConfig = v; });
    case dicomTag(0x0028, 0x0008): // Number of Frames
        parse.readIntegerText(data.zDim);
        data.zDim = std::max(data.zDim, 1);
        return true;
    case dicomTag(0x0028, 0x0010):
        return withUint16(parse, [&](std::uint16_t v) {
            data.yDim = v;
            parse.rowsSeen = true;
        });
    case dicomTag(0x0028, 0x0011):
        return withUint16(parse, [&](std::uint16_t v) {
            data.xDim = v;
            parse.columnsSeen = true;
        });
    case dicomTag(0x0028, 0x0030): // Pixel Spacing: row spacing, then column spacing
        return withDecimalPair(parse, [&](DecimalPair pair) {
            data.pixelSpacingMissing = false;
            data.yMM = pair.first;
            data.xMM = pair.second;
        });
    case dicomTag(0x0028, 0x0100):
        return withUint16(parse, [&](std::uint16_t v) { storeBitsAllocated(parse, v); });
    case dicomTag(0x0028, 0x0101):
        return withUint16(parse, [&](std::uint16_t v) { storeBitsStored(parse, v); });
    case dicomTag(0x0028, 0x0103): // Pixel Representation, read for 32-bit samples
        return withUint16(parse, [&](std::uint16_t v) { data.signedSamples = v != 0; });
    case dicomTag(0x0028, 0x0106):
        data.minMaxValid = true;
        return withUint16(parse, [&](std::uint16_t v) { data.minIntensity = v; });
    case dicomTag(0x0028, 0x0107):
        return readMaxIntensity(parse);
    case dicomTag(0x0028, 0x1050):
        return readWindowValue(parse, data.windowCenter, data.windowCenters);
    case dicomTag(0x0028, 0x1051):
        return readWindowValue(parse, data.windowWidth, data.windowWidths);
    case dicomTag(0x0028, 0x1055): // Window Center & Width Explanation
        if (auto texts = valueList(parse, !data.windowExplanations.empty()))
            data.windowExplanations = std::move(*texts);
        return true;
    case dicomTag(0x0028, 0x1052):
        return withDecimalPair(parse,
                               [&](DecimalPair pair) { data.intercept = toSingle(pair.first); });
    case dicomTag(0x0028, 0x1053):
        return withDecimalPair(parse, [&](DecimalPair pair) {
            data.slope = pair.first < 0.0001 ? 1.0f : toSingle(pair.first);
        });
    case dicomTag(0x0028, 0x1201):
        return readPaletteTable(parse, parse.palettes.redLut);
    case dicomTag(0x0028, 0x1202):
        return readPaletteTable(parse, parse.palettes.greenLut);
    case dicomTag(0x0028, 0x1203):
        return readPaletteTable(parse, parse.palettes.blueLut);
    case dicomTag(0x0028, 0x1221):
        storeSegmentedPalette(parse, data.redLutPos, data.redLutSize);
        return true;
    case dicomTag(0x0028, 0x1222):
        storeSegmentedPalette(parse, data.greenLutPos, data.greenLutSize);
        return true;
    case dicomTag(0x0028, 0x1223):
        storeSegmentedPalette(parse, data.blueLutPos, data.blueLutSize);
        return true;
    case dicomTag(0x0028, 0x3000): // Modality LUT Sequence; those of icons stay theirs
        if (!parse.nested())
            parse.modalityLutItem = readModalityLutItem(
                parse.bytesFromValue(), parse.undefinedLength() ? -1 : parse.length(),
                parse.byteOrder());
        return true;
    case dicomTag(0x3004, 0x000E): // Dose Grid Scaling: RT Dose samples times it are Gy
        return withDecimalPair(parse,
                               [&](DecimalPair pair) { parse.doseGridScaling = pair.first; });
    case dicomTag(0x0041, 0x1050): // Papyrus: a value ending at the file's end is 8 bytes
        if (parse.position() + parse.length() == parse.fileSize()) {
            parse.setLength(8);
            parse.noteEndOfData();
        }
        return true;
    default:
        return true;
    }
}

void applyByteSwapRepair(DICOMdata& data) {
    data.xDim = swapBytes16(data.xDim);
    data.yDim = swapBytes16(data.yDim);
    if (data.zDim != 1) data.zDim = swapBytes16(data.zDim);
    data.samplesPerPixel = swapBytes16(data.samplesPerPixel);
    data.allocBits = swapBytes16(data.allocBits);
    data.storedBits = swapBytes16(data.storedBits);
}

// A Siemens mosaic packs m × m-sized tiles into one image; m is the acquisition matrix.
void applyMosaicRule(DICOMdata& data, std::int32_t acquisitionMatrix, bool transferSyntaxSeen) {
    const std::int32_t m = acquisitionMatrix;
    if (m < 2 || data.xDim % m != 0 || data.yDim % m != 0) return;
    data.mosaicX = std::max(1, data.xDim / m);
    data.mosaicY = std::max(1, data.yDim / m);
    if (!transferSyntaxSeen) {
        data.xMM *= data.xDim / m;
        data.yMM *= data.yDim / m;
    }
}

#include "DicomParse.h"

#include "EncapsulatedFrames.h"
#include "MemoryBudget.h"
#include "Messages.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <variant>

namespace {

// Deflated explicit little endian, "1.2.840.10008.1.2.1.99", as the UID filter leaves it.
bool isDeflateSyntax(std::string_view uid) {
    constexpr std::string_view deflate = "1.2.840.10008.1.2.1.99";
    return uid.starts_with(deflate) &&
           uid.substr(deflate.size()).find_first_not_of(". ") == std::string_view::npos;
}

// Value representations whose length is the 32-bit word after two reserved bytes (PS3.5
// 7.1.2): the classic four, the float and long binary ones that Float Pixel Data and its kin
// use, the long texts (UC, UR, UT) and the 64-bit integers.
bool hasLongLength(std::string_view vr) {
    static constexpr std::array<std::string_view, 13> names = {
        "OB", "UN", "OW", "SQ", "OF", "OD", "OL", "OV", "UC", "UR", "UT", "SV", "UV"};
    return std::find(names.begin(), names.end(), vr) != names.end();
}

// Value representations whose length is 16-bit, in the bytes after the VR.
bool hasShortLength(std::string_view vr) {
    static constexpr std::array<std::string_view, 21> names = {
        "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
        "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    return std::find(names.begin(), names.end(), vr) != names.end();
}

// The fragment size from which the record's compressedSize takes note of a fragment.
constexpr std::int64_t smallestFrameFragment = 1025;
// More fragments than this are not believed (memory stays bounded whatever the file claims).
constexpr std::size_t mostPixelFragments = std::size_t{1} << 20;
// Tag, VR, reserved bytes and a 32-bit length.
constexpr std::int64_t longestElementHeader = 12;

bool isPixelDataTag(std::uint32_t tag) {
    return tag == dicomTag(0x7FE0, 0x0010) || tag == dicomTag(0x7FE0, 0x0008) ||
           tag == dicomTag(0x7FE0, 0x0009);
}

} // namespace

DicomParse::DicomParse(Bytes file, DICOMdata& data, bool& imageOK, bool& headerOK,
                       FrameTable& frames, PaletteTables& palettes)
    : data(data), palettes(palettes), imageOK(imageOK), headerOK(headerOK), cursor_(file),
      frames_(frames), snapshot_(data), inflateLimit_(memoryBudget()) {}

void DicomParse::run() {
    if (!accept()) return;
    data.pixelSpacingMissing = true; // until the data set gives it
    walkElements();
    // However the parse ended, the fragments read so far make the frames.
    if (encapsulatedPixelData_) groupFragments();
    if (deflated_ && imageOK) data.inflatedFile = deflated_->take();
}

void DicomParse::walkElements() {
    while ((!deflatePending_ || inflateAfterMetaHeader()) && reachBeyond(longestElementHeader) &&
           readElementHeader()) {
        consumed_ = false;
        if (!reachValue() || dispatch() == Step::end || tail() == Step::end) return;
        followNesting();
    }
}

// An element of undefined length other than an item opens a sequence (or encapsulated pixel
// data) whose items follow; its sequence delimiter closes it. Defined-length sequences and
// items are skipped whole and never entered.
void DicomParse::followNesting() {
    if (undefinedLength_ && group_ != 0xFFFE)
        ++openSequences_;
    else if (tag() == dicomTag(0xFFFE, 0xE0DD) && openSequences_ > 0)
        --openSequences_;
}

// DICOM PS3.10 7.1: "DICM" after a 128-byte preamble. Files without it are accepted when they
// start with a low group number in either byte order.
bool DicomParse::accept() {
    data.littleEndian = 1;
    const auto isMagic = [this](std::int64_t offset) {
        const auto bytes = cursor_.bytesAt(offset, 4);
        return bytes && std::equal(bytes->begin(), bytes->end(), "DICM");
    };
    if (isMagic(128)) {
        cursor_.seek(132);
        return true;
    }
    if (isMagic(0)) {
        cursor_.seek(4);
        return true;
    }
    std::uint16_t firstGroup = cursor_.tryRead<std::uint16_t>(ByteOrder::little).value_or(0);
    if (firstGroup > 8) firstGroup = swapBytes16(firstGroup);
    cursor_.seek(0);
    return firstGroup < 5 || firstGroup == 8;
}

bool DicomParse::readElementHeader() {
    elementStart_ = cursor_.position();
    byteOrderCheckArmed_ = true;
    for (;;) {
        const auto group = cursor_.tryRead<std::uint16_t>(byteOrder());
        if (!group) return false;
        // Group 0x0008 read in the wrong byte order: a big-endian data set after the meta header.
        if (byteOrderCheckArmed_ && *group == 0x0800) {
            data.littleEndian = data.littleEndian == 1 ? 0 : 1;
            byteOrderCheckArmed_ = false;
            cursor_.seek(elementStart_);
            continue;
        }
        const auto element = cursor_.tryRead<std::uint16_t>(byteOrder());
        if (!element) return false;
        const std::int64_t lengthWordAt = cursor_.position();
        const auto rawLength = cursor_.tryRead<std::int32_t>(byteOrder());
        if (!rawLength) return false;
        const auto length = readValueLength(lengthWordAt, *rawLength);
        if (!length) return false;
        if (firstElementPending_ && *length == 0x04000000) {
            if (data.littleEndian == 0) showMessage("Switching to little endian");
            data.littleEndian = data.littleEndian == 0 ? 1 : 0;
            firstElementPending_ = false;
            cursor_.seek(elementStart_);
            continue;
        }
        group_ = *group;
        element_ = *element;
        undefinedLength_ = *length == -1;
        length_ = undefinedLength_ ? 0 : *length; // undefined length: the items follow
        if (gePrivateSyntax_) length_ &= 0xFFFF;
        firstElementPending_ = false;
        return true;
    }
}

// The length word is either an implicit 32-bit length or, in explicit mode, a value
// representation followed by a 16-bit length or by two reserved bytes and a 32-bit length.
std::optional<std::int64_t> DicomParse::readValueLength(std::int64_t lengthWordAt,
                                                        std::int32_t rawLength) {
    if (explicitVR && rawLength == 13) rawLength = 10;
    if (!explicitVR && !firstElementPending_) return rawLength;
    const auto word = *cursor_.bytesAt(lengthWordAt, 4);
    const std::string_view vr(reinterpret_cast<const char*>(word.data()), 2);
    if (hasLongLength(vr)) {
        if (firstElementPending_) explicitVR = true;
        return cursor_.tryRead<std::int32_t>(byteOrder());
    }
    if (hasShortLength(vr)) {
        if (firstElementPending_) explicitVR = true;
        return decodeBytes<std::uint16_t>(word.subspan<2, 2>(), byteOrder());
    }
    return rawLength;
}

DicomParse::Step DicomParse::dispatch() {
    switch (tag()) {
    case dicomTag(0x0002, 0x0010):
        return readTransferSyntax() ? Step::next : Step::end;
    case dicomTag(0xFFFE, 0xE000):
        item();
        return Step::next;
    case dicomTag(0xFFFE, 0xE0DD):
        sequenceDelimiter();
        return Step::next;
    case dicomTag(0x0029, 0x1010): // a private sequence delimiter
        stopAfterFragments();
        return Step::next;
    case dicomTag(0xDDFF, 0x00E0):
        stop_ = true;
        return Step::next;
    case dicomTag(0x7FE0, 0x0000):
        if (!imageOK) stop_ = true;
        return Step::next;
    case dicomTag(0x7FE0, 0x0010):
        pixelData();
        return Step::next;
    case dicomTag(0x7FE0, 0x0001):
        readOffsetTable(encapsulated_.extendedOffsets);
        return Step::next;
    case dicomTag(0x7FE0, 0x0002):
        readOffsetTable(encapsulated_.extendedLengths);
        return Step::next;
    case dicomTag(0x7FE0, 0x0008): // Float Pixel Data
        floatPixelData(32);
        return Step::next;
    case dicomTag(0x7FE0, 0x0009): // Double Float Pixel Data
        floatPixelData(64);
        return Step::next;
    default:
        return handleRecordElement(*this) ? Step::next : Step::end;
    }
}

DicomParse::Step DicomParse::tail() {
    if (stop_ && !imageOK) {
        headerOK = true;
        return Step::end;
    }
    if (length_ > cursor_.remaining()) {
        length_ &= 0xFFFF;
        if (!stop_) noteEndOfData(); // the value of an element that ends the parse is not read
    }
    if (!stop_ && length_ != 0 && !consumed_) {
        if (length_ > cursor_.remaining()) {
            // A cut compressed file still decodes as far as its fragments are present.
            if (data.genesisCompressed || data.jpegLossless || data.jpegLossy ||
                data.jpeg2000Lossless || data.jpeg2000)
                headerOK = true;
            return Step::end;
        }
        cursor_.skip(length_);
    }
    if (!stop_) return Step::next;
    finish();
    return Step::end;
}

// Transfer syntax UIDs (PS3.5 section 10 and annex A): the 19th character tells the family of
// "1.2.840.10008.1.2.x"; JPEG ones carry their process number in characters 21 and 22.
bool DicomParse::readTransferSyntax() {
    transferSyntaxSeen_ = true;
    if (!valueFits()) return false;
    std::string uid;
    for (const std::uint8_t byte : readValueBytes()) {
        const char c = static_cast<char>(byte);
        const bool kept = isAsciiLetter(c) || isAsciiDigit(c) || c == ' ' || c == '+' || c == '-';
        uid.push_back(kept ? c : '.');
    }
    if (uid == "1.2.840.113619.5.2") { // GE private: implicit big-endian
        gePrivateSyntax_ = true;
        syntaxFixesOrder_ = true;
        syntaxBigEndian_ = true;
        return true;
    }
    if (uid.size() < 19) return true; // implicit little-endian
    switch (uid[18]) {
    case '1':
    case '2':
        deflatePending_ = isDeflateSyntax(uid);
        explicitVR = true;
        syntaxFixesOrder_ = true;
        syntaxBigEndian_ = uid[18] == '2';
        break;
    case '4':
        readJpegSyntax(uid);
        break;
    case '5':
        data.rleCompressed = true;
        break;
    default:
        showMessage(std::string("Unable to extract unknown data type: ") + uid[18]);
        imageOK = false;
    }
    return true;
}

// The data set starts where the meta header's group 0002 ends; from there on the parse reads the
// inflated bytes, inflated as far as it has come.
bool DicomParse::inflateAfterMetaHeader() {
    const auto group = cursor_.bytesAt(position(), 2);
    if (group && decodeBytes<std::uint16_t>(group->first<2>(), ByteOrder::little) == 0x0002)
        return true;
    deflatePending_ = false;
    const std::int64_t start = position();
    deflated_.emplace(cursor_.bytesAt(0, cursor_.size()).value_or(Bytes{}), start, inflateLimit_);
    cursor_ = ByteCursor(deflated_->bytes());
    cursor_.seek(start);
    return true;
}

// Of a deflated data set: inflates until count bytes follow the position, as far as the stream
// holds them; false, with a message, when that would pass the limit.
bool DicomParse::reachBeyond(std::int64_t count) {
    if (!deflated_) return true;
    const std::int64_t at = position();
    if (!deflated_->reach(at + count)) {
        showMessage("This deflated file is too large to read.");
        imageOK = false;
        return false;
    }
    cursor_ = ByteCursor(deflated_->bytes());
    cursor_.seek(at);
    return true;
}

// The current element's value is present before its handler reads it. The pixel data a
// header-only parse ends at is weighed against the limit without being inflated.
bool DicomParse::reachValue() {
    if (!deflated_) return true;
    if (headerOnly_ && isPixelDataTag(tag()) && !nested() && !iconPixelData() &&
        deflated_->withinLimit(position() + length_))
        return true;
    return reachBeyond(length_);
}

void DicomParse::readJpegSyntax(const std::string& uid) {
    if (uid.size() < 21) {
        showMessage("Unknown Transfer Syntax: JPEG?");
        imageOK = false;
        return;
    }
    const bool twoDigits = uid.size() >= 22 && isAsciiDigit(uid[20]) && isAsciiDigit(uid[21]);
    const int process = twoDigits ? (uid[20] - '0') * 10 + (uid[21] - '0') : 0;
    // High-Throughput JPEG 2000: 201 lossless, 202 lossless RPCL, 203 lossless or lossy.
    const bool threeDigits = twoDigits && uid.size() >= 23 && isAsciiDigit(uid[22]);
    const int htj2k = threeDigits ? process * 10 + (uid[22] - '0') : 0;
    if (process == 90 || htj2k == 201 || htj2k == 202)
        data.jpeg2000Lossless = true;
    else if (process == 91 || htj2k == 203)
        data.jpeg2000 = true;
    else if (process == 57 || process == 70)
        data.jpegLossless = true;
    else
        data.jpegLossy = true;
}

bool DicomParse::compressed() const {
    return data.rleCompressed || data.jpegLossy || data.jpeg2000 || data.jpegLossless ||
           data.jpeg2000Lossless;
}

// An item: a sequence item, or a fragment of encapsulated pixel data (PS3.5 A.4).
void DicomParse::item() {
    const std::int64_t valueOffset = position();
    const bool fits = valueFits();
    const bool large = length_ >= smallestFrameFragment;
    if (data.compressedOffset == 0 && fits && large) {
        data.compressedOffset = valueOffset;
        data.compressedSize = length_;
    }
    if (large && data.compressedSize == 0) {
        data.compressedSize = length_;
        data.compressedOffset = valueOffset;
    }
    // For JPEG kinds the largest fragment wins; for RLE the offset stays at the first one.
    if (firstItemPending_)
        data.compressedOffset = valueOffset;
    else if (length_ > data.compressedSize && !data.rleCompressed)
        data.compressedOffset = valueOffset;
    if (length_ > data.compressedSize && large) data.compressedSize = length_;
    firstItemPending_ = false;
    snapshot_ = data;
    if (!fits) stop_ = true;
    if (encapsulatedPixelData_) pixelFragment(valueOffset);
}

// The first item of encapsulated pixel data holds the Basic Offset Table (empty when the file
// gives none); the others are fragments, the last one kept as far as the file holds it.
void DicomParse::pixelFragment(std::int64_t valueOffset) {
    const std::int64_t present = std::clamp<std::int64_t>(length_, 0, cursor_.remaining());
    if (basicOffsetTablePending_) {
        basicOffsetTablePending_ = false;
        const Bytes table = cursor_.bytesAt(valueOffset, present).value_or(Bytes{});
        for (std::size_t i = 0; i + 4 <= table.size(); i += 4)
            encapsulated_.basicOffsets.push_back(
                decodeBytes<std::uint32_t>(table.subspan(i).first<4>(), ByteOrder::little));
        return;
    }
    if (encapsulated_.fragments.size() >= mostPixelFragments) {
        showMessage("This file's pixel data is split into more than " +
                    std::to_string(mostPixelFragments) + " fragments.");
        imageOK = false;
        stop_ = true;
        return;
    }
    encapsulated_.fragments.push_back({elementStart_, {valueOffset, present}});
}

// The Extended Offset Table and its lengths (PS3.5 A.4): 64-bit values, little-endian as every
// encapsulated transfer syntax is.
void DicomParse::readOffsetTable(std::vector<std::uint64_t>& table) {
    if (nested() || !valueFits()) return;
    const Bytes bytes = readValueBytes();
    table.clear();
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8)
        table.push_back(decodeBytes<std::uint64_t>(bytes.subspan(i).first<8>(), ByteOrder::little));
}

void DicomParse::groupFragments() {
    const FrameStart start = data.rleCompressed                       ? FrameStart::rle
                             : data.jpeg2000 || data.jpeg2000Lossless ? FrameStart::jpeg2000
                                                                      : FrameStart::jpeg;
    const Bytes file = cursor_.bytesAt(0, cursor_.size()).value_or(Bytes{});
    if (const auto problem =
            groupFragmentsIntoFrames(encapsulated_, data.zDim, start, file, frames_)) {
        showMessage(*problem);
        imageOK = false;
    }
}

void DicomParse::stopAfterFragments() {
    if (data.rleCompressed) stop_ = true;
}

void DicomParse::sequenceDelimiter() {
    if (data.xDim < snapshot_.xDim) { // the end of an icon image's sequence
        data = snapshot_;
        return;
    }
    // Inside encapsulated pixel data the delimiter ends the fragments.
    if (encapsulatedPixelData_) {
        encapsulated_.whole = true;
        stop_ = true;
        return;
    }
    stopAfterFragments();
    if (length_ == 0 && data.compressedSize == 0 && data.rleCompressed) {
        stop_ = false;
        explicitVR = true;
    }
}

// Pixel data read after the main image's rows and columns belongs to an icon image.
bool DicomParse::iconPixelData() const {
    return data.xDim < snapshot_.xDim;
}

void DicomParse::pixelData() {
    if (iconPixelData()) {
        data = snapshot_;
        skipValue();
        return;
    }
    consumed_ = true;
    if (compressed()) {
        encapsulatedPixelData_ = true;
        basicOffsetTablePending_ = true;
        return;
    }
    stop_ = true;
    data.imageBytes = length_;
}

void DicomParse::floatPixelData(std::int32_t bits) {
    if (data.xDim >= snapshot_.xDim) {
        data.floatData = true;
        data.allocBits = data.storedBits = bits;
    }
    pixelData();
}

void DicomParse::finish() {
    finished_ = true;
    data.imageStart = position();
    if (syntaxFixesOrder_) data.littleEndian = syntaxBigEndian_ ? 0 : 1;
    headerOK = true;
    if (!rowsSeen || !columnsSeen) imageOK = false;
    if (byteSwapRepairPending) applyByteSwapRepair(data);
    if (doseGridScaling > 0.0) data.slope = toSingle(data.slope * doseGridScaling);
    takeModalityLut();
    for (const double time : {frameTime, frameTimeVectorMean, recommendedFrameTime})
        if (data.frameTimeMs == 0.0 && time > 0.0 && time < 1e6) data.frameTimeMs = time;
    applyMosaicRule(data, acquisitionMatrix, transferSyntaxSeen_);
}

// A grey image's table replaces its rescale; colour and palette images have none to apply.
void DicomParse::takeModalityLut() {
    const bool grey = data.samplesPerPixel == 1 && (data.photometric == 1 || data.photometric == 2);
    const bool integers = data.allocBits == 8 || data.allocBits == 12 || data.allocBits == 16;
    if (!modalityLutItem || !grey || !integers) return;
    auto made = makeModalityLut(*modalityLutItem, data.signedSamples);
    if (const auto* problem = std::get_if<std::string>(&made)) {
        if (imageOK) showMessage(*problem);
        imageOK = false;
        return;
    }
    data.modalityLut = std::make_shared<const ModalityLut>(std::get<ModalityLut>(std::move(made)));
    data.slope = 1.0f;
    data.intercept = 0.0f;
}

std::optional<std::uint16_t> DicomParse::readUint16() {
    const auto value = cursor_.tryRead<std::uint16_t>(byteOrder());
    if (value) consumed_ = true;
    return value;
}

std::optional<std::int32_t> DicomParse::readInt32() {
    const auto value = cursor_.tryRead<std::int32_t>(byteOrder());
    if (value) consumed_ = true;
    return value;
}

std::string DicomParse::readText(std::string (*filter)(Bytes)) {
    const std::int64_t start = position();
    const std::string text = filter(cursor_.take(length_));
    cursor_.seek(start);
    return text;
}

std::string DicomParse::readTimeText() {
    const std::int64_t start = position();
    const auto bytes = cursor_.take(length_);
    const std::string text =
        filterTimeText(bytes, static_cast<std::int64_t>(bytes.size()) == length_);
    cursor_.seek(start);
    return text;
}

void DicomParse::readIntegerText(std::int32_t& target) {
    if (!valueFits()) return;
    const std::string kept =
        keepOnly(readValueBytes(), [](char c) { return isAsciiDigit(c) || c == '+' || c == '-'; });
    if (const auto value = parseInteger(kept)) target = *value;
}

std::optional<DecimalPair> DicomParse::readDecimalPair() {
    if (length_ == 0) return DecimalPair{};
    if (!valueFits()) return std::nullopt;
    return parseDecimalPair(readValueBytes());
}

std::optional<std::uint16_t> DicomParse::readLargestUint16() {
    std::uint16_t largest = 0;
    for (std::int64_t i = 0; i < length_ / 2; ++i) {
        const auto value = readUint16();
        if (!value) return std::nullopt;
        largest = std::max(largest, *value);
    }
    if (length_ % 2 == 1) cursor_.skip(1);
    consumed_ = true;
    return largest;
}

Bytes DicomParse::readValueBytes() {
    consumed_ = true;
    return cursor_.take(length_);
}

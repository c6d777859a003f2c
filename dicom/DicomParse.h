#pragma once
// The state of one DICOM parse and the typed value reads the element handlers use.
// DICOM PS3.5 section 7: elements are tag, value representation (explicit mode only) and
// length; the reader decides the encoding element by element and follows byte-order changes.
#include "ByteCursor.h"
#include "DICOMdata.h"
#include "DeflatedDataSet.h"
#include "DicomValues.h"
#include "EncapsulatedFrames.h"
#include "ModalityLut.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr std::uint32_t dicomTag(std::uint16_t group, std::uint16_t element) {
    return static_cast<std::uint32_t>(group) << 16 | element;
}

class DicomParse {
  public:
    // The frame and palette tables are the module-level ones unless the caller gives its own.
    DicomParse(Bytes file, DICOMdata& data, bool& imageOK, bool& headerOK,
               FrameTable& frames = frameTable, PaletteTables& palettes = paletteTables);

    // Of a deflated data set, the header alone is inflated, at most inflateLimit bytes (rather
    // than the memory budget); the pixel data the parse ends at is not, its claim only weighed
    // against the limit.
    void readHeaderOnly(std::int64_t inflateLimit) {
        inflateLimit_ = inflateLimit;
        headerOnly_ = true;
    }
    // Runs from acceptance to the finish, or to wherever the parse ends early.
    void run();
    // The parse reached the finish (the pixel data, or the end of the fragments).
    bool finished() const { return finished_; }
    // A rule that looks at the end of the data decided something: over the first bytes of a
    // file, the record may then differ from what the whole file gives.
    bool endOfDataMet() const { return endOfDataMet_; }
    void noteEndOfData() { endOfDataMet_ = true; }

    // The current element, for the handlers.
    std::uint32_t tag() const { return dicomTag(group_, element_); }
    std::int64_t length() const { return length_; }
    void setLength(std::int64_t length) { length_ = length; }
    std::int64_t position() const { return cursor_.position(); }
    std::int64_t fileSize() const { return cursor_.size(); }
    ByteOrder byteOrder() const { return data.littleEndian ? ByteOrder::little : ByteOrder::big; }
    // True when the whole value lies before the end of the file.
    bool valueFits() const { return length_ >= 0 && cursor_.fits(length_); }
    // The value of undefined length (a sequence whose delimiter ends it), length() being 0.
    bool undefinedLength() const { return undefinedLength_; }
    // Every byte from the value on, for a reader of its own.
    Bytes bytesFromValue() const {
        return cursor_.bytesAt(position(), cursor_.remaining()).value_or(Bytes{});
    }
    void markConsumed() { consumed_ = true; }
    // Inside an item of a sequence of undefined length: the parse walks such items element by
    // element, so nested values (per-frame positions, referenced series) reach the handlers.
    bool nested() const { return openSequences_ > 0; }
    void skipValue() {
        cursor_.skip(length_);
        consumed_ = true;
    }

    // Typed reads at the current position in the current byte order. A read that does not fit
    // reads nothing and reports failure; a value read by one marks the value consumed.
    std::optional<std::uint16_t> readUint16();
    std::optional<std::int32_t> readInt32();
    // The value's bytes (only those present), position back at the value's start.
    std::string readText(std::string (*filter)(Bytes) = filterText);
    std::string readTimeText();
    // Integer text: when the value fits, digits and signs are kept and converted; a failed
    // conversion leaves target unchanged.
    void readIntegerText(std::int32_t& target);
    std::optional<DecimalPair> readDecimalPair();
    // The largest of the value's unsigned 16-bit numbers (0 for none); nothing on failure.
    std::optional<std::uint16_t> readLargestUint16();
    // The whole value (it must fit), consumed.
    Bytes readValueBytes();

    DICOMdata& data;
    PaletteTables& palettes;
    bool& imageOK;
    bool& headerOK;
    bool explicitVR = false;
    bool byteSwapRepairPending = false;
    std::int32_t acquisitionMatrix = 0;
    double doseGridScaling = 0.0; // 0: none given
    // The first item of the Modality LUT Sequence, made a table once Pixel Representation and
    // Photometric Interpretation are known.
    std::optional<ModalityLutItem> modalityLutItem;
    // The cine timing the file gives, in milliseconds a frame (0: none given), merged into
    // frameTimeMs in this order of preference once the header is read.
    double frameTime = 0.0;
    double frameTimeVectorMean = 0.0;
    double recommendedFrameTime = 0.0;
    // Rows and Columns: a data set without them describes no image, whatever else it holds.
    bool rowsSeen = false;
    bool columnsSeen = false;

  private:
    enum class Step { next, end };

    bool accept();
    bool readElementHeader();
    std::optional<std::int64_t> readValueLength(std::int64_t lengthWordAt, std::int32_t rawLength);
    Step dispatch();
    Step tail();
    bool readTransferSyntax();
    bool inflateAfterMetaHeader();
    bool reachBeyond(std::int64_t count);
    bool reachValue();
    bool iconPixelData() const;
    void readJpegSyntax(const std::string& uid);
    void walkElements();
    void item();
    void pixelFragment(std::int64_t valueOffset);
    void readOffsetTable(std::vector<std::uint64_t>& table);
    void groupFragments();
    void sequenceDelimiter();
    void pixelData();
    void floatPixelData(std::int32_t bits);
    void followNesting();
    void stopAfterFragments();
    bool compressed() const;
    void finish();
    void takeModalityLut();

    ByteCursor cursor_;
    FrameTable& frames_;
    DICOMdata snapshot_;
    bool firstElementPending_ = true;
    bool byteOrderCheckArmed_ = false;
    bool stop_ = false;
    bool transferSyntaxSeen_ = false;
    bool syntaxFixesOrder_ = false;
    bool syntaxBigEndian_ = false;
    bool gePrivateSyntax_ = false;
    bool deflatePending_ = false; // until the meta header ends
    std::optional<InflatingDataSet> deflated_;
    std::int64_t inflateLimit_;
    bool headerOnly_ = false;
    bool firstItemPending_ = true;
    bool encapsulatedPixelData_ = false;
    bool basicOffsetTablePending_ = false;
    EncapsulatedPixelData encapsulated_;
    std::int64_t elementStart_ = 0;
    std::uint16_t group_ = 0;
    std::uint16_t element_ = 0;
    std::int64_t length_ = 0;
    bool consumed_ = false;
    bool undefinedLength_ = false;
    bool finished_ = false;
    bool endOfDataMet_ = false;
    std::int64_t openSequences_ = 0;
};

// The handlers of the elements that fill the record; false ends the parse.
bool handleRecordElement(DicomParse& parse);
// Applied at the finish: the repair of fields stored with their bytes exchanged, and the
// Siemens mosaic geometry.
void applyByteSwapRepair(DICOMdata& data);
void applyMosaicRule(DICOMdata& data, std::int32_t acquisitionMatrix, bool transferSyntaxSeen);
std::uint16_t swapBytes16(std::int64_t value);

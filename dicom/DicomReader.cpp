/*
 * Checks, maps and routes an image file to the reader of its format, then fills the DICOMdata
 * record. A few old layouts are read straight from the mapped bytes, most other formats go by name
 * to their own readers, and anything else is parsed as a DICOM stream by DicomParse. After a good
 * DICOM header, per-frame geometry comes from the functional groups. parseDICOMstream and
 * parseDICOMhead expose the same parse for a whole file or for its first bytes only.
 */
#include "DicomReader.h"

#include "AfniReader.h"
#include "BioRadReader.h"
#include "DicomParse.h"
#include "EcatReader.h"
#include "ElscintReader.h"
#include "FileNames.h"
#include "FormatRouter.h"
#include "FunctionalGroups.h"
#include "GenesisReader.h"
#include "InterfileReader.h"
#include "MappedFile.h"
#include "Messages.h"
#include "MincReader.h"
#include "NiftiReader.h"
#include "ParRecReader.h"
#include "PickerReader.h"
#include "TiffReader.h"
#include "VffReader.h"
#include "VisionReader.h"
#include "VoxBoReader.h"

#include <algorithm>
#include <optional>

namespace {

// Hands the file to the reader of its format; false for DICOM and the layouts read inline.
bool handOver(HeaderFormat format, std::string& fileName, bool& imageOK, bool& headerOK,
              DICOMdata& data) {
    // The elscint, genesis, vision and picker readers take the record first and the name last;
    // false sends the caller to the DICOM parse.
    switch (format) {
    case HeaderFormat::nifti:
        readNiftiHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::voxBo:
        readVoxBoHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::tiff:
        readTiffHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::bioRad:
        readBioRadHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::afni:
        readAfniHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::vff:
        readVffHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::interfile:
        readInterfileHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::parRec:
        readParHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::minc:
        readMincHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::ecat:
        readEcatHeader(fileName, data, headerOK, imageOK);
        return true;
    case HeaderFormat::elscint:
        readElscintHeader(data, headerOK, imageOK, fileName);
        return true;
    case HeaderFormat::genesis:
        readGenesisHeader(data, headerOK, imageOK, fileName);
        return true;
    case HeaderFormat::magnetomVision:
        readVisionHeader(data, headerOK, imageOK, fileName);
        return true;
    case HeaderFormat::picker:
        readPickerHeader(data, headerOK, imageOK, fileName);
        return true;
    default:
        return false;
    }
}

// The layouts read on the spot; false for every other format.
bool readInline(HeaderFormat format, std::span<const std::uint8_t> file, DICOMdata& data) {
    // These readers work on the mapped bytes and get no flags, so the caller itself sets headerOK
    // after them.
    switch (format) {
    case HeaderFormat::somatom:
        readSomatomHeader(file, data);
        return true;
    case HeaderFormat::somatomPlus:
        readSomatomPlusHeader(file, data);
        return true;
    case HeaderFormat::olderPicker:
        readOlderPickerHeader(file, data);
        return true;
    default:
        return false;
    }
}

// The parse proper, of the header alone when headerOnlyLimit is given; true when it ended at
// native pixel data without looking at the data's end.
bool parseDataSet(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                  DICOMdata& data, FrameTable& frames, PaletteTables& palettes,
                  std::optional<std::int64_t> headerOnlyLimit) {
    // The parse reports through the flag references; imageOK starts true and is cleared below
    // whenever no header was accepted.
    imageOK = true;
    headerOK = false;
    DicomParse parse(file, data, imageOK, headerOK, frames, palettes);
    if (headerOnlyLimit) parse.readHeaderOnly(*headerOnlyLimit);
    parse.run();
    if (!headerOK) imageOK = false;
    // With any encapsulated encoding the parse ends at the fragments, not at plain pixel data, so
    // the result is false even when it finished.
    const bool encapsulated = data.rleCompressed || data.jpegLossy || data.jpegLossless ||
                              data.jpeg2000 || data.jpeg2000Lossless;
    // For example, a header-only parse that reached native pixel data and used no end-of-data rule
    // gives true: its record stands for the whole file.
    return parse.finished() && !parse.endOfDataMet() && !encapsulated;
}

// An enhanced image keeps its geometry in its functional groups. Each frame's item takes 8 bytes
// at least, so a Number of Frames beyond what the bytes hold is not believed.
void takeEnhancedGeometry(std::span<const std::uint8_t> file, DICOMdata& data) {
    // For a deflated file the functional groups lie in the inflated bytes; the mapped bytes hold
    // only compressed data.
    const bool inflated = data.inflatedFile != nullptr;
    const std::span<const std::uint8_t> bytes = inflated ? *data.inflatedFile : file;
    // Example: zDim 1000 over 4000 bytes gives min(1000, 500) = 500 frames read.
    const std::int64_t frames =
        std::min<std::int64_t>(data.zDim, static_cast<std::int64_t>(bytes.size() / 8));
    takeFrameGeometry(readFunctionalGroups(bytes, frames, inflated), data);
}

} // namespace

void readDICOMheader(std::string& fileName, bool& imageOK, bool& headerOK, DICOMdata& data) {
    imageOK = true;
    headerOK = false;
    // fileName is rewritten through the reference, so the caller and the readers below see the
    // header file's name.
    fileName = headerFileFor(fileName);
    if (!fileExists(fileName)) {
        imageOK = false;
        showMessage("ERROR" + fileName);
        return;
    }
    // A missing file returns before this reset, leaving the record as it was.
    resetDICOMdata(data);
    const MappedFile file(fileName);
    if (file.bytes().empty()) {
        imageOK = false;
        return;
    }
    // A file too small for any format is rejected without a message.
    const HeaderFormat format = routeHeader(file.bytes(), fileName);
    if (format == HeaderFormat::tooSmall) {
        imageOK = false;
        return;
    }
    if (readInline(format, file.bytes(), data)) {
        headerOK = true;
        return;
    }
    if (!handOver(format, fileName, imageOK, headerOK, data)) {
        parseDICOMstream(file.bytes(), imageOK, headerOK, data);
        // Enhanced geometry is taken only when the parse accepted a header.
        if (headerOK) takeEnhancedGeometry(file.bytes(), data);
    }
}

void parseDICOMstream(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                      DICOMdata& data) {
    // Uses the module-level frame and palette tables.
    parseDICOMstream(file, imageOK, headerOK, data, frameTable, paletteTables);
}

void parseDICOMstream(std::span<const std::uint8_t> file, bool& imageOK, bool& headerOK,
                      DICOMdata& data, FrameTable& frames, PaletteTables& palettes) {
    parseDataSet(file, imageOK, headerOK, data, frames, palettes, std::nullopt);
}

bool parseDICOMhead(std::span<const std::uint8_t> head, bool& imageOK, bool& headerOK,
                    DICOMdata& data, FrameTable& frames, PaletteTables& palettes,
                    std::int64_t inflateLimit) {
    // The head is parsed header-only, its deflated part inflated up to inflateLimit bytes.
    return parseDataSet(head, imageOK, headerOK, data, frames, palettes, inflateLimit);
}

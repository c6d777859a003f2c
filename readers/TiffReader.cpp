// TIFF 6.0: "II" or "MM", the number 42 and the offset of the first image file directory
// (IFD); each IFD holds 12-byte entries (tag, type, count, value or value offset) and the
// offset of the next. Zeiss LSM files are TIFF stacks whose planes alternate with thumbnail
// pages and whose private tag 34412 carries the voxel size in metres.
#include "TiffReader.h"

#include "FileNames.h"
#include "MappedFile.h"
#include "Messages.h"
#include "Numbers.h"
#include "PositionedReads.h"

#include <cstdint>
#include <set>
#include <vector>

namespace {

constexpr std::uint16_t tagImageWidth = 256;
constexpr std::uint16_t tagImageLength = 257;
constexpr std::uint16_t tagBitsPerSample = 258;
constexpr std::uint16_t tagCompression = 259;
constexpr std::uint16_t tagPhotometric = 262;
constexpr std::uint16_t tagStripOffsets = 273;
constexpr std::uint16_t tagSamplesPerPixel = 277;
constexpr std::uint16_t tagStripByteCounts = 279;
constexpr std::uint16_t tagXResolution = 282;
constexpr std::uint16_t tagYResolution = 283;
constexpr std::uint16_t tagPlanarConfiguration = 284;
constexpr std::uint16_t tagSampleFormat = 339;
constexpr std::uint16_t tagLsmInformation = 34412;

constexpr std::uint16_t typeByte = 1;
constexpr std::uint16_t typeShort = 3;
constexpr std::uint16_t typeLong = 4;
constexpr std::uint16_t typeRational = 5;

// The offsets a stack of planes stored apart can list; the viewer shows fewer still.
constexpr std::size_t largestOffsetList = 6000;

// SampleFormat: 1 unsigned integers (the default), 2 two's complement, 3 IEEE floats; 4
// (undefined) and unknown values are read as unsigned, as TIFF 6.0 advises.
constexpr std::uint32_t signedIntegers = 2;
constexpr std::uint32_t floatingPoint = 3;

// CZ_LSMINFO of LSM 1.5 and later: magic 0x0400494C, voxel sizes as doubles at 40, 48, 56.
constexpr std::uint16_t lsmMagicHighHalf = 1024;

struct TiffFile {
    std::span<const std::uint8_t> bytes;
    bool swap = false; // big-endian ("MM")

    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
    std::uint16_t u16(std::int64_t offset) const { return readU16At(bytes, offset, swap); }
    std::uint32_t u32(std::int64_t offset) const {
        return static_cast<std::uint32_t>(readI32At(bytes, offset, swap));
    }
};

std::int64_t valueSize(std::uint16_t type) {
    switch (type) {
    case typeShort:
        return 2;
    case typeLong:
        return 4;
    case typeRational:
        return 8;
    default:
        return 1;
    }
}

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::int64_t count = 0;
    std::int64_t field = 0; // file offset of the value-or-offset field

    bool valueInField() const { return count * valueSize(type) <= 4; }
    std::int64_t valuePosition(const TiffFile& file) const {
        return valueInField() ? field : file.u32(field);
    }
};

Entry readEntry(const TiffFile& file, std::int64_t offset) {
    return {file.u16(offset), file.u16(offset + 2), file.u32(offset + 4), offset + 8};
}

std::uint32_t singleValue(const TiffFile& file, const Entry& entry) {
    switch (entry.type) {
    case typeByte:
        return readU8At(file.bytes, entry.field);
    case typeShort:
        return file.u16(entry.field);
    case typeLong:
        return file.u32(entry.field);
    default:
        return 0;
    }
}

// The size of one pixel in the file's resolution unit, which is not consulted.
double pixelSize(const TiffFile& file, const Entry& entry) {
    const std::int64_t position = entry.valuePosition(file);
    const std::uint32_t numerator = file.u32(position);
    const std::uint32_t denominator = file.u32(position + 4);
    const double resolution = denominator == 0 ? 1.0 : double(numerator) / double(denominator);
    return resolution != 0.0 ? 1.0 / resolution : resolution;
}

// Strip offsets or byte counts: 32-bit entries for type long, 16-bit otherwise.
struct StripArray {
    bool given = false;
    std::int64_t position = 0;
    std::uint16_t type = 0;
    std::int64_t count = 0;

    std::int64_t width() const { return type == typeLong ? 4 : 2; }
    std::int64_t at(const TiffFile& file, std::int64_t index) const { // from 0
        const std::int64_t offset = position + width() * index;
        return type == typeLong ? std::int64_t{file.u32(offset)} : std::int64_t{file.u16(offset)};
    }
    // Raises the I/O error, as reading the array would, when it reaches past the end of the
    // file: a count from the file is then never walked for nothing.
    void requireInFile(const TiffFile& file) const {
        if (count > 0 && position + width() * count > file.size()) at(file, count - 1);
    }
    // Bytes of the file the array takes outside its directory entry.
    std::int64_t bytesOutsideEntry() const {
        return given && count * width() > 4 ? count * width() : 0;
    }
};

struct PageStrips {
    StripArray offsets;
    StripArray byteCounts;
};

// What the directories of a file take cannot exceed the file: directories, or strip tables,
// sharing their bytes mean a damaged chain, which ends there. Re-visiting a directory is a
// loop, which ends the chain too.
class ChainGuard {
  public:
    explicit ChainGuard(std::int64_t fileSize) : remaining_(fileSize) {}
    bool enter(std::int64_t directory) { return visited_.insert(directory).second; }
    bool take(std::int64_t bytes) {
        remaining_ -= bytes;
        return remaining_ >= 0;
    }

  private:
    std::int64_t remaining_;
    std::set<std::int64_t> visited_;
};

// What a page says of itself; a field it leaves out takes TIFF 6.0's default, never the value of
// the page before (a grey plane that follows an RGB thumbnail is grey).
struct Page {
    PageStrips strips;
    std::uint32_t sampleFormat = 1;
};

void startPage(DICOMdata& image) {
    image.samplesPerPixel = 1;
    image.planarConfig = 0;
    image.photometric = 2; // black is zero: TIFF 6.0 gives no default, and grey is the common case
    image.allocBits = image.storedBits = 1;
}

// The page's samples as the loader takes them.
void describeSamples(DICOMdata& image, std::uint32_t sampleFormat) {
    image.floatData = sampleFormat == floatingPoint;
    image.signedSamples = sampleFormat == signedIntegers;
    // Unsigned 16-bit samples above 32767 are shifted to fit the loader's signed samples, and
    // the shift folded into the rescale.
    image.maxIntensity =
        image.allocBits == 16 && !image.signedSamples && !image.floatData ? 65535 : 0;
    image.signedBytes = sampleFormat == signedIntegers && image.allocBits == 8;
    image.paddedBitRows = image.allocBits == 1;
}

// Samples the loader has no way to show (half floats, 64-bit integers); empty when it has.
std::string unshownSamples(const DICOMdata& image) {
    const std::int32_t bits = image.allocBits;
    if (image.floatData && bits != 32 && bits != 64)
        return std::to_string(bits) + "-bit floating-point";
    if (!image.floatData && bits == 64) return "64-bit integer";
    return {};
}

enum class EntryResult { applied, compressed };

EntryResult applyEntry(const TiffFile& file, const Entry& entry, bool firstDirectory,
                       DICOMdata& image, Page& page) {
    PageStrips& strips = page.strips;
    switch (entry.tag) {
    case tagImageWidth:
        image.xDim = clampToInt32(singleValue(file, entry));
        break;
    case tagImageLength:
        image.yDim = clampToInt32(singleValue(file, entry));
        break;
    case tagBitsPerSample: {
        // One value per sample: they are alike in the images shown, so the first one tells.
        const std::int64_t bits =
            entry.valueInField() ? singleValue(file, entry)
                                 : (entry.type == typeLong ? file.u32(entry.valuePosition(file))
                                                           : file.u16(entry.valuePosition(file)));
        image.allocBits = image.storedBits = clampToInt32(bits);
        break;
    }
    case tagCompression:
        if (singleValue(file, entry) != 1) return EntryResult::compressed;
        break;
    case tagPhotometric:
        if (singleValue(file, entry) == 0) image.photometric = 1; // white is zero
        break;
    case tagStripOffsets:
        strips.offsets = {true, entry.valuePosition(file), entry.type, entry.count};
        if (firstDirectory) image.imageStart = strips.offsets.at(file, 0);
        break;
    case tagSamplesPerPixel:
        image.samplesPerPixel = clampToInt32(singleValue(file, entry));
        break;
    case tagStripByteCounts:
        strips.byteCounts = {true, entry.valuePosition(file), entry.type, entry.count};
        break;
    case tagXResolution:
        if (entry.type == typeRational) image.xMM = pixelSize(file, entry);
        break;
    case tagYResolution:
        if (entry.type == typeRational) image.yMM = pixelSize(file, entry);
        break;
    case tagPlanarConfiguration:
        image.planarConfig = singleValue(file, entry) == 1 ? 0 : 1;
        break;
    case tagSampleFormat: // one value per sample, alike in the images shown
        page.sampleFormat =
            entry.valueInField() ? singleValue(file, entry) : file.u16(entry.valuePosition(file));
        break;
    case tagLsmInformation: {
        const std::int64_t block = entry.valuePosition(file);
        if (file.u16(block + 2) == lsmMagicHighHalf) {
            constexpr double micrometresPerMetre = 1000000.0;
            image.xMM = readF64At(file.bytes, block + 40, file.swap) * micrometresPerMetre;
            image.yMM = readF64At(file.bytes, block + 48, file.swap) * micrometresPerMetre;
            image.zMM = readF64At(file.bytes, block + 56, file.swap) * micrometresPerMetre;
        }
        break;
    }
    default:
        break;
    }
    return EntryResult::applied;
}

bool sameGeometry(const DICOMdata& a, const DICOMdata& b) {
    return a.xDim == b.xDim && a.yDim == b.yDim && a.allocBits == b.allocBits &&
           a.samplesPerPixel == b.samplesPerPixel && a.planarConfig == b.planarConfig;
}

std::int64_t pixelCount(const DICOMdata& image) {
    return std::int64_t{image.xDim} * std::int64_t{image.yDim};
}

} // namespace

void readTiffHeader(const std::string& fileName, DICOMdata& image, bool& headerOK, bool& imageOK) {
    resetDICOMdata(image);
    frameTable.clear();
    imageOK = true;
    headerOK = false;
    if (!fileExists(fileName)) {
        imageOK = false;
        return;
    }
    const MappedFile mapped(fileName);
    const TiffFile probe{mapped.bytes(), false};
    if (probe.size() < 28) return;
    const std::uint16_t byteOrderMark = probe.u16(0);
    if (byteOrderMark != 0x4949 && byteOrderMark != 0x4D4D) return; // "II" or "MM"
    const TiffFile file{mapped.bytes(), byteOrderMark == 0x4D4D};
    if (file.u16(2) != 42) return;
    image.littleEndian = file.swap ? 0 : 1;

    std::int64_t directory = file.u32(4);
    std::int64_t directoryNumber = 0;
    bool contiguous = true;
    std::int64_t matching = 0;
    std::int64_t expected = 0;
    DICOMdata kept;
    // The first strip of each page of the kept geometry, in page order: the frame table when
    // the planes do not follow each other.
    std::vector<std::int64_t> pageOffsets;
    ChainGuard guard(file.size());

    while (directory > 0 && directory + 18 < file.size() && guard.enter(directory)) {
        ++directoryNumber;
        const bool firstDirectory = directoryNumber == 1;
        const std::int64_t entryCount = file.u16(directory);
        const std::int64_t directoryBytes = 2 + 12 * entryCount + 4;
        if (entryCount < 1 || directory + directoryBytes > file.size()) return;
        if (!guard.take(directoryBytes)) break;

        Page page;
        PageStrips& strips = page.strips;
        startPage(image);
        for (std::int64_t index = 0; index < entryCount; ++index) {
            const Entry entry = readEntry(file, directory + 2 + 12 * index);
            if (applyEntry(file, entry, firstDirectory, image, page) == EntryResult::compressed) {
                showMessage("TIFF Read Error: Image data is compressed. Currently only "
                            "uncompressed data is supported.");
                return;
            }
        }
        describeSamples(image, page.sampleFormat);
        const std::int64_t next = file.u32(directory + 2 + 12 * entryCount);
        strips.offsets.requireInFile(file);
        strips.byteCounts.requireInFile(file);
        if (!guard.take(strips.offsets.bytesOutsideEntry() + strips.byteCounts.bytesOutsideEntry()))
            break;
        const std::int64_t firstStrip = strips.offsets.given && strips.offsets.count > 0
                                            ? strips.offsets.at(file, 0)
                                            : image.imageStart;

        bool same = true;
        if (firstDirectory) {
            kept = image;
            matching = 1;
            pageOffsets = {image.imageStart};
        } else if (sameGeometry(image, kept)) {
            ++matching;
            if (pageOffsets.size() < largestOffsetList) pageOffsets.push_back(firstStrip);
        } else if (pixelCount(image) > pixelCount(kept)) {
            // A larger page: the pages so far were thumbnails. Its planes start at its own
            // first strip.
            kept = image;
            kept.imageStart = firstStrip;
            matching = 1;
            pageOffsets = {firstStrip};
        } else {
            same = false; // a smaller page (an LSM thumbnail) is passed over
        }

        // Only the pages of the kept geometry are planes: a thumbnail stored between two of
        // them breaks the run even though its own strips follow on.
        if (same && strips.byteCounts.given && strips.byteCounts.count == strips.offsets.count) {
            if (matching == 1) expected = kept.imageStart;
            for (std::int64_t strip = 0; contiguous && strip < strips.offsets.count; ++strip) {
                if (strips.offsets.at(file, strip) != expected) contiguous = false;
                expected += strips.byteCounts.at(file, strip);
            }
        }
        directory = next;
    }
    if (matching == 0) return; // no directory in the file: nothing to show

    image = kept;
    image.zDim = clampToInt32(matching);
    headerOK = true;
    if (const std::string samples = unshownSamples(image); !samples.empty()) {
        imageOK = false;
        showMessage("TIFF Read Error: " + samples + " samples are not supported.");
        return;
    }
    if (matching > 1 && !contiguous) {
        if (pageOffsets.size() < static_cast<std::size_t>(matching)) {
            imageOK = false;
            showMessage("This TIFF file has too many slices (" + std::to_string(matching) + ").");
            return;
        }
        frameTable.frameOffsets = pageOffsets;
        frameTable.frameSizes.assign(pageOffsets.size(), 0);
    }
}

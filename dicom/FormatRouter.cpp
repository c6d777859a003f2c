/*
 * Decides which reader handles a medical image file by testing its first bytes, its name's
 * extension and its size against a fixed sequence of signatures, and reads three small vendor
 * layouts directly into a DICOMdata. routeHeader first tries the tests that need only the leading
 * bytes, then rejects files under smallestDicomFile bytes, and passes the rest to routeLargeFile,
 * whose last resort is DICOM. textAt and fixedText bound every read by the span, and an empty
 * fieldAt result leaves a field unchanged, so a short file fails a test instead of being read past
 * its end.
 */
#include "FormatRouter.h"

#include "AsciiText.h"
#include "ByteCursor.h"
#include "FileNames.h"
#include "NiftiReader.h"
#include "Numbers.h"
#include "PositionedReads.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// The signatures of the larger binary formats lie beyond the first few kilobytes.
constexpr std::size_t vendorHeaderSize = 5821;
// The text and extension tests, and the TIFF test, need at least this many bytes.
constexpr std::size_t smallestTextHeader = 31;
// A file below this size that matches no earlier signature is routed as tooSmall, never as DICOM.
constexpr std::int64_t smallestDicomFile = 301;
// The exact whole-file size that, together with the text at 281, selects the first layout in
// routeLargeFile.
constexpr std::int64_t somatomFileSize = 530432;
// Bytes before the first slice of the older layout; isOlderPicker and readOlderPickerHeader both
// measure slices from here.
constexpr std::int64_t pickerHeaderSize = 2048;

// The bounds test compares the remaining size rather than computing offset plus length, so an
// offset past the end simply gives false: textAt(file, 128, ...) on a 100-byte file is false.
bool textAt(std::span<const std::uint8_t> file, std::size_t offset, std::string_view text) {
    if (offset > file.size() || file.size() - offset < text.size()) return false;
    return std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// field keeps its value when fieldAt finds nothing at offset; T is the stored big-endian type,
// which is converted to the field's own type.
template <class T, class Field>
void readIfPresent(std::span<const std::uint8_t> file, std::int64_t offset, Field& field) {
    if (const auto value = fieldAt<T>(file, offset, ByteOrder::big))
        field = static_cast<Field>(*value);
}

// Collects the letters of the first 20 bytes that pass the filter, upper-cased; true once the
// collected text spells the word.
template <class Keep>
bool spellsWordEarly(std::span<const std::uint8_t> file, std::string_view word, Keep keep) {
    // Only kept letters grow collected, and it only ever grows, so once it stops being a prefix of
    // word it can never match later.
    std::string collected;
    // Only the first 20 bytes are examined; letters that keep rejects are skipped, so a rejected
    // character before the word, or inside it, does not prevent a match.
    for (std::size_t index = 0; index < std::min<std::size_t>(file.size(), 20); ++index) {
        const char letter = upperCaseLetter(static_cast<char>(file[index]));
        if (keep(letter)) collected += letter;
        if (collected == word) return true;
    }
    return false;
}

bool isLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// A marker match alone is not enough: the file must be at least vendorHeaderSize bytes, and its
// little-endian width and height must each be one of the listed sizes.
bool isElscint(std::span<const std::uint8_t> file) {
    if (file.size() < vendorHeaderSize || file[0] != 0xCE || file[1] != 0xFA) return false;
    const auto width = fieldAt<std::uint16_t>(file, 370, ByteOrder::little).value_or(0);
    const auto height = fieldAt<std::uint16_t>(file, 372, ByteOrder::little).value_or(0);
    const auto oneOf = [](std::uint16_t value, std::initializer_list<std::uint16_t> sizes) {
        return std::find(sizes.begin(), sizes.end(), value) != sizes.end();
    };
    return oneOf(width, {256, 340, 512, 640}) && oneOf(height, {256, 340, 512});
}

bool isGenesis(std::span<const std::uint8_t> file) {
    if (file.size() < vendorHeaderSize) return false;
    // The tag may stand at any of these offsets; the first one found decides.
    for (std::size_t offset : {0, 3240, 3178, 3180, 3228})
        if (textAt(file, offset, "IMGF")) return true;
    return false;
}

// DICOM allows its 128-byte preamble to hold a TIFF header, so that one file serves both
// kinds of reader; such a file (the DICOM magic at 128) is read as the DICOM file it is.
std::optional<ByteOrder> tiffOrder(std::span<const std::uint8_t> file) {
    if (file.size() < smallestTextHeader || textAt(file, 128, "DICM")) return std::nullopt;
    // The order is picked before the check below it; when the file starts with neither "MM" nor
    // "II", the function returns and the order is never used.
    const ByteOrder order = textAt(file, 0, "MM") ? ByteOrder::big : ByteOrder::little;
    if (!textAt(file, 0, "MM") && !textAt(file, 0, "II")) return std::nullopt;
    // An empty fieldAt result compares unequal to 42, so a file too short for the field is not
    // TIFF.
    if (fieldAt<std::uint16_t>(file, 2, order) != 42) return std::nullopt;
    return order;
}

bool isOlderPicker(std::span<const std::uint8_t> file, std::int64_t size) {
    // a and b are read big-endian at 322 and 326. Their product is the number of samples per
    // slice, and the file matches only when the bytes after the header divide evenly by it. For
    // example, a = b = 256 gives 65536, so a file of 2048 + 131072 bytes matches.
    if (file[0] != 1 || file[1] != 2) return false;
    const std::int64_t a = fieldAt<std::uint16_t>(file, 322, ByteOrder::big).value_or(0);
    const std::int64_t b = fieldAt<std::uint16_t>(file, 326, ByteOrder::big).value_or(0);
    const std::int64_t imageBytes = a * b;
    // The imageBytes != 0 test keeps the modulo from dividing by zero when either field is 0 or
    // lies beyond the bytes.
    return imageBytes != 0 && (size - pickerHeaderSize) % imageBytes == 0;
}

// The tests run in order and the first match wins. The first test weighs the size passed in, not
// the bytes at hand, and a file that matches none is handed to DICOM.
HeaderFormat routeLargeFile(std::span<const std::uint8_t> file, std::int64_t size) {
    if (size == somatomFileSize && textAt(file, 281, "SOMATOM")) return HeaderFormat::somatom;
    if (textAt(file, 96, "SIEMENS")) return HeaderFormat::magnetomVision;
    if (textAt(file, 0, "SIEMENS")) return HeaderFormat::somatomPlus;
    if (textAt(file, 0, "CDF\x01")) return HeaderFormat::minc;
    if (textAt(file, 0, "MATRIX")) return HeaderFormat::ecat;
    if (textAt(file, 0, "*** ")) return HeaderFormat::picker;
    if (isOlderPicker(file, size)) return HeaderFormat::olderPicker;
    return HeaderFormat::dicom;
}

// Somatom headers hold numbers as text: sign, digits, point and exponent, ended by NUL or '/'.
// Reads one from the cursor's position; an empty or unreadable text is 0.
double readDecimalText(ByteCursor& cursor) {
    // Bytes that are not number characters are dropped rather than ending the text, so " 1.5 "
    // gives "1.5". The ending NUL or '/' has already been read, so the cursor stands on the next
    // field.
    std::string kept;
    while (kept.size() < 64) {
        const auto byte = cursor.tryRead<std::uint8_t>(ByteOrder::little);
        if (!byte || *byte == 0 || *byte == '/') break;
        const auto character = static_cast<char>(*byte);
        if (std::string_view("+-.Ee0123456789").find(character) != std::string_view::npos)
            kept += character;
    }
    return parseReal(kept).value_or(0.0);
}

double decimalTextAt(std::span<const std::uint8_t> file, std::int64_t offset) {
    ByteCursor cursor(file);
    // An offset at or past the end gives 0 without seeking.
    if (offset >= cursor.size()) return 0.0;
    cursor.seek(offset);
    return readDecimalText(cursor);
}

// The length bytes at offset (fewer at the end of the file) that keep accepts.
template <class Keep>
std::string fixedText(std::span<const std::uint8_t> file, std::size_t offset, std::size_t length,
                      Keep keep) {
    std::string text;
    // The min keeps the loop inside the file, so an offset past the end gives an empty text.
    for (std::size_t index = offset; index < std::min(file.size(), offset + length); ++index) {
        const auto character = static_cast<char>(file[index]);
        if (keep(character)) text += character;
    }
    return text;
}

// A name field: its bytes up to the first NUL. Number fields read on past a NUL, which pads
// them like any other byte that is no digit.
std::string nameText(std::span<const std::uint8_t> file, std::size_t offset, std::size_t length) {
    // ended is mutable state of the lambda: once a NUL is seen, every later byte is rejected.
    // fixedText takes keep by value, so each call starts with fresh state.
    return fixedText(file, offset, length, [ended = false](char character) mutable {
        ended = ended || character == 0;
        return !ended;
    });
}

} // namespace

// The extension test is case-insensitive through upper-casing. The header name replaces the given
// name only if that file exists; for example, "scan.REC" turns to a ".par" header when one lies
// beside it.
std::string headerFileFor(const std::string& fileName) {
    const std::string extension = upperCaseText(fileExtension(fileName));
    const char* headerExtension = extension == ".REC"    ? ".par"
                                  : extension == ".BRIK" ? ".HEAD"
                                                         : nullptr;
    if (!headerExtension) return fileName;
    const std::string header = findFileIgnoringCase(replaceExtension(fileName, headerExtension));
    return fileExists(header) ? header : fileName;
}

// Treats the bytes as the whole file, so the size tests use file.size().
HeaderFormat routeHeader(std::span<const std::uint8_t> file, const std::string& fileName) {
    return routeHeader(file, fileName, static_cast<std::int64_t>(file.size()));
}

HeaderFormat routeHeader(std::span<const std::uint8_t> file, const std::string& fileName,
                         std::int64_t fileSize) {
    const std::string extension = upperCaseText(fileExtension(fileName));
    // textSized gates the text and extension tests, so a file under 31 bytes can match only the
    // earlier signature tests.
    const bool textSized = file.size() >= smallestTextHeader;
    // NIfTI's header size and magic together are a strong signature; a compressed file is
    // recognised by the first bytes it inflates to.
    if (isNiftiHeader(file)) return HeaderFormat::nifti;
    if (file.size() >= vendorHeaderSize && textAt(file, 0, "VB98")) return HeaderFormat::voxBo;
    if (isElscint(file)) return HeaderFormat::elscint;
    if (isGenesis(file)) return HeaderFormat::genesis;
    if (tiffOrder(file)) return HeaderFormat::tiff;
    if (textSized && extension == ".PIC" &&
        fieldAt<std::uint16_t>(file, 54, ByteOrder::little) == 12345)
        return HeaderFormat::bioRad;
    // For this format the extension alone decides, once the file is long enough.
    if (textSized && extension == ".HEAD") return HeaderFormat::afni;
    if (textSized && textAt(file, 0, "ncaa")) return HeaderFormat::vff;
    const auto interfileLetter = [](char c) {
        return std::string_view("EFILNRT").find(c) != std::string_view::npos;
    };
    if (textSized && spellsWordEarly(file, "INTERFILE", interfileLetter))
        return HeaderFormat::interfile;
    if (textSized && spellsWordEarly(file, "DATADESC", isLetter)) return HeaderFormat::parRec;
    // This runs only after every signature test, so a small file with a known signature is still
    // routed. It uses fileSize rather than file.size(), so leading bytes passed in place of the
    // whole file are judged by the whole file's size.
    if (fileSize < smallestDicomFile) return HeaderFormat::tooSmall;
    return routeLargeFile(file, fileSize);
}

void readSomatomHeader(std::span<const std::uint8_t> file, DICOMdata& image) {
    // A fixed layout: a single 512 × 512 slice of 16-bit big-endian samples starting at byte 6144.
    // Only the numbers read below come from the file.
    image.imageStart = 6144;
    image.allocBits = image.storedBits = 16;
    image.littleEndian = 0;
    image.xDim = image.yDim = 512;
    image.zDim = 1;
    ByteCursor numbers(file);
    // The acquisition and image numbers are two consecutive texts from 5999: the first read stops
    // after its NUL or '/', so the second read starts on the next field.
    numbers.seek(5999);
    image.acquisitionNumber = truncateToInt32(readDecimalText(numbers));
    image.imageNumber = truncateToInt32(readDecimalText(numbers));
    image.zMM = decimalTextAt(file, 5792);
    // One field-of-view value serves both axes, so each spacing is that value over 512; for
    // example, 250 gives about 0.488.
    const double fieldOfView = decimalTextAt(file, 5841);
    image.yMM = fieldOfView / image.yDim;
    image.xMM = fieldOfView / image.xDim;
}

void readSomatomPlusHeader(std::span<const std::uint8_t> file, DICOMdata& image) {
    image.imageStart = 8192;
    image.allocBits = image.storedBits = 16;
    image.littleEndian = 0;
    // Each field is read big-endian at its fixed offset; a field that lies past the end keeps its
    // current value.
    readIfPresent<double>(file, 1800, image.zMM);
    readIfPresent<std::int32_t>(file, 4100, image.acquisitionNumber);
    readIfPresent<std::int32_t>(file, 4108, image.imageNumber);
    readIfPresent<double>(file, 4992, image.xMM);
    readIfPresent<double>(file, 5000, image.yMM);
    readIfPresent<std::int32_t>(file, 5340, image.xDim);
    readIfPresent<std::int32_t>(file, 5344, image.yDim);
    image.zDim = 1;
    // xMM and yMM are read as whole-image values and divided into per-pixel spacings; a dimension
    // below 1 leaves the read value as it is.
    if (image.xDim >= 1) image.xMM /= image.xDim;
    if (image.yDim >= 1) image.yMM /= image.yDim;
}

void readOlderPickerHeader(std::span<const std::uint8_t> file, DICOMdata& image) {
    image.littleEndian = 0;
    readIfPresent<std::uint16_t>(file, 322, image.xDim);
    readIfPresent<std::uint16_t>(file, 326, image.yDim);
    // Slices of a × b 16-bit samples follow the header (the router saw a × b above 0).
    const std::int64_t sliceBytes =
        std::max<std::int64_t>(std::int64_t{image.xDim} * image.yDim * 2, 1);
    // The slice size is at least 1, so a zero dimension never divides by zero, and zDim counts
    // whole slices after the header, at least one. For example, 256 × 256 gives 131072-byte
    // slices, and a file of 2048 + 262144 bytes gives 2.
    image.zDim = std::max(
        clampToInt32((static_cast<std::int64_t>(file.size()) - pickerHeaderSize) / sliceBytes), 1);
    image.allocBits = image.storedBits = 16;
    image.imageStart = pickerHeaderSize;
    // Numbers are read from their digits and points only, within 12 bytes. An empty or unparsable
    // text keeps the previous value, and yMM copies xMM because one number gives both spacings.
    const auto decimal = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    if (const std::string z = fixedText(file, 462, 12, decimal); !z.empty())
        image.zMM = parseReal(z).value_or(image.zMM);
    if (const std::string x = fixedText(file, 594, 12, decimal); !x.empty()) {
        image.xMM = parseReal(x).value_or(image.xMM);
        image.yMM = image.xMM;
    }
    // Name fields end at their first NUL.
    image.patientName = nameText(file, 26, 22);
    image.patientID = nameText(file, 48, 15);
}

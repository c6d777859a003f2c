/*
 * Finds where a DICOM data set starts and which encoding it uses, and implements the walker's
 * element-level reads. readHeader leaves the cursor at a value, which skipValue, readValue,
 * readText or readNumber then consume, and the header's templated walks call these in turn. Each
 * read checks the bytes held first and fails as nothing or false.
 */
#include "DataSetWalker.h"

#include <array>
#include <string_view>

namespace {

constexpr std::uint32_t mediaStorageClassTag = dicomTag(0x0002, 0x0002);
constexpr std::uint32_t transferSyntaxTag = dicomTag(0x0002, 0x0010);

bool hasLongLength(std::string_view vr) {
    // These VRs store two reserved bytes, then a four-byte length; every other explicit VR has a
    // two-byte length right after its letters.
    static constexpr std::array<std::string_view, 13> longLengthVRs = {
        "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::find(longLengthVRs.begin(), longLengthVRs.end(), vr) != longLengthVRs.end();
}

} // namespace

std::string trimPadding(std::string_view text) {
    const auto isPadding = [](char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && isPadding(text.back())) text.remove_suffix(1);
    while (!text.empty() && isPadding(text.front())) text.remove_prefix(1);
    return std::string(text);
}

std::optional<Element> DataSetWalker::readHeader() {
    const auto group = cursor_.tryRead<std::uint16_t>(order_);
    const auto number = cursor_.tryRead<std::uint16_t>(order_);
    if (!group || !number) return std::nullopt;
    Element element{dicomTag(*group, *number), 0, {}};
    std::optional<std::uint32_t> length;
    // Item and delimiter tags (group FFFE) never carry a VR, and group 0002 is explicit VR even in
    // an implicit data set; everything else follows the walker's mode.
    if (*group != 0xFFFE && (explicitVR_ || *group == 0x0002)) {
        const auto vr = cursor_.bytesAt(cursor_.position(), 2);
        if (!vr) return std::nullopt;
        cursor_.skip(2);
        const std::string_view name(reinterpret_cast<const char*>(vr->data()), 2);
        element.vr = name;
        if (hasLongLength(name)) {
            cursor_.skip(2);
            length = cursor_.tryRead<std::uint32_t>(order_);
        } else if (const auto shortLength = cursor_.tryRead<std::uint16_t>(order_)) {
            length = *shortLength;
        }
    } else {
        length = cursor_.tryRead<std::uint32_t>(order_);
    }
    if (!length) return std::nullopt;
    // A stored length of FFFFFFFF marks a value that ends in a delimiter.
    element.length = *length == 0xFFFFFFFFu ? undefinedLength : std::int64_t{*length};
    return element;
}

bool DataSetWalker::skipValue(const Element& element, int depth) {
    if (element.length != undefinedLength) {
        if (!cursor_.fits(element.length)) return false;
        cursor_.skip(element.length);
        return true;
    }
    // A delimited value is stepped over item by item. The callback declines every element, so walk
    // passes each one back to skipValue, and the depth growing at each level lets the nesting
    // limit stop runaway recursion.
    return walkItems(element, depth + 1, [&](std::int64_t, const Element& item) {
        return walkItem(item, depth + 1, [](const Element&) { return false; });
    });
}

std::optional<std::string> DataSetWalker::readText(const Element& element, std::int64_t longest) {
    // On either failure the cursor stays at the value, so the caller can still step over it.
    if (element.length > longest) return std::nullopt;
    const auto bytes = readValue(element);
    if (!bytes) return std::nullopt;
    return trimPadding({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

std::optional<std::span<const std::uint8_t>> DataSetWalker::readValue(const Element& element) {
    if (element.length == undefinedLength || !cursor_.fits(element.length)) return std::nullopt;
    return cursor_.take(element.length);
}

std::optional<std::uint32_t> DataSetWalker::readNumber(const Element& element) {
    // Only 2- and 4-byte values are read, in the walker's byte order; any other length leaves the
    // cursor where it was.
    if (element.length == 2) return cursor_.tryRead<std::uint16_t>(order_);
    if (element.length == 4) return cursor_.tryRead<std::uint32_t>(order_);
    return std::nullopt;
}

MetaHeader readMetaHeader(std::span<const std::uint8_t> bytes) {
    MetaHeader meta;
    DataSetWalker walker(bytes, true, ByteOrder::little);
    ByteCursor& cursor = walker.cursor();
    // The preamble and DICM are skipped when present; a file without them is read from byte 0.
    const auto magic = cursor.bytesAt(128, 4);
    if (magic && std::string_view(reinterpret_cast<const char*>(magic->data()), 4) == "DICM")
        cursor.seek(132);
    meta.dataSetStart = cursor.position();
    // The group is peeked without moving the cursor, so the loop stops at the first element
    // outside group 0002 with the cursor still before it.
    while (const auto group = cursor.bytesAt(cursor.position(), 2)) {
        if (decodeBytes<std::uint16_t>(group->first<2>(), ByteOrder::little) != 0x0002) break;
        const auto element = walker.readHeader();
        if (!element) break;
        std::string* target = element->tag == mediaStorageClassTag ? &meta.mediaStorageClass
                              : element->tag == transferSyntaxTag  ? &meta.transferSyntax
                                                                   : nullptr;
        if (target) {
            const auto text = walker.readText(*element);
            if (!text) break;
            *target = *text;
        } else if (!walker.skipValue(*element, 0)) {
            break;
        }
        // dataSetStart moves only after an element is consumed whole, so a break leaves it at the
        // end of the last complete meta element.
        meta.dataSetStart = cursor.position();
    }
    return meta;
}

std::optional<DataSetWalker> dataSetWalker(std::span<const std::uint8_t> bytes,
                                           const MetaHeader& meta, bool inflated) {
    const std::string& syntax = meta.transferSyntax;
    if (syntax == "1.2.840.10008.1.2.1.99" && !inflated) return std::nullopt;
    // Implicit VR little endian (1.2.840.10008.1.2) is the only implicit syntax and explicit VR
    // big endian (1.2.840.10008.1.2.2) the only big-endian one; any other UID reads as explicit VR
    // little endian.
    bool explicitVR = syntax != "1.2.840.10008.1.2";
    ByteOrder order = syntax == "1.2.840.10008.1.2.2" ? ByteOrder::big : ByteOrder::little;
    // With no transfer syntax, both settings come from the data set's first bytes: a group stored
    // as 08 00 reads 0x0008 little-endian and 0x0800 big-endian, so little endian stays, while 00
    // 08 switches to big.
    if (syntax.empty()) { // no meta header: explicit when the first element names its VR
        const ByteCursor start(bytes);
        // In explicit VR the two VR letters follow the four bytes of the first tag.
        const auto vr = start.bytesAt(meta.dataSetStart + 4, 2);
        const auto isUpper = [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; };
        explicitVR = vr && isUpper((*vr)[0]) && isUpper((*vr)[1]);
        // Data sets open with low group numbers: the byte order that reads the first group as
        // the lower number is the file's.
        if (const auto group = start.bytesAt(meta.dataSetStart, 2))
            if (decodeBytes<std::uint16_t>(group->first<2>(), ByteOrder::big) <
                decodeBytes<std::uint16_t>(group->first<2>(), ByteOrder::little))
                order = ByteOrder::big;
    }
    DataSetWalker walker(bytes, explicitVR, order);
    walker.cursor().seek(meta.dataSetStart);
    return walker;
}

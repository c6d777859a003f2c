#pragma once
// A bounded walk over the elements of a DICOM data set (PS3.5 section 7), for readers that need
// a few values, nested ones included, and step over everything else: a DICOMDIR's records, the
// functional groups of an enhanced multi-frame image. Sequences and items of either defined or
// undefined length are entered on request; every length is checked against the bytes held.
#include "ByteCursor.h"
#include "DicomParse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::uint32_t itemTag = dicomTag(0xFFFE, 0xE000);
inline constexpr std::uint32_t itemDelimiterTag = dicomTag(0xFFFE, 0xE00D);
inline constexpr std::uint32_t sequenceDelimiterTag = dicomTag(0xFFFE, 0xE0DD);
inline constexpr std::int64_t undefinedLength = -1;

struct Element {
    std::uint32_t tag = 0;
    std::int64_t length = 0; // undefinedLength for sequences and items that end in a delimiter
    std::string_view vr;     // in explicit VR, the two letters as stored; empty in implicit VR
};

class DataSetWalker {
  public:
    // Nesting deeper than this comes only from damaged files.
    static constexpr int deepestNesting = 16;

    DataSetWalker(std::span<const std::uint8_t> bytes, bool explicitVR, ByteOrder order)
        : cursor_(bytes), explicitVR_(explicitVR), order_(order) {}

    ByteCursor& cursor() { return cursor_; }
    ByteOrder order() const { return order_; }
    bool explicitVR() const { return explicitVR_; }
    // The contents of a UN element of undefined length are implicit VR (PS3.5 6.2.2).
    void setExplicitVR(bool explicitVR) { explicitVR_ = explicitVR; }

    // The header of the element at the cursor, the cursor then at its value.
    std::optional<Element> readHeader();

    // The elements up to end, or up to the item delimiter when delimited. onElement is called
    // with the cursor at the value and returns true when it took the value; the others are
    // stepped over. False when the data ends early or does not parse.
    template <class OnElement>
    bool walk(std::int64_t end, bool delimited, int depth, OnElement&& onElement) {
        if (depth > deepestNesting) return false;
        end = std::min(end, cursor_.size());
        while (cursor_.position() < end) {
            const auto element = readHeader();
            if (!element) return false;
            if (element->tag == itemDelimiterTag) return delimited;
            if (element->tag == itemTag || element->tag == sequenceDelimiterTag) return false;
            if (!onElement(*element) && !skipValue(*element, depth)) return false;
        }
        return !delimited && cursor_.position() == end;
    }

    // The items of a sequence whose header was just read; onItem gets each item's offset and is
    // to walk its elements (with walkItem).
    template <class OnItem> bool walkItems(const Element& sequence, int depth, OnItem&& onItem) {
        if (depth > deepestNesting) return false;
        const bool delimited = sequence.length == undefinedLength;
        // A UN element of undefined length holds implicit VR little endian (PS3.5 6.2.2), what
        // an archive leaves of a sequence it could not name; the encoding comes back after it.
        const bool wasExplicit = explicitVR_;
        if (delimited && sequence.vr == "UN") explicitVR_ = false;
        const bool walked = walkEachItem(sequence, delimited, onItem);
        explicitVR_ = wasExplicit;
        return walked;
    }

    template <class OnElement>
    bool walkItem(const Element& item, int depth, OnElement&& onElement) {
        const bool delimited = item.length == undefinedLength;
        const std::int64_t end = delimited ? cursor_.size() : cursor_.position() + item.length;
        return walk(end, delimited, depth + 1, onElement);
    }

    bool skipValue(const Element& element, int depth);

    // A text value of at most longest bytes, padding trimmed.
    std::optional<std::string> readText(const Element& element, std::int64_t longest = 4096);
    // The whole value of a defined length that fits, else nothing; the cursor moves past it.
    std::optional<std::span<const std::uint8_t>> readValue(const Element& element);
    // An unsigned number of 2 or 4 bytes.
    std::optional<std::uint32_t> readNumber(const Element& element);

  private:
    template <class OnItem>
    bool walkEachItem(const Element& sequence, bool delimited, OnItem& onItem) {
        // The items of a cut sequence are read as far as they go, and the sequence fails.
        const bool cut = !delimited && !cursor_.fits(sequence.length);
        const std::int64_t end =
            delimited || cut ? cursor_.size() : cursor_.position() + sequence.length;
        while (cursor_.position() < end) {
            const std::int64_t offset = cursor_.position();
            const auto item = readHeader();
            if (!item) return false;
            if (item->tag == sequenceDelimiterTag) return delimited;
            if (item->tag != itemTag) return false;
            if (item->length != undefinedLength && !cursor_.fits(item->length)) return false;
            if (!onItem(offset, *item)) return false;
        }
        return !delimited && !cut && cursor_.position() == end;
    }

    ByteCursor cursor_;
    bool explicitVR_;
    ByteOrder order_;
};

// Text without the spaces and NULs that pad DICOM values.
std::string trimPadding(std::string_view text);

struct MetaHeader {
    std::int64_t dataSetStart = 0;
    std::string mediaStorageClass;
    std::string transferSyntax;
};

// The preamble and "DICM" when present, then the group 0002 elements (always explicit VR
// little endian, PS3.10 section 7.1).
MetaHeader readMetaHeader(std::span<const std::uint8_t> bytes);

// A walker in the encoding of the transfer syntax the meta header names (implicit VR little
// endian without one), placed at the data set's start. A deflated data set is walked only in
// bytes whose data set has been inflated (inflated true), otherwise nothing.
std::optional<DataSetWalker> dataSetWalker(std::span<const std::uint8_t> bytes,
                                           const MetaHeader& meta, bool inflated = false);

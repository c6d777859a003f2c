#pragma once
// Every element of a DICOM file as a tree, for reading a header: the meta header's elements,
// then the data set's, with the items of sequences and the fragments of encapsulated pixel data
// beneath them. Each element keeps its tag, value representation, keyword, private creator,
// length and value bytes; the value's text is made on demand, in the form DCMTK's dcmdump
// prints (so that a header read here can be compared with one read there).
#include "ByteCursor.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Every text of an element is a view: of the bytes the list was read from (or the list's inflated
// data set), of the data dictionary, or of a fixed text. A file of millions of empty elements
// thus costs this record's size for each, not copies of its texts.
struct TagElement {
    std::uint32_t tag = 0;
    ByteOrder order = ByteOrder::little;
    // The value or, of a sequence or item, its contents end before the length or delimiter.
    bool cut = false;
    // A sequence (SQ, a UN or implicit element of undefined length, encapsulated pixel data):
    // its children are items, or fragments.
    bool sequence = false;
    // As stored in explicit VR, from the data dictionary in implicit VR ("UN" for tags it does
    // not know); "na" for an item, "pi" for a fragment of encapsulated pixel data.
    std::string_view vr;
    std::string_view keyword; // empty where no dictionary names the tag
    std::string_view creator; // of a private element: the creator that reserved its block
    std::int64_t length = 0;  // as stored; undefinedLength for a delimited sequence or item
    // The value's bytes as far as the data holds them (fewer than length when cut).
    std::span<const std::uint8_t> value;
    // Of a sequence: the items the file holds (children may hold fewer, see readTagList).
    std::int64_t itemCount = 0;
    // Of an item or fragment: its place in the sequence, from 1.
    std::int64_t itemNumber = 0;
    std::vector<TagElement> children;
};

struct TagList {
    std::vector<TagElement> elements;
    // The first of elements that belongs to the data set; those before are the meta header's.
    std::size_t dataSetStart = 0;
    std::string transferSyntax;
    // The data ends early or does not parse: the elements are those read before.
    bool complete = true;
    // The file holds more elements than a list keeps (mostTagElements): the first ones are listed.
    bool tooManyElements = false;
    // A deflated data set, inflated: the values of the data set's elements lie in it.
    std::shared_ptr<const std::vector<std::uint8_t>> inflated;
};

// A list keeps at most this many elements: some hundred bytes each, however few the file spends
// on them (eight for an empty one), so that no file can exhaust memory.
inline constexpr std::size_t mostTagElements = std::size_t{1} << 19;

// The elements of a DICOM file held in memory (with or without preamble and meta header). A
// frame from 1 keeps of the Per-frame Functional Groups Sequence only that frame's item, as the
// frame's own header; 0 keeps them all. Never raises; a damaged file gives what was read up to
// the damage (complete false), one of too many elements its first mostTagElements. Values and
// texts refer to bytes (or to the list's inflated data set): they live as long as those do.
TagList readTagList(std::span<const std::uint8_t> bytes, std::int64_t frame = 0);

// Whether the bytes read as DICOM: a meta header, or a first element of a low group that the
// dictionary names. Another format's bytes read as elements are not.
bool readAsDicom(const TagList& list);

// The value as dcmdump prints it: text in brackets without its trailing padding, numbers
// joined by backslashes, bytes and words in hexadecimal, tags as (gggg,eeee), "(no value
// available)" for none; of a sequence or item, what it holds. A text longer than longest
// characters is cut there and ends in "...".
std::string elementValueText(const TagElement& element, std::size_t longest = std::string::npos);

// "(gggg,eeee)" in lower-case hexadecimal, as dcmdump writes tags.
std::string tagText(std::uint32_t tag);

// One element's line in dcmdump's shape, indented two spaces a level: "(gggg,eeee) VR value",
// then its length, value multiplicity and keyword after a "#".
std::string dumpLine(const TagElement& element, int depth);

// The whole list, one element a line, with the item and sequence delimiters dcmdump prints.
void printTagList(std::ostream& out, const TagList& list);

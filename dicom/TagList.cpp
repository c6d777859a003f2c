/*
 * Builds a dcmdump-style listing of a DICOM file. readTagList reads the meta header elements and
 * then the data set (inflating a deflated one) into a tree of TagElements: sequences and items
 * hold children, and encapsulated pixel data holds its fragments. TagListReader describes each
 * element with its keyword, VR and private creator, and shares one cursor and one element count
 * across all nesting levels, stopping at mostTagElements. When a frame is given, it keeps only
 * that frame's per-frame functional groups item. printTagList prints each element in dcmdump's
 * layout, formats values by VR, writes delimiter lines after items and sequences, and streams long
 * binary values in pieces.
 */
#include "TagList.h"

#include "DataSetWalker.h"
#include "DeflatedDataSet.h"
#include "DicomDictionary.h"
#include "MemoryBudget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::uint32_t pixelDataTag = dicomTag(0x7FE0, 0x0010);
constexpr std::uint32_t perFrameGroupsTag = dicomTag(0x5200, 0x9230);
constexpr std::uint32_t pixelRepresentationTag = dicomTag(0x0028, 0x0103);
constexpr std::string_view deflatedSyntax = "1.2.840.10008.1.2.1.99";
// dcmdump's value column: the "#" of the comment stands after this many characters.
constexpr std::size_t valueColumnWidth = 55;

// Private groups have odd numbers; bit 16 is the group number's lowest bit.
bool isPrivate(std::uint32_t tag) {
    return (tag >> 16 & 1) != 0;
}

// The block xx of a private element (gggg,xxyy), 0 for the creators and the group length.
std::uint32_t privateBlock(std::uint32_t tag) {
    // For example, (0029,1012) lies in block 0x10.
    return (tag & 0xFF00) >> 8;
}

bool isTextVR(std::string_view vr) {
    static constexpr std::array<std::string_view, 17> textVRs = {"AE", "AS", "CS", "DA", "DS", "DT",
                                                                 "IS", "LO", "LT", "PN", "SH", "ST",
                                                                 "TM", "UC", "UI", "UR", "UT"};
    return std::find(textVRs.begin(), textVRs.end(), vr) != textVRs.end();
}

// Values of these VRs count as one value however many bytes they hold.
bool isOpaqueVR(std::string_view vr) {
    // pi and na are not stored VRs; the reader gives them to pixel fragments and to items.
    static constexpr std::array<std::string_view, 9> opaqueVRs = {"OB", "OW", "OF", "OD", "OL",
                                                                  "OV", "UN", "pi", "na"};
    return std::find(opaqueVRs.begin(), opaqueVRs.end(), vr) != opaqueVRs.end();
}

bool isStoredVR(std::string_view vr) {
    // Anything but two capitals, such as the dictionary's lower-case codes or stray bytes, is
    // turned into UN by the callers.
    return vr.size() == 2 && vr[0] >= 'A' && vr[0] <= 'Z' && vr[1] >= 'A' && vr[1] <= 'Z';
}

// The private creators of one data set or item: the LO values of (gggg,0010-00FF), keyed by
// group and block; a later one for the same block replaces the earlier. A creator is kept to
// the 64 characters an LO holds.
class PrivateCreators {
  public:
    void note(const TagElement& element) {
        const std::uint32_t number = element.tag & 0xFFFF;
        // Only (gggg,0010) to (gggg,00FF) of a private group name creators.
        if (!isPrivate(element.tag) || number < 0x10 || number > 0xFF) return;
        // The name views the element's value bytes, cut to 64 and trimmed of trailing spaces and
        // NULs.
        std::string_view name(reinterpret_cast<const char*>(element.value.data()),
                              std::min<std::size_t>(element.value.size(), longestCreator));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
        // The key puts the group above the block's byte: (0029,0010) is keyed 0x2910.
        creators_.insert_or_assign((element.tag >> 16) << 8 | number, name);
    }
    std::optional<std::string_view> of(std::uint32_t tag) const {
        // The same key from an element: (0029,1012) looks up 0x2910, the creator of block 0x10 in
        // group 0029.
        const auto found = creators_.find((tag >> 16) << 8 | privateBlock(tag));
        if (found == creators_.end()) return std::nullopt;
        return found->second;
    }

  private:
    static constexpr std::size_t longestCreator = 64;
    std::unordered_map<std::uint32_t, std::string_view> creators_;
};

class TagListReader {
  public:
    // The cursor is the walker's own, taken by reference, so reading through either moves both.
    // count is shared by reference, so the meta header and the data set count toward one limit.
    TagListReader(DataSetWalker& walker, std::int64_t frame, std::size_t& count)
        : walker_(walker), cursor_(walker.cursor()), frame_(frame), count_(count) {}

    // The elements ended at mostTagElements.
    bool stoppedAtMost() const { return count_ >= mostTagElements; }

    // The elements up to end, or up to the item delimiter when delimited; false when the data
    // ends early or does not parse.
    bool readElements(std::vector<TagElement>& out, std::int64_t end, bool delimited, int depth) {
        // Items read their elements one level deeper, so this bounds nesting for sequences of
        // sequences.
        if (depth > DataSetWalker::deepestNesting) return false;
        PrivateCreators creators;
        // Creators and Pixel Representation are local to one data set or item, so an item's
        // private blocks and xs values resolve by that item's own elements.
        std::optional<std::uint32_t> pixelRepresentation;
        // A length that runs past the data stops at its end; readEachItem marks such cases cut.
        end = std::min(end, cursor_.size());
        while (cursor_.position() < end) {
            // Checked before each element, so the limit cuts a long flat data set as well as deep
            // ones.
            if (stoppedAtMost()) return false;
            const auto header = walker_.readHeader();
            if (!header) return false;
            // An item delimiter ends a delimited item normally and anything else as broken.
            if (header->tag == itemDelimiterTag) return delimited;
            // An item or sequence delimiter where an element should stand means the structure does
            // not parse.
            if (header->tag == itemTag || header->tag == sequenceDelimiterTag) return false;
            TagElement& element = out.emplace_back();
            ++count_;
            element.tag = header->tag;
            element.length = header->length;
            element.order = walker_.order();
            // The VR is settled before the value is read, since readValue chooses by it (SQ, UN,
            // pixel data).
            describe(element, header->vr, creators, pixelRepresentation);
            if (!readValue(element, *header, depth)) return false;
            // Noted after the value is read, since a creator's name is its value.
            creators.note(element);
            // Only a 2-byte value counts; later xs elements at this level then resolve as SS when
            // it is 1.
            if (element.tag == pixelRepresentationTag && element.value.size() == 2)
                pixelRepresentation =
                    decodeBytes<std::uint16_t>(element.value.first<2>(), element.order);
        }
        // A delimited item that reaches end without its delimiter fails; an undelimited one must
        // end exactly at end.
        return !delimited && cursor_.position() == end;
    }

  private:
    void describe(TagElement& element, std::string_view storedVR, const PrivateCreators& creators,
                  std::optional<std::uint32_t> pixelRepresentation) {
        std::optional<DictionaryEntry> entry;
        // Private elements of blocks 0x10 and up are looked up by their creator; without a known
        // creator they get no entry and show as unknown. Creator elements and group lengths use
        // the public dictionary.
        if (isPrivate(element.tag) && privateBlock(element.tag) >= 0x10) {
            if (const auto creator = creators.of(element.tag)) {
                element.creator = *creator;
                entry = lookUpPrivateTag(element.tag, *creator);
            }
        } else {
            entry = lookUpTag(element.tag);
        }
        if (entry) element.keyword = entry->keyword;
        // Explicit VR: the stored VR stands, unless its bytes are not two capitals.
        if (!storedVR.empty()) {
            element.vr = isStoredVR(storedVR) ? storedVR : "UN";
            return;
        }
        // Implicit VR: the dictionary's, its codes resolved as an implicit VR reader must.
        const std::string_view vr = entry ? entry->vr : "UN";
        // xs is SS only when Pixel Representation 1 was seen earlier at this level; otherwise,
        // including when none was seen, US.
        if (vr == "xs")
            element.vr = pixelRepresentation == 1u ? "SS" : "US";
        else if (vr == "ox" || vr == "px" || vr == "lt")
            element.vr = "OW";
        else if (vr == "up")
            element.vr = "UL";
        else
            element.vr = isStoredVR(vr) ? vr : "UN";
    }

    bool readValue(TagElement& element, const Element& header, int depth) {
        const bool undefined = header.length == undefinedLength;
        // Undefined-length Pixel Data holds encapsulated fragments, not a sequence of data sets.
        if (element.tag == pixelDataTag && undefined) {
            element.vr = "OB"; // fragments are bytes, whatever VR the element was given
            return readItems(element, header, depth, true);
        }
        if (element.vr == "SQ" || undefined) {
            // A UN element of undefined length holds a sequence in implicit VR little endian
            // (PS3.5 6.2.2); it and an implicit element of undefined length show as SQ.
            const bool implicitContents = element.vr == "UN" && walker_.explicitVR();
            element.vr = "SQ";
            if (!implicitContents) return readItems(element, header, depth, false);
            walker_.setExplicitVR(false);
            const bool whole = readItems(element, header, depth, false);
            // Switched back before returning even when the items fail, so a caller that goes on
            // reads explicit VR again.
            walker_.setExplicitVR(true);
            return whole;
        }
        // The element is kept even when the data end before its value does; cut records that, and
        // a false return stops the reading.
        element.cut = !cursor_.fits(header.length);
        element.value = cursor_.take(header.length);
        return !element.cut;
    }

    // The items of a sequence, or the fragments of encapsulated pixel data.
    bool readItems(TagElement& sequence, const Element& header, int depth, bool fragments) {
        // The element is marked as a sequence before its items are read, so a failure part-way
        // still prints what was read under it.
        sequence.sequence = true;
        const bool whole = readEachItem(sequence, header, depth, fragments);
        sequence.cut = !whole;
        return whole;
    }

    bool readEachItem(TagElement& sequence, const Element& header, int depth, bool fragments) {
        // readElements would refuse depth + 1 past deepestNesting; refusing here first gives the
        // same limit without adding an empty item.
        if (depth >= DataSetWalker::deepestNesting) return false;
        const bool delimited = header.length == undefinedLength;
        const bool cut = !delimited && !cursor_.fits(header.length);
        const std::int64_t end =
            delimited || cut ? cursor_.size() : cursor_.position() + header.length;
        // Of the per-frame functional groups, the frame's own item alone.
        const bool oneFrame =
            !fragments && frame_ > 0 && depth == 0 && sequence.tag == perFrameGroupsTag;
        while (cursor_.position() < end) {
            if (stoppedAtMost()) return false;
            const auto item = walker_.readHeader();
            if (!item) return false;
            if (item->tag == sequenceDelimiterTag) return delimited;
            if (item->tag != itemTag) return false;
            const std::int64_t number = ++sequence.itemCount;
            if (oneFrame && number != frame_) {
                // A skipped item with a defined length is jumped over; an undelimited one is
                // walked through to find where it ends, and its elements are not kept.
                if (item->length != undefinedLength) {
                    if (!cursor_.fits(item->length)) return false;
                    cursor_.skip(item->length);
                } else if (!walker_.walkItem(*item, depth, [](const Element&) { return false; })) {
                    return false;
                }
                continue;
            }
            TagElement& child = sequence.children.emplace_back();
            ++count_;
            child.tag = itemTag;
            child.vr = fragments ? "pi" : "na";
            child.keyword = "Item";
            child.length = item->length;
            child.order = walker_.order();
            child.itemNumber = number;
            // Fragments must have a defined length; each is kept as raw bytes with VR pi.
            if (fragments) {
                if (item->length == undefinedLength) return false;
                child.cut = !cursor_.fits(item->length);
                child.value = cursor_.take(item->length);
                if (child.cut) return false;
                continue;
            }
            const bool itemDelimited = item->length == undefinedLength;
            // An item longer than the data left is marked cut but still read to the end of the
            // data, so its elements show before the sequence fails.
            if (!itemDelimited && !cursor_.fits(item->length)) child.cut = true;
            const std::int64_t itemEnd =
                itemDelimited || child.cut ? cursor_.size() : cursor_.position() + item->length;
            if (!readElements(child.children, itemEnd, itemDelimited, depth + 1) || child.cut) {
                child.cut = true;
                return false;
            }
        }
        // Only a defined-length sequence that ends exactly at its length is whole; a delimited one
        // is whole only through its delimiter above.
        return !delimited && !cut && cursor_.position() == end;
    }

    DataSetWalker& walker_;
    ByteCursor& cursor_;
    std::int64_t frame_;
    std::size_t& count_;
};

// number's lowest digits hexadecimal digits, lower-case (a pixel data value has millions).
std::string hexText(std::uint64_t number, int digits) {
    static constexpr std::string_view hexDigits = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit, number >>= 4)
        *digit = hexDigits[number & 0xF];
    return text;
}

// Adds one to the last digit of text from "from" on, carrying to the left past the point;
// false when the carry runs out of digits (all were nines, now zeros).
bool roundUp(std::string& text, std::size_t from) {
    // For example, "1.29" becomes "1.30". "9.9" becomes "0.0" and gives false, and the caller then
    // supplies the leading 1.
    for (std::size_t at = text.size(); at-- > from;) {
        if (text[at] == '.') continue;
        if (++text[at] <= '9') return true;
        text[at] = '0';
    }
    return false;
}

// dcmdump prints floating-point values with a digit-by-digit conversion of the kind the BSD C
// library's printf %g once used (digits taken one at a time by multiplying the fraction by
// ten), not with a correctly rounded one: its last digits differ where the binary value's
// expansion runs on, and zeros that open a fraction do not count among the significant digits.
// This follows it, so that the two print the same numbers.
std::string decimalText(double number, int precision) {
    // Fixed notation is used up to precision integer digits; beyond that, or for a fraction below
    // 0.0001, exponent notation. 356 at precision 9 gives "356", 0.5 gives "0.5", and 123456789012
    // gives 1.23456789e+11.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    const bool negative = number < 0;
    if (negative) number = -number;
    double integer = 0.0;
    double fraction = std::modf(number, &integer);
    std::string integerDigits; // least significant first; 0.01 mends modf(356.0 / 10) = 0.5999..
    while (integer != 0.0) {
        const double rest = std::modf(integer / 10, &integer);
        integerDigits.push_back(static_cast<char>('0' + static_cast<int>((rest + .01) * 10)));
    }
    std::reverse(integerDigits.begin(), integerDigits.end());
    const auto nextDigit = [&fraction] {
        double digit = 0.0;
        fraction = std::modf(fraction * 10, &digit);
        return digit;
    };
    const auto digitChar = [](double digit) {
        return static_cast<char>('0' + static_cast<int>(digit));
    };
    // Rounds by the digit that would come next.
    const auto roundBy = [&](std::string& text, double next) {
        // A next digit of 5 or more carries; false only when the carry runs past the first digit.
        return next <= 4 || roundUp(text, 0);
    };
    int exponent = static_cast<int>(integerDigits.size());
    int digitsLeft = precision;
    std::string text;
    // The exponent's digit before the point takes one of the precision digits, so only precision -
    // 1 follow it.
    if (exponent > digitsLeft || (exponent == 0 && fraction != 0.0 && fraction < .0001)) {
        --digitsLeft; // the digit before the point is not counted
        std::size_t next = 1;
        if (exponent > 0) {
            text = {integerDigits[0], '.'};
            for (; digitsLeft > 0 && next < integerDigits.size(); --digitsLeft)
                text += integerDigits[next++];
            if (digitsLeft == 0 && next < integerDigits.size()) {
                fraction = 0.0;
                // Integer digits are rounded by the first digit left over; any fraction is then
                // dropped.
                if (!roundBy(text, integerDigits[next] - '0')) {
                    // The carry ran out: 9999999999 at precision 9 rounds "9.99999999" to
                    // "0.00000000", which becomes "1.00000000", with exponent 10 after the
                    // decrement below, and prints as 1e+10.
                    text[0] = '1';
                    ++exponent;
                }
            }
            --exponent;
        } else {
            double digit = 0.0;
            // The fraction's leading zeros go into the exponent: 0.00003 gives exponent -5 and
            // first digit 3. The count stops at -400.
            for (exponent = -1; (digit = nextDigit()) == 0.0 && exponent > -400; --exponent) {
            }
            text = {digitChar(digit), '.'};
        }
        if (fraction != 0.0) {
            while (digitsLeft > 0 && fraction != 0.0) {
                text += digitChar(nextDigit());
                --digitsLeft;
            }
            // The remaining fraction is rounded by its next digit, as in the integer case.
            if (fraction != 0.0 && !roundBy(text, std::floor(fraction * 10))) {
                text[0] = '1';
                ++exponent;
            }
        }
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        // The exponent always has at least two digits and a sign: e+09, e-05.
        text += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) text += '0';
        text += std::to_string(magnitude);
    } else {
        text = exponent > 0 ? integerDigits : "0";
        // In fixed notation every integer digit takes one digit of precision; exactly precision
        // integer digits leave no point.
        digitsLeft -= exponent;
        const bool point = digitsLeft > 0;
        if (point) text += '.';
        if (fraction != 0.0) {
            if (digitsLeft > 0) {
                double digit = 0.0;
                // Zeros that open the fraction take no digit of precision, so 0.00123 at precision
                // 9 keeps nine digits from the 1 on.
                int zeros = 0;
                do { // zeros up to the first other digit
                    digit = nextDigit();
                    text += digitChar(digit);
                } while (digit == 0.0 && ++zeros < 400);
                while (--digitsLeft > 0 && fraction != 0.0) text += digitChar(nextDigit());
            }
            if (fraction != 0.0 && !roundBy(text, std::floor(fraction * 10)))
                text.insert(0, 1, '1');
        }
        if (point) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
    }
    // A value that printed as all zeros, such as -0.0, gets no sign.
    if (negative && text.find_first_not_of("0.") != std::string::npos) text.insert(0, 1, '-');
    return text;
}

// The values of size bytes each, formatted and joined by backslashes, up to longest characters.
template <class Format>
std::string joinedValues(const TagElement& element, std::size_t size, std::size_t longest,
                         Format format) {
    std::string text;
    // Trailing bytes too few for one more value are not shown.
    const std::size_t count = element.value.size() / size;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += '\\';
        text += format(element.value.subspan(i * size, size));
        // The limit is checked after each whole value, then cut to longest characters and marked
        // with "...".
        if (text.size() > longest) {
            text.resize(longest);
            return text + "...";
        }
    }
    return text;
}

template <class T> T decoded(const TagElement& element, std::span<const std::uint8_t> bytes) {
    return decodeBytes<T>(bytes.first<sizeof(T)>(), element.order);
}

std::string numbersText(const TagElement& element, std::size_t longest) {
    const std::string_view vr = element.vr;
    using Span = std::span<const std::uint8_t>;
    if (vr == "US")
        return joinedValues(element, 2, longest, [&](Span b) {
            return std::to_string(decoded<std::uint16_t>(element, b));
        });
    if (vr == "SS")
        return joinedValues(element, 2, longest, [&](Span b) {
            return std::to_string(static_cast<std::int16_t>(decoded<std::uint16_t>(element, b)));
        });
    if (vr == "UL" || vr == "OL")
        return joinedValues(element, 4, longest, [&](Span b) {
            return std::to_string(decoded<std::uint32_t>(element, b));
        });
    if (vr == "SL")
        return joinedValues(element, 4, longest, [&](Span b) {
            return std::to_string(static_cast<std::int32_t>(decoded<std::uint32_t>(element, b)));
        });
    if (vr == "UV" || vr == "OV")
        return joinedValues(element, 8, longest, [&](Span b) {
            return std::to_string(decoded<std::uint64_t>(element, b));
        });
    if (vr == "SV")
        return joinedValues(element, 8, longest, [&](Span b) {
            return std::to_string(static_cast<std::int64_t>(decoded<std::uint64_t>(element, b)));
        });
    if (vr == "FL" || vr == "OF")
        return joinedValues(element, 4, longest,
                            [&](Span b) { return decimalText(decoded<float>(element, b), 9); });
    if (vr == "FD" || vr == "OD")
        return joinedValues(element, 8, longest,
                            [&](Span b) { return decimalText(decoded<double>(element, b), 17); });
    if (vr == "AT")
        return joinedValues(element, 4, longest, [&](Span b) {
            // An AT value is a group then an element number, each 16 bits in the element's byte
            // order.
            const std::uint32_t group = decoded<std::uint16_t>(element, b.first(2));
            return tagText(group << 16 | decoded<std::uint16_t>(element, b.subspan(2)));
        });
    if (vr == "OW")
        return joinedValues(element, 2, longest,
                            [&](Span b) { return hexText(decoded<std::uint16_t>(element, b), 4); });
    // Every other VR (OB, UN, fragments) shows each byte as two hex digits.
    return joinedValues(element, 1, longest, [](Span b) { return hexText(b[0], 2); });
}

// Text without its trailing padding: spaces, and of a UID the NULs that pad it.
std::string_view trimmedText(const TagElement& element) {
    std::string_view text(reinterpret_cast<const char*>(element.value.data()),
                          element.value.size());
    const bool uid = element.vr == "UI";
    while (!text.empty() && (text.back() == ' ' || (uid && text.back() == '\0')))
        text.remove_suffix(1);
    return text;
}

// The bytes one value of a binary VR takes (one for bytes: OB, UN, fragments).
std::size_t bytesPerValue(std::string_view vr) {
    if (vr == "US" || vr == "SS" || vr == "OW") return 2;
    if (vr == "UL" || vr == "SL" || vr == "OL" || vr == "FL" || vr == "OF" || vr == "AT") return 4;
    if (vr == "FD" || vr == "OD" || vr == "SV" || vr == "UV" || vr == "OV") return 8;
    return 1;
}

std::size_t valueMultiplicity(const TagElement& element) {
    // Sequences and opaque VRs count one value whatever their size.
    if (element.sequence || isOpaqueVR(element.vr)) return 1;
    if (isTextVR(element.vr)) {
        const std::string_view text = trimmedText(element);
        if (text.empty()) return 0;
        // In these text VRs a backslash is text and not a separator, so they hold one value.
        if (element.vr == "LT" || element.vr == "ST" || element.vr == "UT" || element.vr == "UR")
            return 1;
        // In other text VRs, backslashes separate values, so "1\2\3" counts 3.
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\')) + 1;
    }
    // For example, 6 bytes of US count 3; bytes too few for a whole value are not counted.
    return element.value.size() / bytesPerValue(element.vr);
}

std::string lengthText(std::int64_t length) {
    char text[24];
    if (length == undefinedLength) return " u/l";
    // Right-aligned in three places after a space: a length of 12 gives "  12".
    std::snprintf(text, sizeof text, " %3lld", static_cast<long long>(length));
    return text;
}

// dcmdump's comment after the value: " # length, VM keyword".
std::string comment(std::int64_t length, std::size_t multiplicity, std::string_view keyword) {
    char count[16];
    // The VM is right-aligned in two places: ", 1 ".
    std::snprintf(count, sizeof count, ",%2zu ", multiplicity);
    return " #" + lengthText(length) + count + std::string(keyword);
}

std::string commentedLine(int depth, const std::string& element, std::int64_t length,
                          std::size_t multiplicity, std::string_view keyword) {
    // Two spaces of indent per level. The padding counts only the element's text, not the indent,
    // so nested comments stand further right.
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += element;
    if (element.size() < valueColumnWidth) line.append(valueColumnWidth - element.size(), ' ');
    return line + comment(length, multiplicity, keyword);
}

std::string_view keywordOrUnknown(const TagElement& element) {
    if (element.keyword.empty()) return "Unknown Tag & Data";
    return element.keyword;
}

// A binary value of megabytes (pixel data) goes out in pieces, never whole in memory.
void printLongValue(std::ostream& out, const TagElement& element, int depth) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << tagText(element.tag) << ' '
        << element.vr << ' ';
    const std::size_t size = bytesPerValue(element.vr);
    // Bytes too few for a whole value are dropped, as in joinedValues; the length in the comment
    // still counts all bytes.
    const std::size_t whole = element.value.size() / size * size;
    // 8192 values a piece. Each piece is formatted without a length limit and joined by a
    // backslash, so the output matches one joined run.
    const std::size_t piece = size * 8192;
    TagElement part;
    part.vr = element.vr;
    part.order = element.order;
    for (std::size_t at = 0; at < whole; at += piece) {
        part.value = element.value.subspan(at, std::min(piece, whole - at));
        if (at > 0) out << '\\';
        out << numbersText(part, std::string::npos);
    }
    out << comment(static_cast<std::int64_t>(element.value.size()), valueMultiplicity(element),
                   keywordOrUnknown(element))
        << '\n';
}

void printElements(std::ostream& out, std::span<const TagElement> elements, int depth) {
    // Binary values over 64 KiB are streamed; text, sequences and items always print as a single
    // line.
    constexpr std::size_t longValue = 1 << 16;
    for (const TagElement& element : elements) {
        if (!element.sequence && !isTextVR(element.vr) && element.value.size() > longValue)
            printLongValue(out, element, depth);
        else
            out << dumpLine(element, depth) << '\n';
        // Only sequences and items have children to print.
        if (!element.sequence && element.tag != itemTag) continue;
        printElements(out, element.children, depth + 1);
        // Each data item (na) is followed by an item delimitation line and each sequence, pixel
        // fragments included, by a sequence delimitation line, whether or not the file holds them.
        // Fragments (pi) get none, and a defined length adds the re-encoding note.
        if (element.tag == itemTag && element.vr == "na") {
            const bool defined = element.length != undefinedLength;
            out << commentedLine(depth,
                                 defined ? "(fffe,e00d) na (ItemDelimitationItem for re-encoding)"
                                         : "(fffe,e00d) na (ItemDelimitationItem)",
                                 0, 0, "ItemDelimitationItem")
                << '\n';
        } else if (element.sequence) {
            const bool defined = element.length != undefinedLength;
            out << commentedLine(depth,
                                 defined ? "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)"
                                         : "(fffe,e0dd) na (SequenceDelimitationItem)",
                                 0, 0, "SequenceDelimitationItem")
                << '\n';
        }
    }
}

} // namespace

TagList readTagList(std::span<const std::uint8_t> bytes, std::int64_t frame) {
    TagList list;
    const MetaHeader meta = readMetaHeader(bytes);
    list.transferSyntax = meta.transferSyntax;
    std::size_t count = 0;
    // The meta header is read as explicit VR little endian, whatever the data set's syntax.
    DataSetWalker metaWalker(bytes, true, ByteOrder::little);
    // With the 128-byte preamble and DICM prefix, the meta elements start at 132; otherwise
    // reading starts where the cursor stands.
    const auto magic = metaWalker.cursor().bytesAt(128, 4);
    if (magic && std::string_view(reinterpret_cast<const char*>(magic->data()), 4) == "DICM")
        metaWalker.cursor().seek(132);
    // Meta elements are read up to dataSetStart, and the result is not kept, so a damaged header
    // still lets the data set be read.
    TagListReader(metaWalker, frame, count)
        .readElements(list.elements, meta.dataSetStart, false, 0);
    // From here on, dataSetStart is an index into elements: the first data set element, where
    // printing starts the data set section.
    list.dataSetStart = list.elements.size();

    std::span<const std::uint8_t> dataSet = bytes;
    const bool deflated = meta.transferSyntax == deflatedSyntax;
    if (deflated) {
        auto inflated = inflateDataSet(bytes, meta.dataSetStart, memoryBudget());
        if (!inflated) {
            list.complete = false;
            return list;
        }
        // The inflated bytes are kept in the list, and the data set is read from them.
        list.inflated = std::make_shared<const std::vector<std::uint8_t>>(std::move(*inflated));
        dataSet = *list.inflated;
    }
    std::optional<DataSetWalker> walker = dataSetWalker(dataSet, meta, deflated);
    if (!walker) {
        list.complete = false;
        return list;
    }
    // complete is true only when the data set parses to its last byte. Reaching the element limit
    // also makes it false, and tooManyElements tells that case apart.
    list.complete = TagListReader(*walker, frame, count)
                        .readElements(list.elements, walker->cursor().size(), false, 0);
    // count includes the meta header's elements.
    list.tooManyElements = count >= mostTagElements;
    return list;
}

bool readAsDicom(const TagList& list) {
    // A file with a transfer syntax in its meta header counts as DICOM. Without one, it counts
    // only when its first element is in group 0008 or below and is known to the dictionary.
    if (!list.transferSyntax.empty()) return true;
    if (list.elements.empty()) return false;
    const TagElement& first = list.elements.front();
    return (first.tag >> 16) <= 0x0008 && !first.keyword.empty();
}

std::string tagText(std::uint32_t tag) {
    // For example, 0x7FE00010 gives (7fe0,0010).
    return '(' + hexText(tag >> 16, 4) + ',' + hexText(tag & 0xFFFF, 4) + ')';
}

std::string elementValueText(const TagElement& element, std::size_t longest) {
    const bool defined = element.length != undefinedLength;
    if (element.sequence) {
        // For the per-frame groups of one frame, itemCount still counts every item, though only
        // one is listed.
        const std::string count = "#=" + std::to_string(element.itemCount) + ')';
        if (element.tag == pixelDataTag) return "(PixelSequence " + count;
        return std::string(defined ? "(Sequence with explicit length "
                                   : "(Sequence with undefined length ") +
               count;
    }
    // An item shows the number of elements it holds.
    if (element.tag == itemTag && element.vr == "na")
        return std::string(defined ? "(Item with explicit length #="
                                   : "(Item with undefined length #=") +
               std::to_string(element.children.size()) + ')';
    constexpr std::string_view none = "(no value available)";
    // Binary VRs are formatted by numbersText; an empty value shows the same placeholder as empty
    // text.
    if (!isTextVR(element.vr)) {
        const std::string numbers = numbersText(element, longest);
        return numbers.empty() ? std::string(none) : numbers;
    }
    const std::string_view text = trimmedText(element);
    if (text.empty()) return std::string(none);
    // Text longer than longest is cut and closed with "...]".
    if (text.size() > longest) return '[' + std::string(text.substr(0, longest)) + "...]";
    return '[' + std::string(text) + ']';
}

std::string dumpLine(const TagElement& element, int depth) {
    const std::string text =
        tagText(element.tag) + ' ' + std::string(element.vr) + ' ' + elementValueText(element);
    // Sequences and items show their stored length, which may be undefined; other elements show
    // the bytes held, which is fewer than stored when cut.
    const std::int64_t length = element.sequence || element.tag == itemTag
                                    ? element.length
                                    : static_cast<std::int64_t>(element.value.size());
    return commentedLine(depth, text, length, valueMultiplicity(element),
                         keywordOrUnknown(element));
}

void printTagList(std::ostream& out, const TagList& list) {
    out << "# Dicom-Meta-Information-Header\n";
    const std::span<const TagElement> elements = list.elements;
    // Clamped so that a list with fewer elements than dataSetStart still prints.
    const std::size_t dataSetStart = std::min(list.dataSetStart, elements.size());
    printElements(out, elements.first(dataSetStart), 0);
    out << "\n# Dicom-Data-Set\n";
    printElements(out, elements.subspan(dataSetStart), 0);
}

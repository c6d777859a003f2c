/*
 * Looks up a tag's VR and keyword. A standard tag is first searched for exactly by binary search,
 * which needs `exactEntries` sorted by tag. Failing that, every range entry holding the group and
 * element is scanned and the narrowest wins. A private tag is found through the entries of its
 * creator, which `equal_range` needs sorted by creator. Their group range and element low byte
 * then decide the match.
 */
#include "DicomDictionary.h"

#include <algorithm>
#include <tuple>

namespace {

struct ExactEntry {
    std::uint32_t tag;
    std::string_view vr;
    std::string_view keyword;
};

// parity: 2 even numbers only, 1 odd only, 0 all.
struct RangeEntry {
    std::uint16_t firstGroup, lastGroup, groupParity;
    std::uint16_t firstElement, lastElement, elementParity;
    std::string_view vr;
    std::string_view keyword;
};

struct PrivateEntry {
    std::string_view creator;
    std::uint16_t firstGroup, lastGroup, groupParity;
    std::uint8_t element; // the low byte; the high one is the creator's block
    std::string_view vr;
    std::string_view keyword;
};

#include "DicomDictionaryTables.inc"

// Only parity's low bit matters: with parity 2, group 0x6002 passes (0 == 0) and 0x6003 fails.
bool inRange(std::uint16_t number, std::uint16_t first, std::uint16_t last, std::uint16_t parity) {
    if (number < first || number > last) return false;
    return parity == 0 || (number & 1) == (parity & 1);
}

} // namespace

std::optional<DictionaryEntry> lookUpTag(std::uint32_t tag) {
    const auto exact =
        std::lower_bound(std::begin(exactEntries), std::end(exactEntries), tag,
                         [](const ExactEntry& e, std::uint32_t t) { return e.tag < t; });
    if (exact != std::end(exactEntries) && exact->tag == tag)
        return DictionaryEntry{exact->vr, exact->keyword};
    const auto group = static_cast<std::uint16_t>(tag >> 16);
    const auto element = static_cast<std::uint16_t>(tag & 0xFFFF);
    // Of the ranges that hold the tag, the narrowest names it: a private group's length before
    // any group's.
    const RangeEntry* found = nullptr;
    std::int64_t narrowest = 0;
    for (const RangeEntry& range : rangeEntries) {
        if (!inRange(group, range.firstGroup, range.lastGroup, range.groupParity) ||
            !inRange(element, range.firstElement, range.lastElement, range.elementParity))
            continue;
        // Counts groups and elements in the bounds, wrong-parity ones included; 64 bits holds
        // 65536 × 65536. A range of groups 0x6000–0x601E with one element spans 31. On equal spans
        // the earlier entry stays, since the test is strict.
        const std::int64_t span = std::int64_t{range.lastGroup - range.firstGroup + 1} *
                                  (range.lastElement - range.firstElement + 1);
        if (!found || span < narrowest) {
            found = &range;
            narrowest = span;
        }
    }
    if (!found) return std::nullopt;
    return DictionaryEntry{found->vr, found->keyword};
}

std::optional<DictionaryEntry> lookUpPrivateTag(std::uint32_t tag, std::string_view creator) {
    const auto group = static_cast<std::uint16_t>(tag >> 16);
    // The high byte (the block) plays no part here; the caller's creator stands for that block.
    const auto element = static_cast<std::uint8_t>(tag & 0xFF);
    const auto [first, last] = std::equal_range(
        std::begin(privateEntries), std::end(privateEntries), creator,
        [](const auto& a, const auto& b) {
            // Lets one comparator take either a table entry or the searched name. Names compare
            // exactly, so case and padding must match.
            const auto name = [](const auto& x) -> std::string_view {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, PrivateEntry>)
                    return x.creator;
                else
                    return x;
            };
            return name(a) < name(b);
        });
    // The first matching entry in table order names the tag.
    for (auto entry = first; entry != last; ++entry)
        if (entry->element == element &&
            inRange(group, entry->firstGroup, entry->lastGroup, entry->groupParity))
            return DictionaryEntry{entry->vr, entry->keyword};
    return std::nullopt;
}

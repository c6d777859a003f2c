/*
 * Reads the first item of a Modality LUT Sequence into its raw descriptor and data bytes, then
 * turns that item into a table of entries or into a message that refuses the image.
 * readModalityLutItem walks the sequence with the given byte order and a VR encoding guessed from
 * the item's own bytes. makeModalityLut then checks the descriptor against the bytes held and
 * decodes 8- or 16-bit entries in the item's byte order.
 */
#include "ModalityLut.h"

#include "DataSetWalker.h"

#include <algorithm>

namespace {

constexpr std::uint32_t lutDescriptorTag = dicomTag(0x0028, 0x3002);
constexpr std::uint32_t lutDataTag = dicomTag(0x0028, 0x3006);

std::string damaged(const std::string& why) {
    return "This file's Modality LUT is damaged: " + why;
}

// Entries of 8 bits: one a 16-bit word where the data hold a word for each (as many writers
// store them, and pydicom reads them), otherwise packed two a word, the first in the low byte.
std::vector<std::uint16_t> eightBitEntries(const ModalityLutItem& item, std::size_t count) {
    std::vector<std::uint16_t> entries(count);
    // Each entry has a word of its own when the data hold at least count words. For example, 256
    // entries in 512 bytes give 256 words, one per entry; 256 entries in 128 bytes give 64 words,
    // so the entries are read as packed pairs.
    const bool wordEach = item.data.size() / 2 >= count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t word = wordEach ? i : i / 2;
        const std::uint16_t value =
            decodeBytes<std::uint16_t>(Bytes(item.data).subspan(2 * word).first<2>(), item.order);
        // Packed: entry 2k comes from the low byte of decoded word k, and entry 2k+1 from its high
        // byte.
        entries[i] = wordEach ? value & 0xFF : (i % 2 == 0 ? value & 0xFF : value >> 8);
    }
    return entries;
}

// The parse takes each element's encoding from its bytes, and so does this: two capital letters
// after the tag of the first item's first element are its value representation.
bool explicitItems(Bytes value) {
    // An item header (tag 4, length 4) and the first element's tag (4) put that element's VR at
    // offset 12; when fewer than 14 bytes are there, the items are taken as implicit.
    const auto letters = ByteCursor(value).bytesAt(12, 2);
    return letters && std::all_of(letters->begin(), letters->end(),
                                  [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

std::optional<ModalityLutItem> readModalityLutItem(Bytes value, std::int64_t length,
                                                   ByteOrder order) {
    // The encoding comes from the item bytes rather than from the file's transfer syntax; the byte
    // order is the caller's.
    DataSetWalker walker(value, explicitItems(value), order);
    std::optional<ModalityLutItem> found;
    // The sequence is given as an Element of its own tag and the given length, so walkItems can
    // bound its items by that length.
    const Element sequence{dicomTag(0x0028, 0x3000), length, {}};
    walker.walkItems(sequence, 0, [&](std::int64_t, const Element& item) {
        // The result starts with the first item itself, so an item holding neither element still
        // gives an item, with no descriptor, which makeModalityLut then refuses.
        found.emplace().order = order;
        walker.walkItem(item, 0, [&](const Element& element) {
            if (element.tag != lutDescriptorTag && element.tag != lutDataTag) return false;
            const auto bytes = walker.readValue(element);
            if (!bytes) return false;
            if (element.tag == lutDataTag) {
                found->data.assign(bytes->begin(), bytes->end());
            } else if (bytes->size() == 6) {
                auto& descriptor = found->descriptor.emplace();
                for (std::size_t i = 0; i < 3; ++i)
                    descriptor[i] =
                        decodeBytes<std::uint16_t>(bytes->subspan(2 * i).first<2>(), order);
            }
            return true;
        });
        return false; // the first item alone counts
    });
    return found;
}

std::variant<ModalityLut, std::string> makeModalityLut(const ModalityLutItem& item,
                                                       bool signedPixels) {
    if (!item.descriptor) return damaged("it has no LUT Descriptor of three values.");
    const auto [claimed, first, bits] = *item.descriptor;
    // 0 stands for 65536 entries, which a 16-bit count cannot hold, so count is never 0.
    const std::size_t count = claimed == 0 ? 65536 : claimed;
    if (bits != 8 && bits != 16)
        return damaged("its entries have " + std::to_string(bits) + " bits, not 8 or 16.");
    // 8-bit entries: bytes rounded down to even, so 4097 bytes hold 4096 entries. 16-bit: whole
    // words, so 511 bytes hold 255.
    const std::size_t held = bits == 8 ? item.data.size() / 2 * 2 : item.data.size() / 2;
    if (held < count)
        return damaged("its LUT Descriptor gives " + std::to_string(count) +
                       " entries and its LUT Data hold " + std::to_string(held) + ".");
    ModalityLut lut;
    // With signed pixels the unsigned 16-bit value is reinterpreted, so 0xFC18 (64536) becomes
    // -1000.
    lut.firstMapped = signedPixels ? static_cast<std::int16_t>(first) : first;
    if (bits == 8) {
        lut.entries = eightBitEntries(item, count);
    } else {
        lut.entries.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            lut.entries[i] =
                decodeBytes<std::uint16_t>(Bytes(item.data).subspan(2 * i).first<2>(), item.order);
    }
    // count is at least 1, so the table is never empty and max_element always finds an entry.
    lut.highestEntry = *std::max_element(lut.entries.begin(), lut.entries.end());
    return lut;
}

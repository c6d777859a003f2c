/*
 * Expands segmented palette tables and colours index images with them, and moves small palette
 * tables into the display colour table. decodeSegmentedPalette builds the red, green and blue
 * tables in turn with SegmentExpander, stopping at the first that fails. It then reads the frame's
 * indices, RLE-coded or native, and looks each one up in all three tables.
 * copyPaletteToColourTable acts once per file: it puts the reader's tables back in file order and
 * then frees them.
 */
#include "Palette.h"

#include "ByteCursor.h"
#include "Messages.h"
#include "Numbers.h"
#include "Rle.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// One entry for every 16-bit index, so any value readIndices returns lies inside each expanded
// table.
constexpr std::size_t tableEntries = 65536;
// Indirect segments replay earlier segments; this many replays in all is far beyond any
// real table and keeps a corrupt one from looping.
constexpr std::size_t largestReplay = 1 << 20;

// entries_ and replays_ persist across the nested call an indirect segment makes, so replayed
// entries append to the same table and count toward the same replay limit.
class SegmentExpander {
  public:
    SegmentExpander(std::span<const std::uint8_t> data, ByteOrder order)
        : data_(data), order_(order) {}

    // Expands segments from word index start on; false on an invalid opcode (reported).
    bool expand(std::size_t start, std::size_t segmentLimit, bool nested) {
        std::size_t at = start;
        for (std::size_t segment = 0; segment < segmentLimit && entries_.size() < tableEntries;
             ++segment) {
            const auto opcode = word(at++);
            // Running out of words ends expansion without error; the table keeps the entries made
            // so far.
            if (!opcode) return true;
            if (++replays_ > largestReplay) return true;
            switch (*opcode) {
            case 0: { // discrete: n entries as they stand
                // A missing count reads as 0, so the segment adds nothing.
                const std::size_t count = word(at++).value_or(0);
                for (std::size_t i = 0; i < count && entries_.size() < tableEntries; ++i) {
                    const auto entry = word(at + i);
                    if (!entry) return true;
                    entries_.push_back(*entry);
                }
                // Steps past all count words even when the table limit cut the copy short.
                at += count;
                break;
            }
            case 1: { // linear: from the previous entry to y1 in n steps
                const auto count = word(at++);
                const auto end = word(at++);
                // A zero count would divide by zero in the step below.
                if (!count || !end || *count == 0) break;
                const double start = entries_.empty() ? 0.0 : entries_.back();
                // Example: a previous entry of 100, y1 = 200 and n = 4 give a step of 25,
                // appending 125, 150, 175 and 200.
                const double step = (*end - start) / *count;
                for (std::size_t k = 1; k <= *count && entries_.size() < tableEntries; ++k)
                    entries_.push_back(static_cast<std::uint16_t>(roundToInt32(start + k * step)));
                break;
            }
            case 2: { // indirect: replay count segments found at a byte offset
                const auto count = word(at++);
                const auto low = word(at++);
                const auto high = word(at++);
                // An indirect segment inside a replay is skipped, so recursion is at most one
                // level deep.
                if (!count || !low || !high || nested) break;
                // The two words form a 32-bit byte offset into the table data. Example: low 10 and
                // high 1 give byte 65546, which is word 32773.
                const std::size_t byteOffset = *low + tableEntries * *high;
                if (!expand(byteOffset / 2, *count, true)) return false;
                break;
            }
            default:
                showMessage("File corrupted: Invalid segemented palette color opcode: " +
                            std::to_string(*opcode));
                return false;
            }
        }
        return true;
    }

    // The high byte of each entry; entries no segment reached are 0.
    std::vector<std::uint8_t> table() const {
        // Only the high byte is kept, for the 8-bit display.
        std::vector<std::uint8_t> bytes(tableEntries, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(entries_[i] >> 8);
        return bytes;
    }

  private:
    std::optional<std::uint16_t> word(std::size_t index) const {
        // Word index i needs bytes 2i and 2i+1.
        if (2 * index + 1 >= data_.size()) return std::nullopt;
        return decodeBytes<std::uint16_t>(data_.subspan(2 * index).first<2>(), order_);
    }

    std::span<const std::uint8_t> data_;
    ByteOrder order_;
    std::vector<std::uint16_t> entries_;
    std::size_t replays_ = 0;
};

std::optional<std::vector<std::uint8_t>> expandTable(std::span<const std::uint8_t> file,
                                                     std::int64_t position, std::int64_t size,
                                                     ByteOrder order) {
    SegmentExpander expander(fragmentBytes(file, position, size), order);
    if (!expander.expand(0, tableEntries, false)) return std::nullopt;
    return expander.table();
}

// The first count indices of the index image held in data; those it does not reach are 0.
std::vector<std::uint16_t> readIndices(std::span<const std::uint8_t> data, std::size_t count,
                                       IndexImage image, ByteOrder order) {
    std::vector<std::uint16_t> indices(count, 0);
    // Any value other than 2 reads one byte per index.
    const std::size_t width = image.bytesPerIndex == 2 ? 2 : 1;
    if (image.rleCoded) {
        // The first count bytes hold the high bytes and the next count bytes hold the low bytes.
        // For example, planes[i] = 0x01 and planes[count + i] = 0x2C give index 300.
        std::vector<std::uint8_t> planes(width * count, 0); // high bytes first
        decodeRlePlanes(data, planes, count, static_cast<int>(width));
        for (std::size_t i = 0; i < count; ++i)
            indices[i] = width == 2 ? planes[i] << 8 | planes[count + i] : planes[i];
        return indices;
    }
    // Short native data leaves the remaining indices at 0.
    const std::size_t present = std::min(count, data.size() / width);
    for (std::size_t i = 0; i < present; ++i)
        indices[i] = width == 2 ? decodeBytes<std::uint16_t>(data.subspan(2 * i).first<2>(), order)
                                : data[i];
    return indices;
}

} // namespace

void copyPaletteToColourTable(ViewerState& state) {
    PaletteTables& palette = paletteTables;
    const std::size_t count = palette.redLut.size();
    // A nonzero colourTableLast means the table was already filled for this file. Tables with
    // mismatched sizes, or sizes outside 1..256, are left uncopied.
    if (state.colourTableLast != 0 || count < 1 || count > 256 ||
        palette.greenLut.size() != count || palette.blueLut.size() != count)
        return;
    state.colourTableLast = static_cast<std::int32_t>(count) - 1;
    // The reader stored each table last entry first; this puts the file's order back.
    for (std::size_t j = 0; j < count; ++j) {
        state.colourTable.red[count - 1 - j] = palette.redLut[j];
        state.colourTable.green[count - 1 - j] = palette.greenLut[j];
        state.colourTable.blue[count - 1 - j] = palette.blueLut[j];
    }
    // Clearing the tables after the copy means later slices find them empty.
    palette.clear();
}

void decodeSegmentedPalette(std::span<const std::uint8_t> file, std::span<std::uint8_t> pixelsRGB,
                            std::int64_t pixels, const SegmentedPalette& palette,
                            IndexImage indexImage, std::int64_t length, std::int64_t offset) {
    const ByteOrder order = palette.order;
    const auto red = expandTable(file, palette.redPos, palette.redSize, order);
    // Each table is expanded only if the one before it succeeded, so the first failure skips the
    // rest.
    const auto green =
        red ? expandTable(file, palette.greenPos, palette.greenSize, order) : std::nullopt;
    const auto blue =
        green ? expandTable(file, palette.bluePos, palette.blueSize, order) : std::nullopt;
    if (!blue) return;
    const auto count =
        static_cast<std::size_t>(std::clamp<std::int64_t>(pixels, 0, pixelsRGB.size() / 3));
    const auto indices = readIndices(fragmentBytes(file, offset, length), count, indexImage, order);
    for (std::size_t i = 0; i < count; ++i) {
        pixelsRGB[3 * i] = (*red)[indices[i]];
        pixelsRGB[3 * i + 1] = (*green)[indices[i]];
        pixelsRGB[3 * i + 2] = (*blue)[indices[i]];
    }
}

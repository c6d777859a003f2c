// Markers are parsed from SOI to SOS (T.81 annex B); the entropy-coded data is de-stuffed in
// place and decoded with an 8-bit lookup for short Huffman codes (annex C, F.2.2.3).
#include "LosslessJpeg.h"

#include "Messages.h"
#include "Rle.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

const char* const notJpeg = "Unable to read this file - is this really a JPEG image?";

constexpr std::size_t largestTable = 17; // category values 0..16, one code each at most
constexpr std::uint8_t noShortCode = 255;

struct HuffmanTable {
    std::array<int, 17> counts{};     // codes of each length 1..16
    std::array<int, 17> firstIndex{}; // list index of the first code of each length
    std::array<int, largestTable> codes{};
    std::array<int, largestTable> values{};
    int maxLength = 0;
    int lastValue = 0;
    std::array<std::uint8_t, 256> lookup8{};
    std::array<std::uint8_t, 18> lengthOfValue{};

    void buildLookup() {
        lookup8.fill(noShortCode);
        lengthOfValue.fill(123);
        int index = 0;
        for (int length = 1; length <= 8; ++length)
            for (int i = 0; i < counts[length]; ++i, ++index) {
                const int value = values[index];
                lengthOfValue[value] = static_cast<std::uint8_t>(length);
                const int first = codes[index] << (8 - length);
                for (int pattern = 0; pattern < (1 << (8 - length)); ++pattern)
                    lookup8[first + pattern] = static_cast<std::uint8_t>(value);
            }
    }
};

struct StreamHeader {
    int precision = 0;
    int rows = 0;
    int columns = 0;
    int components = 0;
    bool lossless = false;
    bool frameSeen = false;
    int predictor = 1;
    int pointTransform = 0;
    int restartInterval = 0;
    std::size_t scanStart = 0; // first byte of entropy-coded data
    std::vector<HuffmanTable> tables;
};

// Reads marker segments from SOI to the end of SOS; nothing when the stream is unusable.
class MarkerParser {
  public:
    explicit MarkerParser(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<StreamHeader> parse() {
        pos_ = 2; // past SOI
        while (pos_ < data_.size()) {
            if (data_[pos_++] != 0xFF) return reject();
            if (pos_ >= data_.size()) return std::nullopt;
            const std::uint8_t marker = data_[pos_++];
            if (marker == 0x00 || marker == 0x01 || marker == 0xFF ||
                (marker >= 0xD0 && marker <= 0xD7))
                continue;
            const auto length = bytes(2);
            if (!length || pos_ + *length - 2 > data_.size() || *length < 2) return reject();
            const std::size_t end = pos_ + *length - 2;
            if (!segment(marker, end)) return std::nullopt;
            pos_ = end;
            if (marker == 0xDA) {
                header_.scanStart = end;
                if (!header_.frameSeen || !header_.lossless) return std::nullopt;
                return header_;
            }
        }
        return std::nullopt; // the data ended before a scan header
    }

  private:
    std::nullopt_t reject() {
        showMessage(notJpeg);
        return std::nullopt;
    }

    // A big-endian number of count bytes, or nothing past the data.
    std::optional<std::size_t> bytes(int count) {
        if (pos_ + count > data_.size()) return std::nullopt;
        std::size_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | data_[pos_++];
        return value;
    }

    bool segment(std::uint8_t marker, std::size_t end) {
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) return frame(marker);
        if (marker == 0xC4) return huffmanTables(end);
        if (marker == 0xDD) header_.restartInterval = static_cast<int>(bytes(2).value_or(0));
        if (marker == 0xDA) return scan();
        return true;
    }

    bool frame(std::uint8_t marker) {
        const auto precision = bytes(1), rows = bytes(2), columns = bytes(2), components = bytes(1);
        if (!components) return reject(), false;
        header_.precision = static_cast<int>(*precision);
        header_.rows = static_cast<int>(*rows);
        header_.columns = static_cast<int>(*columns);
        header_.components = static_cast<int>(*components);
        header_.frameSeen = true;
        if (marker == 0xC3) header_.lossless = true;
        if (!header_.lossless || (header_.components != 1 && header_.components != 3))
            showMessage("Unable to extract this file format.");
        return true;
    }

    // One or more tables; each DHT segment numbers its tables from 1 and replaces the set.
    bool huffmanTables(std::size_t end) {
        header_.tables.clear();
        do {
            if (!bytes(1)) return reject(), false; // class and identifier: not used
            HuffmanTable table;
            std::size_t total = 0;
            for (int length = 1; length <= 16; ++length) {
                const auto count = bytes(1);
                if (!count) return reject(), false;
                table.counts[length] = static_cast<int>(*count);
                total += *count;
                if (*count > 0) table.maxLength = length;
            }
            if (total > largestTable) {
                showMessage("Huffman table corrupted.");
                return reject(), false;
            }
            int index = 0;
            for (int length = 1; length <= 16; ++length) {
                table.firstIndex[length] = index;
                for (int i = 0; i < table.counts[length]; ++i, ++index) {
                    const auto value = bytes(1);
                    if (!value) return reject(), false;
                    if (*value > 16) {
                        showMessage("Huffman size array corrupted.");
                        return reject(), false;
                    }
                    table.values[index] = static_cast<int>(*value);
                    table.lastValue = table.values[index];
                }
            }
            // Canonical codes (annex C): consecutive within a length, doubled per length step.
            // Counts whose codes do not fit their lengths describe no prefix code.
            int code = 0;
            index = 0;
            for (int length = 1; length <= 16; ++length) {
                for (int i = 0; i < table.counts[length]; ++i) table.codes[index++] = code++;
                if (code > (1 << length)) {
                    showMessage("Huffman table corrupted.");
                    return reject(), false;
                }
                code <<= 1;
            }
            if (header_.tables.size() < 4) header_.tables.push_back(table);
        } while (pos_ + 18 <= end);
        return true;
    }

    bool scan() {
        const auto components = bytes(1);
        if (!components) return reject(), false;
        pos_ += 2 * *components;
        const auto predictor = bytes(1);
        bytes(1);
        const auto transform = bytes(1);
        if (!transform) return reject(), false;
        header_.predictor = static_cast<int>(*predictor);
        header_.pointTransform = static_cast<int>(*transform & 0x0F);
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    StreamHeader header_;
};

// Removes byte stuffing (0xFF 0x00 is 0xFF) in place up to EOI; restart markers stay.
std::size_t destuff(std::vector<std::uint8_t>& data, std::size_t start) {
    std::size_t out = start;
    for (std::size_t in = start; in < data.size(); ++in) {
        if (data[in] == 0xFF && in + 1 < data.size()) {
            if (data[in + 1] == 0xD9) break;
            if (data[in + 1] == 0x00) {
                data[out++] = 0xFF;
                ++in;
                continue;
            }
        }
        data[out++] = data[in];
    }
    return out;
}

// Most significant bit first, through a 64-bit window refilled a byte at a time; bytes past
// the data read as zero and mark the reader exhausted.
class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> data, std::size_t start)
        : data_(data.data()), size_(data.size()), next_(start) {}

    // True once the byte holding the next bit lies past the data.
    bool exhausted() const { return next_ * 8 - filled_ >= size_ * 8; }

    int bit() { return static_cast<int>(bits(1)); }

    std::uint32_t bits(int count) { // count <= 16
        const std::uint32_t value = peek(count);
        window_ <<= count;
        filled_ -= count;
        return value;
    }

    std::uint32_t peek(int count) {
        if (filled_ < count) refill();
        return static_cast<std::uint32_t>(window_ >> (64 - count));
    }

    // Moves past the next restart marker (T.81 E.2.4) and starts on a byte boundary.
    void restart() {
        std::size_t at = consumedBytes();
        while (at + 1 < size_ &&
               !(data_[at] == 0xFF && data_[at + 1] >= 0xD0 && data_[at + 1] <= 0xD7))
            ++at;
        next_ = at + 2;
        window_ = 0;
        filled_ = 0;
    }

  private:
    std::size_t consumedBytes() const {
        return next_ - static_cast<std::size_t>(filled_ / 8) - (filled_ % 8 ? 1 : 0);
    }

    void refill() {
        while (filled_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            window_ |= byte << (56 - filled_);
            filled_ += 8;
            ++next_;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_; // the next byte to enter the window
    std::uint64_t window_ = 0;
    int filled_ = 0; // bits in the window
};

// A code longer than 8 bits, extended bit by bit; the table's last value when none matches.
[[gnu::noinline]] int longCodeValue(BitReader& reader, const HuffmanTable& table) {
    int code = static_cast<int>(reader.bits(8));
    for (int length = 9; length <= std::min(table.maxLength, 16); ++length) {
        code = code << 1 | reader.bit();
        const int first = table.firstIndex[length];
        const int* codes = table.codes.data() + first;
        const int* match = std::find(codes, codes + table.counts[length], code);
        if (match != codes + table.counts[length]) return table.values[first + (match - codes)];
    }
    return table.lastValue;
}

// The next difference (T.81 F.1.2.1): a category from the Huffman code, then that many bits.
[[gnu::always_inline]] inline int difference(BitReader& reader, const HuffmanTable& table) {
    int value = table.lookup8[reader.peek(8)];
    if (value != noShortCode)
        reader.bits(table.lengthOfValue[value]);
    else
        value = longCodeValue(reader, table);
    if (value == 0) return 0;
    if (value >= 16) return 32768;
    const int raw = static_cast<int>(reader.bits(value));
    return raw >= (1 << (value - 1)) ? raw : raw - ((1 << value) - 1);
}

// T.81 H.1.2.1: (Rb - Rc) / 2 and the like are arithmetic shifts of possibly negative values.
int halve(int value) {
    return value >> 1;
}

template <int Predictor> int predict(int a, int b, int c) {
    switch (Predictor) {
    case 2:
        return b;
    case 3:
        return c;
    case 4:
        return a + b - c;
    case 5:
        return a + halve(b - c);
    case 6:
        return b + halve(a - c);
    case 7:
        return halve(a + b);
    default:
        return a;
    }
}

// Reconstructs component-interleaved samples pixel by pixel (T.81 H.1.2.1). The scan, and each
// restart interval (counted in pixels), starts with the default prediction and predicts the
// rest of its first row from the left; the first sample of a later row comes from above.
// Returns how many samples were decoded.
template <int Predictor, class Sample>
std::size_t reconstruct(const StreamHeader& h, BitReader& reader, std::span<Sample> out,
                        unsigned sampleMask) {
    const std::size_t components = h.components;
    const std::size_t columns = h.columns;
    const std::size_t width = components * columns;
    const std::size_t pixels = std::min<std::size_t>(columns * h.rows, out.size() / components);
    const int defaultPrediction = 1 << std::clamp(h.precision - h.pointTransform - 1, 0, 15);
    const std::size_t interval = h.restartInterval > 0 ? h.restartInterval : 0;
    const auto sampleAt = [&](std::size_t index) {
        return static_cast<int>(static_cast<unsigned>(out[index]) & sampleMask);
    };
    std::size_t intervalStart = 0;
    std::size_t intervalRow = 0;
    std::size_t nextRestart = interval ? interval : pixels;
    std::size_t pixel = 0;
    for (std::size_t row = 0; pixel < pixels; ++row) {
        for (std::size_t column = 0; column < columns && pixel < pixels; ++column, ++pixel) {
            if (pixel == nextRestart) {
                reader.restart();
                intervalStart = pixel;
                intervalRow = row;
                nextRestart += interval;
            }
            for (std::size_t component = 0; component < components; ++component) {
                if (reader.exhausted()) return pixel * components + component;
                const std::size_t index = pixel * components + component;
                int prediction;
                if (pixel == intervalStart)
                    prediction = defaultPrediction;
                else if (row == intervalRow)
                    prediction = sampleAt(index - components);
                else if (column == 0)
                    prediction = sampleAt(index - width);
                else
                    prediction =
                        predict<Predictor>(sampleAt(index - components), sampleAt(index - width),
                                           sampleAt(index - width - components));
                const int sample = prediction + difference(reader, h.tables[component]);
                out[index] = static_cast<Sample>(static_cast<unsigned>(sample) & sampleMask);
            }
        }
    }
    return pixels * components;
}

// The point transform divided the samples by 2^Pt before coding (T.81 H.1.2.2); they are
// multiplied back once all are decoded, as predictions work on the divided values.
// Returns the samples decoded.
template <class Sample>
std::size_t decode(const StreamHeader& h, BitReader& reader, std::span<Sample> out,
                   unsigned sampleMask) {
    std::size_t decoded = 0;
    switch (h.predictor) { // one loop per predictor keeps the choice out of the sample loop
    case 2:
        decoded = reconstruct<2>(h, reader, out, sampleMask);
        break;
    case 3:
        decoded = reconstruct<3>(h, reader, out, sampleMask);
        break;
    case 4:
        decoded = reconstruct<4>(h, reader, out, sampleMask);
        break;
    case 5:
        decoded = reconstruct<5>(h, reader, out, sampleMask);
        break;
    case 6:
        decoded = reconstruct<6>(h, reader, out, sampleMask);
        break;
    case 7:
        decoded = reconstruct<7>(h, reader, out, sampleMask);
        break;
    default:
        decoded = reconstruct<1>(h, reader, out, sampleMask);
    }
    if (h.pointTransform != 0)
        for (std::size_t i = 0; i < decoded; ++i)
            out[i] = static_cast<Sample>((static_cast<unsigned>(out[i]) << h.pointTransform) &
                                         sampleMask);
    return decoded;
}

} // namespace

bool decodeLosslessJpeg(std::span<const std::uint8_t> file, std::int64_t offset,
                        std::int64_t length, std::span<std::int16_t> dest16,
                        std::span<std::uint8_t> dest8) {
    if (length < 32) return false;
    const auto fragment = fragmentBytes(file, offset, length);
    std::vector<std::uint8_t> data(fragment.begin(), fragment.end());
    auto header = MarkerParser(data).parse();
    if (!header || (header->components != 1 && header->components != 3)) return false;
    if (header->tables.empty()) {
        showMessage("Lossless JPEG decoding error: no Huffman tables.");
        return false;
    }
    while (header->tables.size() < static_cast<std::size_t>(header->components))
        header->tables.push_back(header->tables.front());
    for (HuffmanTable& table : header->tables) table.buildLookup();
    data.resize(destuff(data, header->scanStart));
    BitReader reader(data, header->scanStart);
    const auto frameSamples = static_cast<std::size_t>(header->rows) *
                              static_cast<std::size_t>(header->columns) *
                              static_cast<std::size_t>(header->components);
    if (header->precision == 8)
        return decode<std::uint8_t>(*header, reader, dest8, 0xFF) == frameSamples;
    if (header->components == 1) // 16-bit colour has no buffer to go to
        return decode<std::int16_t>(*header, reader, dest16, 0xFFFF) == frameSamples;
    return false;
}

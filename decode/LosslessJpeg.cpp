// Markers are parsed from SOI to SOS (T.81 annex B). The entropy-coded data is read where it
// lies, byte stuffing undone as the bit window is refilled; one lookup on the next 11 bits gives
// a Huffman code and its difference's extra bits (annex C, F.2.2.3), longer codes are searched.
#include "LosslessJpeg.h"

#include "Messages.h"
#include "Rle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const char* const notJpeg = "Unable to read this file - is this really a JPEG image?";

constexpr std::size_t largestTable = 17; // category values 0..16, one code each at most
constexpr int lookupBits = 11;           // 2^11 four-byte entries: 8 KiB, inside L1

// A difference from its category's extra bits (T.81 F.1.2.1): a leading 1 means the positive
// value itself, a leading 0 the value minus 2^category - 1.
int extend(int raw, int category) {
    return raw < (1 << category >> 1) ? raw + 1 - (1 << category) : raw; // 0 for category 0
}

struct HuffmanTable {
    std::array<int, 17> counts{};     // codes of each length 1..16
    std::array<int, 17> firstIndex{}; // list index of the first code of each length
    std::array<int, largestTable> codes{};
    std::array<int, largestTable> values{};
    int maxLength = 0;
    int lastValue = 0;
    // For every pattern of the next lookupBits bits, from the code it begins with: the bits
    // taken (low byte) and the difference (high 16 bits) when the code and its extra bits fit;
    // otherwise the code's length and, in the second byte, its category, whose extra bits are
    // still to come. 0 where no code of up to lookupBits bits begins the pattern, and for
    // category 16 (T.81 H.1.2.2: the difference 32768, no extra bits): the slow path's cases.
    std::vector<std::uint32_t> lookup;

    void buildLookup() {
        lookup.assign(1 << lookupBits, 0);
        int index = 0;
        for (int length = 1; length <= lookupBits; ++length)
            for (int i = 0; i < counts[length]; ++i, ++index) {
                const int category = values[index];
                if (category >= 16) continue;
                const std::uint32_t first = codes[index] << (lookupBits - length);
                const std::uint32_t patterns = 1u << (lookupBits - length);
                for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
                    const int taken = length + category;
                    lookup[first + pattern] =
                        taken > lookupBits
                            ? length | category << 8
                            : taken | static_cast<std::uint32_t>(
                                          extend(static_cast<int>(pattern >> (lookupBits - taken)) &
                                                     ((1 << category) - 1),
                                                 category))
                                          << 16;
                }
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
    std::size_t scanStart = 0;        // first byte of entropy-coded data
    std::vector<HuffmanTable> tables; // of each component of the scan, as its selector names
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
                selectTables();
                return std::move(header_);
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

    // One or more tables, each under its class and identifier (T.81 B.2.4.2): a table defined
    // again, in this segment or a later one, replaces the one of its identifier. Lossless coding
    // uses the DC class alone.
    bool huffmanTables(std::size_t end) {
        do {
            const auto classAndId = bytes(1);
            if (!classAndId) return reject(), false;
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
            const std::size_t id = *classAndId & 0x0F;
            if (*classAndId >> 4 == 0 && id < defined_.size()) defined_[id] = std::move(table);
        } while (pos_ + 18 <= end);
        return true;
    }

    // Each component of the scan names the table it is coded with (T.81 B.2.3).
    bool scan() {
        const auto components = bytes(1);
        if (!components) return reject(), false;
        for (std::size_t c = 0; c < *components; ++c) {
            bytes(1); // the component's identifier: the scan's order is the frame's
            const auto tables = bytes(1);
            if (!tables) return reject(), false;
            selectors_.push_back(*tables >> 4);
        }
        const auto predictor = bytes(1);
        bytes(1);
        const auto transform = bytes(1);
        if (!transform) return reject(), false;
        header_.predictor = static_cast<int>(*predictor);
        header_.pointTransform = static_cast<int>(*transform & 0x0F);
        return true;
    }

    // The tables the scan's components select; none when one of them names a table no segment
    // defined.
    void selectTables() {
        for (const std::size_t selector : selectors_) {
            if (selector >= defined_.size() || !defined_[selector]) {
                header_.tables.clear();
                return;
            }
            header_.tables.push_back(*defined_[selector]);
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    StreamHeader header_;
    std::array<std::optional<HuffmanTable>, 4> defined_; // by identifier
    std::vector<std::size_t> selectors_;
};

// The entropy-coded data, most significant bit first, through a 64-bit window. The data of a
// segment end at its first marker (T.81 B.1.1.5, F.1.2.3): `limit_` is where it starts, and
// `stuffedAhead_` counts the 0xFF 0x00 pairs before it. A refill takes eight bytes at once when
// they are all before the limit and none is 0xFF; otherwise it goes byte by byte, taking
// 0xFF 0x00 as 0xFF and zero bits past the limit, which `padding_` counts, so that the decoder
// knows when no real bit is left. A plain value, copied into the decoding loops.
class BitReader {
  public:
    BitReader(std::span<const std::uint8_t> data, std::size_t start)
        : data_(data.data()), size_(data.size()), next_(std::min(start, data.size())) {
        findLimit();
    }

    // True once every bit before the marker that ends the segment has been consumed.
    bool exhausted() const { return next_ >= limit_ && filled_ <= padding_; }

    // How many samples can be decoded before any of them could start past the end of the data:
    // a sample takes at most 31 bits (a 16-bit code, or up to 16 bits and 15 extra bits).
    std::size_t safeSamples() const {
        const std::int64_t inWindow = std::max(filled_ - padding_, 0);
        const std::int64_t ahead = static_cast<std::int64_t>(limit_ - next_) - stuffedAhead_;
        return static_cast<std::size_t>((inWindow + 8 * ahead) / 32);
    }

    std::uint64_t window() const { return window_; }
    int filled() const { return filled_; }

    void consume(int count) {
        window_ <<= count;
        filled_ -= count;
    }

    std::uint32_t bits(int count) { // 1 <= count <= 16
        const std::uint32_t value = peek(count);
        consume(count);
        return value;
    }

    std::uint32_t peek(int count) { // 1 <= count <= 32
        if (filled_ < count) refill();
        return static_cast<std::uint32_t>(window_ >> (64 - count));
    }

    // Fills the window to at least 56 bits.
    void refill() {
        if (next_ + 8 <= limit_) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
            if (((~word - ones) & word & highs) == 0) { // no 0xFF among the eight bytes
                if constexpr (std::endian::native == std::endian::little)
                    word = __builtin_bswap64(word);
                // Bits of a byte only partly taken land where that byte goes next time.
                window_ |= word >> filled_;
                next_ += static_cast<std::size_t>((63 - filled_) >> 3);
                filled_ |= 56;
                return;
            }
        }
        *this = refilledByBytes(*this);
    }

    // Moves past the next restart marker (T.81 E.2.4), which the encoder puts right after the
    // interval's last byte, and starts on a byte boundary. An end of image ends the data.
    void restart() {
        std::size_t at = limit_;
        while (at + 1 < size_ && !(data_[at] == 0xFF && isRestartOrEnd(data_[at + 1]))) ++at;
        next_ = at + 1 < size_ && data_[at + 1] != 0xD9 ? at + 2 : size_;
        window_ = 0;
        filled_ = 0;
        padding_ = 0;
        findLimit();
    }

  private:
    static bool isRestartOrEnd(std::uint8_t code) { return (code & 0xF8) == 0xD0 || code == 0xD9; }

    // Out of line: few refills come here.
    [[gnu::noinline]] static BitReader refilledByBytes(BitReader reader) {
        while (reader.filled_ <= 56) {
            std::uint64_t byte = 0;
            if (reader.next_ < reader.limit_) {
                byte = reader.data_[reader.next_++];
                if (byte == 0xFF) { // its 0x00 follows: before the limit every 0xFF is stuffed
                    ++reader.next_;
                    --reader.stuffedAhead_;
                }
            } else {
                reader.padding_ = std::min(reader.padding_, reader.filled_) + 8;
            }
            reader.window_ |= byte << (56 - reader.filled_);
            reader.filled_ += 8;
        }
        return reader;
    }

    // The first marker from next_ on: a 0xFF followed by anything but 0x00 (0xFF 0xFF is fill
    // before a marker), or a 0xFF that ends the data.
    void findLimit() {
        stuffedAhead_ = 0;
        limit_ = next_;
        while (const void* found = std::memchr(data_ + limit_, 0xFF, size_ - limit_)) {
            limit_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_);
            if (limit_ + 1 >= size_ || data_[limit_ + 1] != 0x00) return;
            ++stuffedAhead_;
            limit_ += 2;
        }
        limit_ = size_;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_; // the next byte to enter the window
    std::size_t limit_ = 0;
    std::int64_t stuffedAhead_ = 0;
    std::uint64_t window_ = 0;
    int filled_ = 0;  // bits in the window
    int padding_ = 0; // of them, zero bits from past the limit, at the end
};

// The category (difference magnitude class) of the next Huffman code, searched length by
// length; when no code matches up to the longest length, the table's last value.
int longCodeValue(BitReader& reader, const HuffmanTable& table) {
    const std::uint32_t next = reader.peek(16);
    for (int length = 1; length <= table.maxLength; ++length) {
        const int code = static_cast<int>(next >> (16 - length));
        const int first = table.firstIndex[length];
        const int* codes = table.codes.data() + first;
        const int* match = std::find(codes, codes + table.counts[length], code);
        if (match != codes + table.counts[length]) {
            reader.consume(length);
            return table.values[first + (match - codes)];
        }
    }
    reader.consume(table.maxLength);
    return table.lastValue;
}

struct Difference {
    BitReader reader;
    int value;
};

// Codes longer than the lookup and category 16 (T.81 H.1.2.2: the difference 32768, no extra
// bits).
[[gnu::noinline]] Difference slowDifference(BitReader reader, const HuffmanTable& table) {
    const int category = longCodeValue(reader, table);
    if (category == 0) return {reader, 0};
    if (category >= 16) return {reader, 32768};
    const int value = extend(static_cast<int>(reader.bits(category)), category);
    return {reader, value};
}

// The next difference (T.81 F.1.2.1), in most cases from one lookup.
[[gnu::always_inline]] inline int difference(BitReader& reader, const HuffmanTable& table) {
    if (reader.filled() < 32) reader.refill();
    const std::uint32_t entry = table.lookup[reader.window() >> (64 - lookupBits)];
    if (entry == 0) [[unlikely]] {
        const Difference slow = slowDifference(reader, table);
        reader = slow.reader;
        return slow.value;
    }
    reader.consume(static_cast<int>(entry & 0xFF));
    const int category = static_cast<int>(entry >> 8 & 0xFF);
    if (category == 0) return static_cast<std::int32_t>(entry) >> 16;
    return extend(static_cast<int>(reader.bits(category)), category);
}

// Predictor 0 here stands for the default prediction that starts the scan and each restart
// interval.
constexpr int startOfInterval = 0;

// T.81 H.1.2.1: (Rb - Rc) / 2 and the like are arithmetic shifts of possibly negative values.
int halve(int value) {
    return value >> 1;
}

template <int Predictor> int predict(int a, int b, int c, int initial) {
    switch (Predictor) {
    case startOfInterval:
        return initial;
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

// Decodes the pixels [begin, end) of one row with one predictor, components interleaved, each
// with its own table. The left and above-left neighbours stay in registers. Away from the end
// of the data the samples are decoded in stretches that cannot run out of it; near the end each
// sample first checks that a bit remains. Returns the samples decoded.
template <int Predictor, std::size_t Components, class Sample>
std::size_t decodeRun(BitReader& reader, const HuffmanTable* tables, Sample* row,
                      const Sample* above, std::size_t begin, std::size_t end, int initial) {
    constexpr unsigned mask = sizeof(Sample) == 1 ? 0xFF : 0xFFFF;
    constexpr bool usesAbove = Predictor >= 2;
    const auto value = [](Sample stored) { return static_cast<int>(stored & mask); };
    BitReader bits = reader;
    std::array<int, Components> left{}, aboveLeft{};
    for (std::size_t c = 0; begin > 0 && c < Components; ++c) {
        left[c] = value(row[(begin - 1) * Components + c]);
        if constexpr (usesAbove) aboveLeft[c] = value(above[(begin - 1) * Components + c]);
    }
    std::size_t pixel = begin;
    const auto decodeSample = [&](std::size_t c) {
        const std::size_t index = pixel * Components + c;
        const int b = usesAbove ? value(above[index]) : 0;
        const int prediction = predict<Predictor>(left[c], b, aboveLeft[c], initial);
        const int sample = static_cast<int>((prediction + difference(bits, tables[c])) & mask);
        row[index] = static_cast<Sample>(sample);
        left[c] = sample;
        aboveLeft[c] = b;
    };
    while (pixel < end) {
        const std::size_t stretchEnd = std::min(end, pixel + bits.safeSamples() / Components);
        if (stretchEnd == pixel) {
            for (std::size_t c = 0; c < Components; ++c) {
                if (bits.exhausted()) {
                    reader = bits;
                    return (pixel - begin) * Components + c;
                }
                decodeSample(c);
            }
            ++pixel;
        }
        for (; pixel < stretchEnd; ++pixel)
            for (std::size_t c = 0; c < Components; ++c) decodeSample(c);
    }
    reader = bits;
    return (end - begin) * Components;
}

// The first pixel with one predictor, the rest of the run with another.
template <int FirstPredictor, int Predictor, std::size_t Components, class Sample>
std::size_t decodeRunAfterFirst(BitReader& reader, const HuffmanTable* tables, Sample* row,
                                const Sample* above, std::size_t begin, std::size_t end,
                                int initial) {
    const std::size_t first = decodeRun<FirstPredictor, Components>(reader, tables, row, above,
                                                                    begin, begin + 1, initial);
    if (first < Components) return first;
    return first +
           decodeRun<Predictor, Components>(reader, tables, row, above, begin + 1, end, initial);
}

// Reconstructs the samples row by row (T.81 H.1.2.1), each row in runs that end at the row's
// end or at a restart marker, so that the sample loops test neither. The scan, and each restart
// interval (counted in pixels), starts with the default prediction and predicts the rest of its
// first row from the left; the first sample of a later row comes from above. Returns how many
// samples were decoded.
template <int Predictor, std::size_t Components, class Sample>
std::size_t reconstruct(const StreamHeader& h, BitReader& reader, std::span<Sample> out) {
    const std::size_t columns = h.columns;
    const std::size_t width = columns * Components;
    const std::size_t pixels = std::min<std::size_t>(columns * h.rows, out.size() / Components);
    const int initial = 1 << std::clamp(h.precision - h.pointTransform - 1, 0, 15);
    const std::size_t interval = h.restartInterval > 0 ? h.restartInterval : pixels;
    const HuffmanTable* tables = h.tables.data();
    std::size_t nextRestart = interval, intervalStart = 0, intervalRow = 0;
    for (std::size_t row = 0, rowStart = 0; rowStart < pixels; ++row, rowStart += columns) {
        Sample* line = out.data() + rowStart * Components;
        const Sample* above = row > 0 ? line - width : nullptr;
        const std::size_t rowEnd = std::min(columns, pixels - rowStart);
        for (std::size_t column = 0; column < rowEnd;) {
            if (rowStart + column == nextRestart) {
                reader.restart();
                intervalStart = nextRestart;
                intervalRow = row;
                nextRestart += interval;
            }
            const std::size_t runEnd = std::min(rowEnd, nextRestart - rowStart);
            std::size_t decoded;
            if (rowStart + column == intervalStart)
                decoded = decodeRunAfterFirst<startOfInterval, 1, Components>(
                    reader, tables, line, above, column, runEnd, initial);
            else if (row == intervalRow)
                decoded =
                    decodeRun<1, Components>(reader, tables, line, above, column, runEnd, initial);
            else // a run after the interval's first row starts its row
                decoded = decodeRunAfterFirst<2, Predictor, Components>(reader, tables, line, above,
                                                                        0, runEnd, initial);
            if (decoded < (runEnd - column) * Components)
                return (rowStart + column) * Components + decoded;
            column = runEnd;
        }
    }
    return pixels * Components;
}

template <std::size_t Components, class Sample, int... Predictor>
constexpr auto reconstructions(std::integer_sequence<int, Predictor...>) {
    return std::array{&reconstruct<Predictor + 1, Components, Sample>...};
}

// The point transform divided the samples by 2^Pt before coding (T.81 H.1.2.2); they are
// multiplied back once all are decoded, as predictions work on the divided values.
// Returns the samples decoded.
template <std::size_t Components, class Sample>
std::size_t decode(const StreamHeader& h, BitReader& reader, std::span<Sample> out) {
    constexpr unsigned mask = sizeof(Sample) == 1 ? 0xFF : 0xFFFF;
    // One loop per predictor keeps the choice out of the sample loop; predictors other than
    // 1..7 predict from the left.
    constexpr auto byPredictor =
        reconstructions<Components, Sample>(std::make_integer_sequence<int, 7>{});
    const int predictor = h.predictor >= 1 && h.predictor <= 7 ? h.predictor : 1;
    const std::size_t decoded =
        byPredictor[static_cast<std::size_t>(predictor - 1)](h, reader, out);
    if (h.pointTransform != 0)
        for (std::size_t i = 0; i < decoded; ++i)
            out[i] =
                static_cast<Sample>((static_cast<unsigned>(out[i]) << h.pointTransform) & mask);
    return decoded;
}

} // namespace

bool decodeLosslessJpeg(std::span<const std::uint8_t> file, std::int64_t offset,
                        std::int64_t length, std::span<std::int16_t> dest16,
                        std::span<std::uint8_t> dest8) {
    if (length < 32) return false;
    const auto data = fragmentBytes(file, offset, length);
    auto header = MarkerParser(data).parse();
    if (!header || (header->components != 1 && header->components != 3)) return false;
    if (header->tables.empty()) {
        showMessage("Lossless JPEG decoding error: no Huffman tables.");
        return false;
    }
    while (header->tables.size() < static_cast<std::size_t>(header->components))
        header->tables.push_back(header->tables.front());
    for (HuffmanTable& table : header->tables) table.buildLookup();
    BitReader reader(data, header->scanStart);
    const auto frameSamples = static_cast<std::size_t>(header->rows) *
                              static_cast<std::size_t>(header->columns) *
                              static_cast<std::size_t>(header->components);
    if (header->precision == 8)
        return (header->components == 3 ? decode<3>(*header, reader, dest8)
                                        : decode<1>(*header, reader, dest8)) == frameSamples;
    if (header->components == 1) // 16-bit colour has no buffer to go to
        return decode<1>(*header, reader, dest16) == frameSamples;
    return false;
}

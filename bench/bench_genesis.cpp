// GE Genesis: decoding a compressed 256 x 256 slice beside loading the same slice stored plain,
// and the whole load (header, decode or read, window, picture) of plain, compressed and
// compressed-and-packed files. The slice is a disc with a gradient and noise, blank outside.
#include "GenesisDecode.h"
#include "GenesisReader.h"
#include "MappedFile.h"
#include "PixelLoader.h"
#include "RecordingScreen.h"
#include "TemporaryFolder.h"
#include "WindowLevel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr int side = 256;
constexpr std::uint32_t headerBytes = 8192;
constexpr std::uint32_t rowTable = 4096;

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint16_t> phantom() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 6);
    std::vector<std::uint16_t> samples(side * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - 127.5, dy = y - 128.5;
            if (dx * dx + dy * dy <= 110.0 * 110.0)
                samples[y * side + x] =
                    static_cast<std::uint16_t>(1200 + 3 * x + 2 * y + std::lround(noise(random)));
        }
    return samples;
}

void put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Rows of (left, count); the coded pixels of every row follow one another in the stream.
using Rows = std::vector<std::pair<int, int>>;

Rows fullRows() {
    return Rows(side, {0, side});
}

// The disc's extent with a blank pixel on either side, so the image's first coded pixel is
// blank (the code's first byte counts as a zero difference).
Rows discRows(const std::vector<std::uint16_t>& samples) {
    Rows rows;
    for (int y = 0; y < side; ++y) {
        int first = side, last = -1;
        for (int x = 0; x < side; ++x) {
            if (samples[y * side + x] == 0) continue;
            first = std::min(first, x);
            last = x;
        }
        if (last < 0) {
            rows.emplace_back(side, 0);
            continue;
        }
        const int left = std::max(first - 1, 0);
        rows.emplace_back(left, std::min(last + 2, side) - left);
    }
    return rows;
}

// Each row starts with its value; then 7-bit, 14-bit or a new value, whichever fits.
Bytes encode(const std::vector<std::uint16_t>& samples, const Rows& rows) {
    Bytes codes;
    std::uint16_t running = 0;
    for (int y = 0; y < side; ++y)
        for (int k = 0; k < rows[y].second; ++k) {
            const std::uint16_t value = samples[y * side + rows[y].first + k];
            const int delta =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(value - running));
            if (codes.empty()) {
                codes.push_back(0);
            } else if (k > 0 && delta >= -64 && delta <= 63) {
                codes.push_back(static_cast<std::uint8_t>(delta & 0x7F));
            } else if (k > 0 && delta >= -8192 && delta <= 8191) {
                codes.push_back(static_cast<std::uint8_t>(0x80 | ((delta >> 8) & 0x3F)));
                codes.push_back(static_cast<std::uint8_t>(delta & 0xFF));
            } else {
                codes.push_back(0xC0);
                put16(codes, value);
            }
            running = value;
        }
    return codes;
}

Bytes genesisFile(std::uint32_t compression, const Rows& rows, const Bytes& pixelData) {
    Bytes bytes(headerBytes, 0);
    std::memcpy(bytes.data(), "IMGF", 4);
    put32(bytes, 4, headerBytes);
    put32(bytes, 8, side);
    put32(bytes, 12, side);
    put32(bytes, 16, 16);
    put32(bytes, 20, compression);
    put32(bytes, 64, compression == 4 ? rowTable : 0);
    for (int y = 0; y < side; ++y) {
        put32(bytes, rowTable + 4 * y,
              static_cast<std::uint32_t>(rows[y].first << 16 | rows[y].second));
    }
    bytes.insert(bytes.end(), pixelData.begin(), pixelData.end());
    return bytes;
}

// The three files of the same slice, written once into a folder of their own.
struct Files {
    Files() {
        const auto samples = phantom();
        Bytes stored;
        for (const std::uint16_t sample : samples) put16(stored, sample);
        plain = folder.write("plain.MR", genesisFile(1, fullRows(), stored));
        compressed =
            folder.write("compressed.MR", genesisFile(3, fullRows(), encode(samples, fullRows())));
        const Rows disc = discRows(samples);
        compressedPacked =
            folder.write("compressed_packed.MR", genesisFile(4, disc, encode(samples, disc)));
    }

    TemporaryFolder folder;
    std::string plain, compressed, compressedPacked;
};

const Files& files() {
    static const Files written;
    return written;
}

void decodeCompressedSlice(benchmark::State& state) {
    const MappedFile file(files().compressed);
    std::vector<std::int16_t> pixels(side * side);
    for (auto _ : state) {
        decodeGenesis(file.bytes(), pixels, headerBytes, 0, side, side);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["codeBytes"] = static_cast<double>(file.bytes().size() - headerBytes);
}

// Header read, then the slice loaded, windowed and drawn as the viewer does on opening.
void loadSlice(benchmark::State& state, std::string Files::*which) {
    const std::string& path = files().*which;
    ViewerState viewer;
    RecordingScreen screen;
    bool headerOK = false;
    readGenesisHeader(viewer.DICOMdata, headerOK, viewer.imageOK, path);
    if (!headerOK) {
        state.SkipWithError("the header was not read");
        return;
    }
    viewer.fileName = path;
    viewer.intScaling = true;
    viewer.intSlope = 1;
    buildColourTables(viewer);
    for (auto _ : state) LoadPixels(viewer, screen, true, 1, -1, 0);
    if (screen.picture.width != side) state.SkipWithError("nothing was drawn");
}

} // namespace

BENCHMARK(decodeCompressedSlice)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadSlice, plain, &Files::plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadSlice, compressed, &Files::compressed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(loadSlice, compressedPacked, &Files::compressedPacked)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

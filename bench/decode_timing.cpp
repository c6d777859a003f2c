// Times our decoders on whole multi-frame files, for bench/peers.sh: prints one line per file,
// "ours <work> <seconds per frame>". With --write-series OUT it writes the uncompressed
// 200-frame 512 x 512 16-bit series the peers compress.
#include "CodecDecode.h"
#include "DicomBuilder.h"
#include "DicomReader.h"
#include "LosslessJpeg.h"
#include "MappedFile.h"
#include "Rle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

constexpr std::uint16_t side = 512;
constexpr int frames = 200;

void writeSeries(const std::string& path) {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    builder.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7433.1");
    builder.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x0010, "PN", "Bench^Series");
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "MONOCHROME2");
    builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12).uint16(0x0028, 0x0102, 11);
    builder.uint16(0x0028, 0x0103, 0);
    std::vector<std::uint16_t> samples(std::size_t{side} * side * frames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = static_cast<double>(i % side), y = static_cast<double>((i / side) % side);
        const double f = static_cast<double>(i / (std::size_t{side} * side));
        noise = noise * 1664525u + 1013904223u;
        const double body = 1000 + 800 * std::sin(x / 40 + f / 30) * std::cos(y / 50 - f / 40);
        samples[i] = static_cast<std::uint16_t>(std::clamp(body + (noise >> 27), 0.0, 4095.0));
    }
    const auto bytes = pixels16(builder, samples).bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Seconds per frame to decode every frame of the file, the best of three runs.
double secondsPerFrame(const std::string& path, std::string& work) {
    std::string name = path;
    DICOMdata data;
    bool imageOK = false, headerOK = false;
    frameTable.clear();
    readDICOMheader(name, imageOK, headerOK, data);
    const MappedFile file(path);
    const std::size_t count = frameTable.frameOffsetCount();
    work = data.rleCompressed ? "rle" : data.jpegLossless ? "lossless-jpeg" : "jpeg2000-lossless";
    std::vector<std::int16_t> samples(static_cast<std::size_t>(data.xDim) * data.yDim);
    CodecImage image;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t frame = 0; frame < count; ++frame) {
            const std::int64_t offset = frameTable.frameOffsets[frame];
            const std::int64_t size = frameTable.frameSizes[frame];
            if (data.rleCompressed)
                decodeRle16(file.bytes(), samples, static_cast<std::int64_t>(samples.size()), size,
                            offset);
            else if (data.jpegLossless)
                decodeLosslessJpeg(file.bytes(), offset, size, samples, {});
            else
                decodeWithCodec(
                    file.bytes(),
                    {reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2},
                    static_cast<std::int64_t>(samples.size() * 2), image, offset);
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        best = std::min(best, taken.count() / static_cast<double>(std::max<std::size_t>(count, 1)));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-series") {
        writeSeries(argv[2]);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string work;
        const double seconds = secondsPerFrame(argv[i], work);
        std::cout << "ours " << std::filesystem::path(argv[i]).stem().string() << ' ' << seconds
                  << '\n';
    }
}

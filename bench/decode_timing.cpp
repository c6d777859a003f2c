// Times our decoders on whole multi-frame files, for bench/peers.sh: prints one line per file,
// "ours <work> <seconds per frame>". With --write-series OUT it writes the uncompressed
// 200-frame 512 x 512 16-bit series the peers compress; with --write-series-folder DIR COUNT,
// the series as COUNT files of one slice each.
#include "BenchSeries.h"
#include "CodecDecode.h"
#include "DicomReader.h"
#include "FrameBytes.h"
#include "LosslessJpeg.h"
#include "MappedFile.h"
#include "Rle.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

namespace {

// Seconds per frame to decode every frame of the file, the best of three runs.
double secondsPerFrame(const std::string& path) {
    std::string name = path;
    DICOMdata data;
    bool imageOK = false, headerOK = false;
    frameTable.clear();
    readDICOMheader(name, imageOK, headerOK, data);
    const MappedFile file(path);
    const std::size_t count = frameTable.frameOffsetCount();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(data.xDim) * data.yDim);
    CodecImage image;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t frame = 0; frame < count; ++frame) {
            const FrameBytes bytes(
                file.bytes(), {frameTable.frameOffsets[frame], frameTable.frameSizes[frame]},
                frameTable.frameFragments.empty() ? std::vector<ByteRange>{}
                                                  : frameTable.frameFragments[frame]);
            const auto [offset, size] = bytes.frame();
            if (data.rleCompressed)
                decodeRle16(bytes.file(), samples, static_cast<std::int64_t>(samples.size()), size,
                            offset);
            else if (data.jpegLossless)
                decodeLosslessJpeg(bytes.file(), offset, size, samples, {});
            else
                decodeWithCodec(
                    bytes.file(),
                    {reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2},
                    static_cast<std::int64_t>(samples.size() * 2), image, offset,
                    static_cast<std::int64_t>(samples.size()));
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        best = std::min(best, taken.count() / static_cast<double>(std::max<std::size_t>(count, 1)));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-series") {
        writeBenchSeries(argv[2]);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--write-series-folder") {
        std::filesystem::create_directories(argv[2]);
        writeBenchSeriesFolder(argv[2], std::stoi(argv[3]));
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const double seconds = secondsPerFrame(argv[i]);
        std::cout << "ours " << std::filesystem::path(argv[i]).stem().string() << ' ' << seconds
                  << '\n';
    }
}

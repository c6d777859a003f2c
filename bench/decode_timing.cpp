// Times our decoders on whole multi-frame files, for bench/peers.sh: prints one line per file,
// "ours <work> <seconds per frame>" (with --in-process first, also "ours <work>-in-process ...":
// the outside libraries without their decoder process). With --write-series OUT it writes the
// uncompressed 200-frame 512 x 512 16-bit series the peers compress; with --write-series-folder DIR
// COUNT, the series as COUNT files of one slice each.
#include "BenchSeries.h"
#include "CodecDecode.h"
#include "CodecLibraries.h"
#include "DicomReader.h"
#include "FrameBytes.h"
#include "LosslessJpeg.h"
#include "MappedFile.h"
#include "Rle.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

// Where the outside libraries decode: in the decoder process, as the programs have them, or in
// this process, to tell what the sandbox costs.
enum class Where { decoderProcess, inProcess };

// A frame of an outside library's codec into samples, as decodeWithCodec does it.
bool decodeInProcess(std::span<const std::uint8_t> stream, std::span<std::int16_t> samples,
                     CodecImage& image) {
    const auto threads =
        static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (!decodeCodeStreamInProcess(
            stream, {JpegColour::dicomRgb, std::int64_t(samples.size()), 0, threads}, image))
        return false;
    std::memcpy(samples.data(), image.data.data(), std::min(image.data.size(), samples.size() * 2));
    return true;
}

// Seconds per frame to decode every frame of the file, the best of three runs.
double secondsPerFrame(const std::string& path, Where where) {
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
            else if (where == Where::inProcess)
                decodeInProcess(frameIn(bytes.file(), bytes.frame()), samples, image);
            else
                decodeWithCodec(
                    frameIn(bytes.file(), bytes.frame()),
                    {reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2},
                    static_cast<std::int64_t>(samples.size() * 2), image, 0,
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
    // With --in-process, the outside libraries' frames decode in this process too, as
    // "ours WORK-in-process".
    const bool inProcessToo = argc > 1 && std::string(argv[1]) == "--in-process";
    for (int i = inProcessToo ? 2 : 1; i < argc; ++i) {
        const std::string work = std::filesystem::path(argv[i]).stem().string();
        std::cout << "ours " << work << ' ' << secondsPerFrame(argv[i], Where::decoderProcess)
                  << '\n';
        if (inProcessToo)
            std::cout << "ours " << work << "-in-process "
                      << secondsPerFrame(argv[i], Where::inProcess) << '\n';
    }
}

/*
 * Writes a synthetic 12-bit monochrome CT series with DicomBuilder, either as one multi-frame file
 * or as a folder of single-slice files. It also makes compressed copies by running command-line
 * encoders. seriesHeader, addPixelModule and seriesSamples build every file, and the public
 * getters cache their results in function-static temporary folders and maps, so each file is
 * written at most once per process. A failed encode is cached as an empty path.
 */
#include "BenchSeries.h"

#include "DicomBuilder.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace {

// Narrowed to 16 bits because rows and columns are written as uint16 values.
constexpr auto side = static_cast<std::uint16_t>(benchSeriesSide);

// The description every frame or file of the series shares.
DicomBuilder seriesHeader() {
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    builder.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7433.1");
    builder.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x0010, "PN", "Bench^Series");
    return builder;
}

void addPixelModule(DicomBuilder& builder, int frames) {
    // Samples per pixel 1, rows and columns of side, 16 bits allocated, 12 stored, high bit 11,
    // and unsigned pixel representation.
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "MONOCHROME2");
    // The frame count element is written only for a multi-frame file.
    if (frames > 1) builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12).uint16(0x0028, 0x0102, 11);
    builder.uint16(0x0028, 0x0103, 0);
}

// Frames first to last, one after another.
std::vector<std::uint16_t> seriesSamples(int firstFrame, int frames) {
    // Index i maps to x = i % side, y = (i / side) % side, and frame i / (side·side) + firstFrame.
    std::vector<std::uint16_t> samples(std::size_t{side} * side * static_cast<std::size_t>(frames));
    // Seeding from firstFrame makes each file's noise repeatable and different from its
    // neighbours'.
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(firstFrame);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = static_cast<double>(i % side), y = static_cast<double>((i / side) % side);
        const double frame = static_cast<double>(i / (std::size_t{side} * side) + firstFrame);
        noise = noise * 1664525u + 1013904223u;
        const double body =
            1000 + 800 * std::sin(x / 40 + frame / 30) * std::cos(y / 50 - frame / 40);
        // The body spans 200 to 1800 and the noise (noise >> 27) adds 0 to 31, so the clamp to the
        // 12-bit range 0–4095 never actually cuts.
        samples[i] = static_cast<std::uint16_t>(std::clamp(body + (noise >> 27), 0.0, 4095.0));
    }
    return samples;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

void writeBenchSeries(const std::string& path) {
    DicomBuilder builder = seriesHeader();
    addPixelModule(builder, benchSeriesFrames);
    writeBytes(path, pixels16(builder, seriesSamples(0, benchSeriesFrames)).bytes());
}

std::vector<std::string> writeBenchSeriesFolder(const std::string& folder, int files) {
    std::vector<std::string> paths;
    // The LCG gives names that look random but repeat from run to run; the returned paths are in
    // writing order, not name order.
    std::uint32_t name = 2718281u;
    for (int k = 0; k < files; ++k) {
        DicomBuilder builder = seriesHeader();
        builder.text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7433.2");
        // Instance numbers count down while the position steps by -1.25: with 200 files, k = 0
        // gets instance 200 at z 0 and k = 1 gets instance 199 at z -1.25.
        builder.text(0x0020, 0x0013, "IS", std::to_string(files - k));
        builder.text(0x0020, 0x0032, "DS", "-250\\-250\\" + std::to_string(-1.25 * k));
        builder.text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        addPixelModule(builder, 1);
        name = name * 1664525u + 1013904223u;
        paths.push_back(folder + "/" + std::to_string(name) + ".dcm");
        writeBytes(paths.back(),
                   pixels16(builder, seriesSamples(k % benchSeriesFrames, 1)).bytes());
    }
    return paths;
}

const char* benchCodecName(BenchCodec codec) {
    switch (codec) {
    case BenchCodec::rle:
        return "rle";
    case BenchCodec::losslessJpeg:
        return "lossless-jpeg";
    case BenchCodec::jpeg2000Lossless:
        return "jpeg2000-lossless";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

namespace {

std::string encoderOf(BenchCodec codec) {
    return codec == BenchCodec::rle            ? "dcmcrle"
           : codec == BenchCodec::losslessJpeg ? "dcmcjpeg +e1"
                                               : "gdcmconv --j2k";
}

bool encode(BenchCodec codec, const std::string& in, const std::string& out) {
    // Paths are quoted in single quotes and all output is discarded; only an exit status of 0
    // counts as success.
    const std::string command = encoderOf(codec) + " '" + in + "' '" + out + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

const std::string& compressedBenchSeries(BenchCodec codec) {
    static TemporaryFolder folder;
    static std::map<BenchCodec, std::string> files;
    // Failures are cached too, so a missing encoder is tried once per codec.
    if (const auto found = files.find(codec); found != files.end()) return found->second;
    const std::string out =
        (folder.path() / (std::string(benchCodecName(codec)) + ".dcm")).string();
    // The source is the multi-frame file from benchSeriesFile.
    return files[codec] = encode(codec, benchSeriesFile(), out) ? out : std::string();
}

const std::string& benchSeriesFolderFile(std::optional<BenchCodec> codec) {
    static std::map<int, std::unique_ptr<TemporaryFolder>> folders;
    static std::map<int, std::string> firsts;
    // Key -1 stands for the uncompressed folder.
    const int key = codec ? static_cast<int>(*codec) : -1;
    if (const auto found = firsts.find(key); found != firsts.end()) return found->second;
    // The folder is kept in the static map so its files outlive this call.
    auto& folder = folders[key] = std::make_unique<TemporaryFolder>();
    const std::vector<std::string> plain =
        writeBenchSeriesFolder(folder->path().string(), benchSeriesFrames);
    // Each file is encoded to a .tmp file that is then renamed over the original. The first
    // failure caches an empty path and leaves the rest of the folder unencoded.
    if (codec)
        for (const std::string& file : plain)
            if (!encode(*codec, file, file + ".tmp") ||
                std::rename((file + ".tmp").c_str(), file.c_str()) != 0)
                return firsts[key] = std::string();
    // The front is the k = 0 file, which holds the highest instance number.
    return firsts[key] = plain.front();
}

const std::string& benchSeriesFile() {
    static TemporaryFolder folder;
    // The lambda runs only on the first call, so the file is written once.
    static const std::string path = [] {
        const std::string file = (folder.path() / "series.dcm").string();
        writeBenchSeries(file);
        return file;
    }();
    return path;
}

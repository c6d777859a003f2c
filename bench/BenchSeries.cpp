#include "BenchSeries.h"

#include "DicomBuilder.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

void writeBenchSeries(const std::string& path) {
    constexpr auto side = static_cast<std::uint16_t>(benchSeriesSide);
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    builder.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7433.1");
    builder.text(0x0008, 0x0060, "CS", "CT").text(0x0010, 0x0010, "PN", "Bench^Series");
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "MONOCHROME2");
    builder.text(0x0028, 0x0008, "IS", std::to_string(benchSeriesFrames));
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12).uint16(0x0028, 0x0102, 11);
    builder.uint16(0x0028, 0x0103, 0);
    std::vector<std::uint16_t> samples(std::size_t{side} * side * benchSeriesFrames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = static_cast<double>(i % side), y = static_cast<double>((i / side) % side);
        const double frame = static_cast<double>(i / (std::size_t{side} * side));
        noise = noise * 1664525u + 1013904223u;
        const double body =
            1000 + 800 * std::sin(x / 40 + frame / 30) * std::cos(y / 50 - frame / 40);
        samples[i] = static_cast<std::uint16_t>(std::clamp(body + (noise >> 27), 0.0, 4095.0));
    }
    const auto bytes = pixels16(builder, samples).bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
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
    return "";
}

const std::string& compressedBenchSeries(BenchCodec codec) {
    static TemporaryFolder folder;
    static std::map<BenchCodec, std::string> files;
    if (const auto found = files.find(codec); found != files.end()) return found->second;
    const std::string out =
        (folder.path() / (std::string(benchCodecName(codec)) + ".dcm")).string();
    const char* encoder = codec == BenchCodec::rle            ? "dcmcrle"
                          : codec == BenchCodec::losslessJpeg ? "dcmcjpeg +e1"
                                                              : "gdcmconv --j2k";
    const std::string command =
        std::string(encoder) + " '" + benchSeriesFile() + "' '" + out + "' >/dev/null 2>&1";
    return files[codec] = std::system(command.c_str()) == 0 ? out : std::string();
}

const std::string& benchSeriesFile() {
    static TemporaryFolder folder;
    static const std::string path = [] {
        const std::string file = (folder.path() / "series.dcm").string();
        writeBenchSeries(file);
        return file;
    }();
    return path;
}

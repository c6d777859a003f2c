#pragma once
// The benchmarks' series: 200 frames of 512 × 512 12-bit samples stored in 16 bits, a smooth
// body that moves from frame to frame with noise on it, written with the project's builder.
#include <optional>
#include <string>
#include <vector>

constexpr int benchSeriesFrames = 200;
constexpr int benchSeriesSide = 512;

void writeBenchSeries(const std::string& path);
// The series as files of one slice each, as scanners write it: files slices at 1.25 mm steps,
// named at random, the same pixels frame by frame. Returns their paths in order.
std::vector<std::string> writeBenchSeriesFolder(const std::string& folder, int files);
// The series in a temporary file, written on first use.
const std::string& benchSeriesFile();

// The series compressed by a peer's encoder (DCMTK's dcmcrle and dcmcjpeg, GDCM's gdcmconv) on
// first use; empty when the encoder is not installed.
enum class BenchCodec { rle, losslessJpeg, jpeg2000Lossless };
const std::string& compressedBenchSeries(BenchCodec codec);
const char* benchCodecName(BenchCodec codec);
// The first file of the series written one slice a file in a temporary folder on first use,
// each file compressed when a codec is given; empty when its encoder is not installed.
const std::string& benchSeriesFolderFile(std::optional<BenchCodec> codec);

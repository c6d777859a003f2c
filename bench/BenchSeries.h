#pragma once
// The benchmarks' series: 200 frames of 512 × 512 12-bit samples stored in 16 bits, a smooth
// body that moves from frame to frame with noise on it, written with the project's builder.
#include <string>

constexpr int benchSeriesFrames = 200;
constexpr int benchSeriesSide = 512;

void writeBenchSeries(const std::string& path);
// The series in a temporary file, written on first use.
const std::string& benchSeriesFile();

// The series compressed by a peer's encoder (DCMTK's dcmcrle and dcmcjpeg, GDCM's gdcmconv) on
// first use; empty when the encoder is not installed.
enum class BenchCodec { rle, losslessJpeg, jpeg2000Lossless };
const std::string& compressedBenchSeries(BenchCodec codec);
const char* benchCodecName(BenchCodec codec);

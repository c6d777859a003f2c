// Header reading speed on the largest multi-frame file of the real-file corpus.
#include "Corpus.h"
#include "DicomReader.h"
#include "Messages.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>

namespace {

// The largest corpus file whose header describes more than one frame.
std::optional<std::string> largestMultiFrameFile() {
    // Silences the reader's messages while every corpus file is tried.
    ScopedMessageRecorder quiet;
    std::optional<std::string> largest;
    std::uintmax_t largestSize = 0;
    for (const auto& path : corpusFiles("dicom")) {
        std::string name = path.string();
        DICOMdata data;
        bool imageOK = false;
        bool headerOK = false;
        readDICOMheader(name, imageOK, headerOK, data);
        // The reader fills the global frameTable, so it is cleared after each file to give the
        // next read an empty table.
        frameTable.clear();
        const auto size = std::filesystem::file_size(path);
        // Only a readable header with more than one slice qualifies. The strict comparison keeps
        // the first of several files of equal size.
        if (headerOK && data.zDim > 1 && size > largestSize) {
            largest = path.string();
            largestSize = size;
        }
    }
    return largest;
}

void readHeader(benchmark::State& state, const std::string& file) {
    ScopedMessageRecorder quiet;
    DICOMdata data;
    // One DICOMdata is reused across iterations, so each pass reads into what the last one left.
    for (auto _ : state) {
        std::string name = file;
        bool imageOK = false;
        bool headerOK = false;
        readDICOMheader(name, imageOK, headerOK, data);
        frameTable.clear();
        // Keeps the read from being optimised away.
        benchmark::DoNotOptimize(data.imageStart);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The benchmark is registered only when a qualifying file is found; otherwise a note goes to
    // stderr and nothing is run.
    if (const auto file = largestMultiFrameFile())
        benchmark::RegisterBenchmark(
            ("readDICOMheader/" + std::filesystem::path(*file).filename().string()).c_str(),
            readHeader, *file);
    else
        std::cerr << "real-file corpus not found (set DIB_CORPUS): no header benchmark\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

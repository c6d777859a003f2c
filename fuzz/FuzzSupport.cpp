/*
 * Gives the fuzz targets their scratch files and their viewer. The scratch folder is made once per
 * process on first use; each writer puts bytes there, replacing any earlier file, and returns the
 * path the viewer opens. FuzzViewer and DecoderFuzzSetup set the fuzzing memory budget when built,
 * and openAndStep drives an open the way a window command does.
 */
#include "FuzzSupport.h"

#include "IoError.h"
#include "MemoryBudget.h"
#include "PixelLoader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const std::filesystem::path shared = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shared) ? shared : std::filesystem::temp_directory_path();
        // The process id in the name keeps fuzzing processes that run side by side out of each
        // other's files.
        const std::filesystem::path path = base / ("dib-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

std::string writeScratchFile(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::optional<std::string> writeHeaderAndData(const std::string& headerName,
                                              const std::string& dataName,
                                              std::span<const std::uint8_t> input) {
    if (input.size() < 4) return std::nullopt;
    // The length is little-endian and clamped to the bytes after it: a 10-byte input claiming 1000
    // gets a 6-byte header and an empty data file.
    const std::size_t length = std::min<std::size_t>(
        input[0] | input[1] << 8 | input[2] << 16 | std::size_t{input[3]} << 24, input.size() - 4);
    // The data file is written first, so the header's path is the one returned.
    writeScratchFile(dataName, input.subspan(4 + length));
    return writeScratchFile(headerName, input.subspan(4, length));
}

std::optional<std::string> writeAnalyzePair(std::span<const std::uint8_t> input) {
    constexpr std::size_t analyzeHeaderSize = 348;
    if (input.size() < analyzeHeaderSize) return std::nullopt;
    writeScratchFile("pair.hdr", input.first(analyzeHeaderSize));
    return writeScratchFile("pair.img", input.subspan(analyzeHeaderSize));
}

FuzzViewer::FuzzViewer()
    : viewer_(window_, [](const std::string&) { return std::optional<Picture>(); }) {
    setMemoryBudget(fuzzMemoryBudget);
}

DecoderFuzzSetup::DecoderFuzzSetup() {
    setMemoryBudget(fuzzMemoryBudget);
}

void FuzzViewer::openAndStep(const std::string& path) {
    try {
        viewer_.openImage(path);
        viewer_.lastFrame();
        // The last slice of the last volume the file holds, where it holds several.
        ViewerState& state = viewer_.state();
        // Only multi-volume files take this second load, which passes the window read from the
        // file.
        if (state.imageOK && state.DICOMdata.volumeCount > 1)
            LoadPixels(state, window_, false, storedSliceCount(state.DICOMdata), state.DCMwinWidth,
                       state.DCMwinCenter);
    } catch (const IoError&) {
        // a read error ends the command, as the window's guard does
    }
}

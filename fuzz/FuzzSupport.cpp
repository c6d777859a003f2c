#include "FuzzSupport.h"

#include "IoError.h"
#include "MemoryBudget.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const std::filesystem::path shared = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shared) ? shared : std::filesystem::temp_directory_path();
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
    } catch (const IoError&) {
        // a read error ends the command, as the window's guard does
    }
}

/*
 * Finds and loads di_export_qt.so at most once, from beside the running program or from
 * DIB_QT_PART_FOLDER one level above it, and hands out its function table only when that table's
 * version equals exportQtPartVersion.
 */
#include "QtPartLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <vector>

namespace {

constexpr const char* libraryName = "di_export_qt.so";

std::vector<std::filesystem::path> candidates() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the target of /proc/self/exe there is no folder to search, and part() reports the
    // library as not found.
    if (error) return {};
    const std::filesystem::path folder = program.parent_path();
    return {folder / libraryName, folder / ".." / DIB_QT_PART_FOLDER / libraryName};
}

} // namespace

QtPartLoader::~QtPartLoader() {
    // The library stays loaded: Qt does not support being unloaded.
    if (part_) part_->release();
}

const ExportQtPart* QtPartLoader::part() {
    // The first call decides for the whole run; a failure is reported once and later calls return
    // null silently.
    if (tried_) return part_;
    tried_ = true;
    std::string reasons;
    for (const std::filesystem::path& path : candidates()) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            reasons += std::string("; ") + dlerror();
            continue;
        }
        const auto entry =
            reinterpret_cast<const ExportQtPart* (*)()>(dlsym(library, exportQtPartEntry));
        const ExportQtPart* candidate = entry ? entry() : nullptr;
        // A missing entry point is treated like a version mismatch: the library is closed and the
        // next candidate tried.
        if (candidate && candidate->version == exportQtPartVersion) {
            part_ = candidate;
            return part_;
        }
        reasons += "; " + path.string() + " is of another version";
        dlclose(library);
    }
    // Absent files add no reason, so the message lists only libraries that failed to load or did
    // not match.
    std::cerr << "error: the overlay and BMP pictures need " << libraryName
              << ", which was not found beside di_export or in ../" << DIB_QT_PART_FOLDER << reasons
              << '\n';
    return nullptr;
}

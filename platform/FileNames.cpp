#include "FileNames.h"

#include "AsciiText.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string fileExtension(const std::string& path) {
    return fs::path(path).extension().string();
}

std::string fileFolder(const std::string& path) {
    // A bare name is a file of the current folder.
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() && !path.empty() ? "." : folder;
}

std::string bareFileName(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string replaceExtension(const std::string& path, const std::string& newExtension) {
    return fs::path(path).replace_extension(newExtension).string();
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string findFileIgnoringCase(const std::string& path) {
    if (fileExists(path)) return path;
    const fs::path wanted(path);
    const std::string wantedName = wanted.filename().string();
    const std::string folder = wanted.parent_path().string();
    for (const std::string& name : fileNamesInFolder(folder.empty() ? "." : folder))
        if (equalIgnoringCase(name, wantedName)) return joinPath(folder, name);
    return path;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::int64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

std::vector<std::string> fileNamesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (!entry->is_directory(error)) names.push_back(entry->path().filename().string());
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

std::string currentFolder() {
    std::error_code error;
    return fs::current_path(error).string();
}

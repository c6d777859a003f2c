#pragma once
// File-name services: pieces of a path and plain facts about a file. None of them throws.
#include <cstdint>
#include <string>
#include <vector>

// The extension with its dot (".dcm"), or empty.
std::string fileExtension(const std::string& path);
// The folder part without a trailing separator: "." for a bare name, empty for an empty path.
std::string fileFolder(const std::string& path);
// The name without its folder.
std::string bareFileName(const std::string& path);
// The path with its extension replaced by newExtension (given with its dot), or added.
std::string replaceExtension(const std::string& path, const std::string& newExtension);
// True for an existing regular file (or a link to one).
bool fileExists(const std::string& path);
// The path itself when such a file exists, otherwise the file of its folder whose name equals
// its name apart from letter case (headers name their data files in another case than the one
// on disk), otherwise the path unchanged.
std::string findFileIgnoringCase(const std::string& path);
// Anything by that name: a file, a folder, a pipe or a device.
bool pathExists(const std::string& path);
// The size in bytes, or -1 when the file does not exist.
std::int64_t fileSize(const std::string& path);
// The names (without folder) of the folder's entries that are not folders themselves, in the
// order the system lists them; empty when the folder cannot be read.
std::vector<std::string> fileNamesInFolder(const std::string& folder);
// folder and name joined with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);
// The process's current folder.
std::string currentFolder();

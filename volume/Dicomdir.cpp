/*
 * Reads a DICOMDIR into a list of series with their files. readRecords finds the directory record
 * sequence and keeps each record's links and chosen texts. treeOrder then orders the records by
 * their offset links, and parseDicomdir walks that order, tracking the active patient, study and
 * series. Each file record's Referenced File ID is resolved below the directory's folder, matching
 * case where needed and refusing paths that lead out of the folder. Unresolved files are counted,
 * and broken trees or sequences mark the directory damaged. indexDicomdir reads each listed file
 * once and gathers them into a SeriesIndex.
 */
#include "Dicomdir.h"

#include "AsciiText.h"
#include "ByteCursor.h"
#include "DataSetWalker.h"
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

namespace fs = std::filesystem;

// The directory's own elements in group 0004, then the patient, study and series texts the series
// list takes.
constexpr std::uint32_t rootRecordTag = dicomTag(0x0004, 0x1200);
constexpr std::uint32_t recordSequenceTag = dicomTag(0x0004, 0x1220);
constexpr std::uint32_t nextRecordTag = dicomTag(0x0004, 0x1400);
constexpr std::uint32_t inUseTag = dicomTag(0x0004, 0x1410);
constexpr std::uint32_t lowerRecordTag = dicomTag(0x0004, 0x1420);
constexpr std::uint32_t recordTypeTag = dicomTag(0x0004, 0x1430);
constexpr std::uint32_t fileIDTag = dicomTag(0x0004, 0x1500);
constexpr std::uint32_t studyDateTag = dicomTag(0x0008, 0x0020);
constexpr std::uint32_t modalityTag = dicomTag(0x0008, 0x0060);
constexpr std::uint32_t studyDescriptionTag = dicomTag(0x0008, 0x1030);
constexpr std::uint32_t seriesDescriptionTag = dicomTag(0x0008, 0x103E);
constexpr std::uint32_t patientNameTag = dicomTag(0x0010, 0x0010);
constexpr std::uint32_t patientIDTag = dicomTag(0x0010, 0x0020);
constexpr std::uint32_t seriesUIDTag = dicomTag(0x0020, 0x000E);

struct Record {
    // next and lower hold the offsets of the following record at this level and of the first
    // record below; 0 stands for none.
    std::int64_t offset = 0; // of its item tag, from the file's first byte
    std::int64_t next = 0;
    std::int64_t lower = 0;
    // A record without the in-use element counts as active.
    bool inUse = true;
    std::map<std::uint32_t, std::string> texts;
    std::string text(std::uint32_t tag) const {
        const auto found = texts.find(tag);
        return found == texts.end() ? std::string() : found->second;
    }
};

bool isTextOfRecord(std::uint32_t tag) {
    switch (tag) {
    case recordTypeTag:
    case fileIDTag:
    case studyDateTag:
    case modalityTag:
    case studyDescriptionTag:
    case seriesDescriptionTag:
    case patientNameTag:
    case patientIDTag:
    case seriesUIDTag:
        return true;
    default:
        return false;
    }
}

// root is the offset of the first record of the top level (0 when unread); complete turns false
// where the item walk did not finish.
struct RecordSequence {
    std::vector<Record> records;
    std::int64_t root = 0;
    bool found = false;
    bool complete = true;
};

RecordSequence readRecords(DataSetWalker& walker, std::int64_t dataSetStart) {
    RecordSequence result;
    walker.cursor().seek(dataSetStart);
    const auto readRecord = [&](std::int64_t offset, const Element& item) {
        Record record;
        record.offset = offset;
        // Elements are read one level inside the item; only links, the in-use flag and the listed
        // texts are taken.
        const bool whole = walker.walkItem(item, 1, [&](const Element& element) {
            if (element.tag == nextRecordTag || element.tag == lowerRecordTag ||
                element.tag == inUseTag) {
                const auto number = walker.readNumber(element);
                if (!number) return false;
                if (element.tag == inUseTag)
                    record.inUse = *number != 0;
                else if (element.tag == nextRecordTag)
                    record.next = *number;
                else
                    record.lower = *number;
                return true;
            }
            if (!isTextOfRecord(element.tag)) return false;
            const auto text = walker.readText(element);
            if (!text) return false;
            record.texts[element.tag] = *text;
            return true;
        });
        // A record whose item was not walked whole is dropped, so its offset cannot be linked to.
        if (whole) result.records.push_back(std::move(record));
        return whole;
    };
    // Elements after the sequence that do not parse change nothing.
    walker.walk(walker.cursor().size(), false, 0, [&](const Element& element) {
        if (element.tag == rootRecordTag) {
            // An unreadable root offset leaves 0, so the records are then taken in file order.
            if (const auto number = walker.readNumber(element)) result.root = *number;
            return true;
        }
        if (element.tag != recordSequenceTag) return false;
        result.found = true;
        if (!walker.walkItems(element, 0, readRecord)) result.complete = false;
        return true;
    });
    return result;
}

struct PlacedRecord {
    const Record* record;
    std::int64_t depth; // 0 for the root's level; -1 where the tree is not known
};

// The records in the order of the directory's tree: each record, then the records below it,
// then the next one at its level. Nothing when the offsets do not form a tree.
std::optional<std::vector<PlacedRecord>> treeOrder(const RecordSequence& sequence) {
    std::unordered_map<std::int64_t, const Record*> byOffset;
    for (const Record& record : sequence.records) byOffset.emplace(record.offset, &record);
    std::vector<PlacedRecord> order;
    std::set<std::int64_t> visited;
    std::vector<std::pair<std::int64_t, std::int64_t>> pending{{sequence.root, 0}};
    while (!pending.empty()) {
        const auto [offset, depth] = pending.back();
        pending.pop_back();
        const auto found = byOffset.find(offset);
        // A link to an offset that holds no record, or to a record already placed (a cycle or a
        // shared child), abandons the whole tree.
        if (found == byOffset.end() || !visited.insert(offset).second) return std::nullopt;
        const Record& record = *found->second;
        order.push_back({&record, depth});
        if (record.next != 0) pending.emplace_back(record.next, depth);
        if (record.lower != 0) pending.emplace_back(record.lower, depth + 1);
    }
    return order;
}

// Look-ups of one directory's files, the folders found and their listings kept: a disc holds
// thousands of files in a few folders, so a file costs one look-up when its name is exact.
class CaseInsensitivePaths {
  public:
    std::optional<std::string> folder(const std::string& parent, const std::string& name) {
        const auto [known, added] = folders_.try_emplace(joinPath(parent, name));
        // The answer is cached per joined path, a missing folder included: the exact path where it
        // exists, else the case-insensitive match in the parent's listing.
        if (added)
            known->second = pathExists(known->first) ? known->first : listedEntry(parent, name);
        return known->second;
    }

    std::optional<std::string> file(const std::string& parent, const std::string& name) {
        std::string exact = joinPath(parent, name);
        // Files are not cached; the exact name costs one existence check.
        if (fileExists(exact)) return exact;
        auto found = listedEntry(parent, name);
        if (!found || !fileExists(*found)) return std::nullopt;
        return found;
    }

  private:
    std::optional<std::string> listedEntry(const std::string& parent, const std::string& name) {
        auto [listing, added] = listings_.try_emplace(parent);
        // Each parent is listed once; an iteration error ends the listing with what was read so
        // far.
        if (added) {
            std::error_code error;
            for (fs::directory_iterator it(parent, error), end; !error && it != end;
                 it.increment(error)) {
                const std::string entryName = it->path().filename().string();
                // Where names differ only in case, the first one listed is kept.
                listing->second.try_emplace(lowerCase(entryName), entryName);
            }
        }
        const auto found = listing->second.find(lowerCase(name));
        if (found == listing->second.end()) return std::nullopt;
        return joinPath(parent, found->second);
    }

    static std::string lowerCase(std::string text) {
        // Lower-cases byte by byte, so names are matched without regard to ASCII case.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    std::unordered_map<std::string, std::optional<std::string>> folders_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

// Whether the path, its links followed, lies inside the folder (its own links followed).
bool insideFolder(const std::string& path, const fs::path& resolvedFolder) {
    std::error_code error;
    // A path that cannot be resolved, or an empty resolved folder, counts as outside.
    const fs::path resolved = fs::canonical(path, error);
    if (error || resolvedFolder.empty()) return false;
    // The comparison is by path component, so /a/bc does not lie inside /a/b.
    return std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolved.begin(),
                         resolved.end())
               .first == resolvedFolder.end();
}

// A Referenced File ID's components resolved one by one below the folder. Components that could
// lead out of it (empty, "." or "..", or holding a separator) refuse the whole ID, and so does a
// name that a symbolic link (of the file or of a folder on its way) leads out of the folder.
std::optional<std::string> resolveFileID(CaseInsensitivePaths& paths, const std::string& folder,
                                         const fs::path& resolvedFolder,
                                         const std::string& fileID) {
    // An empty folder means the current one.
    std::optional<std::string> path = folder.empty() ? "." : folder;
    std::size_t start = 0;
    // After the last component, start passes the ID's size and the loop ends. Components are split
    // at backslashes, with padding trimmed.
    while (path && start <= fileID.size()) {
        const std::size_t end = std::min(fileID.find('\\', start), fileID.size());
        const std::string component =
            trimPadding(std::string_view(fileID).substr(start, end - start));
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of("/\0", 0, 2) != std::string::npos)
            return std::nullopt;
        // Only the last component must name a file; each earlier one must be a folder. For
        // example, IMAGES\IM1 is looked up as folder IMAGES, then file IM1 inside it.
        path = end == fileID.size() ? paths.file(*path, component) : paths.folder(*path, component);
        start = end + 1;
    }
    if (path && !insideFolder(*path, resolvedFolder)) return std::nullopt;
    return path;
}

} // namespace

bool hasDicomdirHeader(std::span<const std::uint8_t> bytes) {
    return readMetaHeader(bytes).mediaStorageClass == mediaStorageDirectoryUID;
}

bool isDicomdir(const std::string& path) {
    if (!fileExists(path)) return false;
    // A file named DICOMDIR in any case is taken without being read; otherwise the media storage
    // class of the first 4096 bytes decides.
    if (equalIgnoringCase(bareFileName(path), "DICOMDIR")) return true;
    try {
        return hasDicomdirHeader(readFileHead(path, 4096).bytes);
    } catch (const IoError&) {
        return false;
    }
}

std::optional<Dicomdir> parseDicomdir(std::span<const std::uint8_t> bytes,
                                      const std::string& folder) {
    const MetaHeader meta = readMetaHeader(bytes);
    std::optional<DataSetWalker> walker = dataSetWalker(bytes, meta);
    if (!walker) return std::nullopt; // deflated
    const RecordSequence sequence = readRecords(*walker, meta.dataSetStart);
    // A data set without a directory record sequence is not a directory.
    if (!sequence.found) return std::nullopt;

    Dicomdir directory;
    directory.folder = folder;
    directory.damaged = !sequence.complete;
    std::vector<PlacedRecord> order;
    // Without a root offset, records follow file order at depth -1, which is not damage; a root
    // whose links do not form a tree is.
    if (auto tree = sequence.root != 0 ? treeOrder(sequence) : std::nullopt) {
        order = std::move(*tree);
    } else {
        directory.damaged = directory.damaged || sequence.root != 0;
        for (const Record& record : sequence.records) order.push_back({&record, -1});
    }

    // What the records above the current one said; an inactive record hides those below it.
    const Record* patient = nullptr;
    const Record* study = nullptr;
    constexpr std::size_t noSeries = SIZE_MAX;
    std::size_t series = noSeries;
    CaseInsensitivePaths paths;
    std::error_code error;
    const fs::path resolvedFolder = fs::canonical(folder.empty() ? "." : folder, error);
    for (const auto [record, depth] : order) {
        const std::string type = record->text(recordTypeTag);
        // An inactive record leaves its level null, which hides every record below it.
        const Record* active = record->inUse ? record : nullptr;
        const std::int64_t level = type == "PATIENT"  ? 0
                                   : type == "STUDY"  ? 1
                                   : type == "SERIES" ? 2
                                                      : 3;
        // Depths past 3 count as the image level. Records at depth -1 skip this check, so only the
        // order of their types places them.
        if (depth >= 0 && std::min<std::int64_t>(depth, 3) != level) {
            // Another kind of record where the tree holds patients, studies or series (a
            // hanging protocol, a private record): nothing below it belongs to those above.
            if (depth <= 0) patient = nullptr;
            if (depth <= 1) study = nullptr;
            series = noSeries;
            continue;
        }
        if (type == "PATIENT") {
            patient = active;
            study = nullptr;
            series = noSeries;
        } else if (type == "STUDY") {
            // A study counts only below an active patient.
            study = patient ? active : nullptr;
            series = noSeries;
        } else if (type == "SERIES") {
            series = noSeries;
            // A series without an active study, or itself inactive, leaves series unset, so the
            // files below it are skipped.
            if (!study || !active) continue;
            DicomdirSeries entry;
            entry.uid = record->text(seriesUIDTag);
            entry.modality = record->text(modalityTag);
            entry.description = record->text(seriesDescriptionTag);
            entry.patientName = patient->text(patientNameTag);
            entry.patientID = patient->text(patientIDTag);
            entry.studyDescription = study->text(studyDescriptionTag);
            entry.studyDate = study->text(studyDateTag);
            directory.series.push_back(std::move(entry));
            series = directory.series.size() - 1;
        } else if (series != noSeries && active && record->texts.contains(fileIDTag)) {
            if (auto path = resolveFileID(paths, folder, resolvedFolder, record->text(fileIDTag)))
                directory.series[series].files.push_back(std::move(*path));
            else
                ++directory.filesMissing;
        }
    }
    // Series without files are dropped only after the loop, since file records refer to series by
    // their index.
    std::erase_if(directory.series,
                  [](const DicomdirSeries& entry) { return entry.files.empty(); });
    return directory;
}

std::optional<Dicomdir> readDicomdir(const std::string& path) {
    try {
        // Read failures give no directory; a file that reads but does not parse gives none either.
        const MappedFile file(path);
        return parseDicomdir(file.bytes(), fileFolder(path));
    } catch (const IoError&) {
        return std::nullopt;
    }
}

SeriesIndex indexDicomdir(const Dicomdir& directory) {
    std::vector<std::shared_ptr<const IndexedFile>> files;
    std::set<std::string> seen;
    // Files the directory names but could not resolve count as passed over, with those that do not
    // read.
    std::int64_t passedOver = directory.filesMissing;
    for (const DicomdirSeries& series : directory.series) {
        for (const std::string& path : series.files) {
            // A path listed by several series is read once.
            if (!seen.insert(path).second) continue;
            if (auto file = readIndexedFile(path))
                files.push_back(std::make_shared<const IndexedFile>(std::move(*file)));
            else
                ++passedOver;
        }
    }
    SeriesIndex index = gatherSeries(directory.folder, std::move(files));
    index.filesPassedOver = passedOver;
    return index;
}

#include "SeriesIndex.h"

#include "DICOMdataFields.h"
#include "DicomReader.h"
#include "FormatRouter.h"
#include "MappedFile.h"
#include "MemoryBudget.h"
#include "Messages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Orientations closer than this are one stack; a stacking direction further than this from the
// normal is a gantry tilt.
constexpr double angleTolerance = 1.0; // degrees
// Positions along the normal closer than this are the same position.
constexpr double samePosition = 0.01; // mm
const double sameDirection = std::cos(angleTolerance * std::numbers::pi / 180.0);
// Of one series: files of yet another orientation are passed over, so that a folder of
// thousands of differently angled files costs no more than this many comparisons a file.
constexpr std::size_t mostStacks = 1024;
// Frames of one multi-frame file listed as slices: every one costs an entry.
constexpr std::int64_t mostFrames = 1 << 16;
constexpr unsigned mostWorkers = 16;
// Enough for the headers of nearly every scanner's files; the router needs routedHeadBytes.
constexpr std::size_t headBytes = std::max<std::size_t>(64 * 1024, routedHeadBytes);

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

double dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The unit vector along v, or nothing for a vector too short (or too long) to have a direction.
std::optional<Vector3> unit(const Vector3& v) {
    const double length = std::hypot(v[0], v[1], v[2]);
    if (!(length > 1e-6) || !std::isfinite(length)) return std::nullopt;
    return Vector3{v[0] / length, v[1] / length, v[2] / length};
}

// The angle between two unit vectors, degrees.
double angleBetween(const Vector3& a, const Vector3& b) {
    return degrees(std::acos(std::clamp(dot(a, b), -1.0, 1.0)));
}

// The row direction and the slice normal of an orientation, when both directions are usable.
struct Frame {
    Vector3 row;
    Vector3 normal;
};
std::optional<Frame> frameOf(const std::optional<std::array<double, 6>>& orientation) {
    if (!orientation) return std::nullopt;
    const auto& o = *orientation;
    const auto row = unit({o[0], o[1], o[2]});
    const auto column = unit({o[3], o[4], o[5]});
    if (!row || !column) return std::nullopt;
    const auto normal = unit(cross(*row, *column));
    if (!normal) return std::nullopt;
    return Frame{*row, *normal};
}

bool isCompressed(const DICOMdata& d) {
    return d.rleCompressed || d.jpegLossy || d.jpegLossless || d.jpeg2000 || d.jpeg2000Lossless;
}

// Number of Frames believed only as far as the file's bytes reach: a frame of native pixels
// takes its full size, an encapsulated frame a fragment of its own.
std::int32_t framesHeld(const IndexedFile& file, std::int64_t fileSize) {
    const DICOMdata& d = file.header;
    if (d.zDim <= 1) return 1;
    std::int64_t held = 1;
    if (isCompressed(d)) {
        held = static_cast<std::int64_t>(file.frames.frameOffsetCount());
    } else {
        const std::int64_t bits = std::int64_t{d.xDim} * d.yDim * std::max(d.samplesPerPixel, 1) *
                                  std::max(d.allocBits, 1);
        const std::int64_t frameBytes = std::max<std::int64_t>((bits + 7) / 8, 1);
        held = (fileSize - d.imageStart) / frameBytes;
    }
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(held, 1, std::min<std::int64_t>(d.zDim, mostFrames)));
}

// The regular files of the folder (links followed), in name order.
std::vector<std::string> filesOfFolder(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code kind;
        if (entry->is_regular_file(kind)) paths.push_back(entry->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Slices in order: along the normal where placed, then by Instance Number, In-Stack Position
// Number, file and frame.
bool placedBefore(const SliceEntry& a, const SliceEntry& b) {
    return std::tie(a.location, a.instanceNumber, a.stackPosition, a.file->path, a.frame) <
           std::tie(b.location, b.instanceNumber, b.stackPosition, b.file->path, b.frame);
}

using Entries = std::vector<SliceEntry>;

// The most slices that share one position; the entries are sorted by location.
std::size_t mostAtOnePosition(const Entries& sorted) {
    std::size_t most = sorted.empty() ? 0 : 1, run = 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        run = sorted[i].location - sorted[i - 1].location < samePosition ? run + 1 : 1;
        most = std::max(most, run);
    }
    return most;
}

// The values that tell the volumes of one geometry apart, in the order they are tried, and where
// a volume keeps them.
constexpr std::array<std::int32_t SliceEntry::*, 3> sliceKeys = {
    &SliceEntry::echoNumber, &SliceEntry::temporalPosition, &SliceEntry::acquisitionNumber};
constexpr std::array<std::int32_t Volume::*, 3> volumeKeys = {
    &Volume::echoNumber, &Volume::temporalPosition, &Volume::acquisitionNumber};

// Slices at repeated positions split into volumes: by the first key that takes several values
// but no more than the repeats (a key that differs on every slice is no volume number), the
// groups split again by the later keys; else, byOrder, the k-th slice at each position goes to
// volume k.
std::vector<Volume> splitRepeats(Entries sorted, std::size_t firstKey, bool byOrder) {
    const auto oneVolume = [&] {
        std::vector<Volume> single(1);
        single[0].slices = std::move(sorted);
        return single;
    };
    const std::size_t repeats = mostAtOnePosition(sorted);
    if (repeats <= 1) return oneVolume();
    for (std::size_t key = firstKey; key < volumeKeys.size(); ++key) {
        std::map<std::int32_t, Entries> groups;
        for (const SliceEntry& slice : sorted) {
            groups[slice.*sliceKeys[key]].push_back(slice);
            if (groups.size() > repeats) break;
        }
        if (groups.size() < 2 || groups.size() > repeats) continue;
        std::vector<Volume> volumes;
        for (auto& [value, group] : groups) {
            std::vector<Volume> parts = splitRepeats(std::move(group), key + 1, byOrder);
            for (Volume& part : parts) {
                part.*volumeKeys[key] = value;
                volumes.push_back(std::move(part));
            }
        }
        return volumes;
    }
    if (!byOrder) return oneVolume();
    std::vector<Volume> volumes(repeats);
    std::size_t run = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        run = i > 0 && sorted[i].location - sorted[i - 1].location < samePosition ? run + 1 : 0;
        volumes[run].slices.push_back(sorted[i]);
    }
    return volumes;
}

// The spacing of a file's slices as its header gives it (an enhanced file in its pixel
// measures), for volumes whose slices do not tell it.
double fileSpacing(const IndexedFile& file) {
    const PixelMeasures& measures =
        file.frameGeometry.empty() ? file.sharedPixelMeasures : file.frameGeometry.front().measures;
    for (const auto& given : {measures.spacingBetweenSlices, measures.sliceThickness})
        if (given && *given > 0.0) return *given;
    return file.header.zMM;
}

std::string rounded(double value, double step) {
    return formatNumber(std::nearbyint(value / step) * step);
}

// Spacing, missing slices and gantry tilt of a volume whose slices are in order; normal is
// given only when every slice is placed along it.
void measureVolume(Volume& volume, const std::optional<Vector3>& normal) {
    const Entries& slices = volume.slices;
    volume.spacing = fileSpacing(*slices.front().file);
    if (!normal || slices.size() < 2) return;
    std::vector<double> steps;
    for (std::size_t i = 1; i < slices.size(); ++i)
        steps.push_back(slices[i].location - slices[i - 1].location);
    std::vector<double> ordered = steps;
    std::nth_element(ordered.begin(),
                     ordered.begin() + static_cast<std::ptrdiff_t>(ordered.size() / 2),
                     ordered.end());
    const double median = ordered[ordered.size() / 2];
    const auto [smallest, largest] = std::minmax_element(steps.begin(), steps.end());
    if (median > 0.0 && std::isfinite(median)) {
        volume.spacing = median;
        if (*largest > 1.5 * median || *smallest < 0.5 * median) {
            volume.unevenSpacing = true;
            volume.messages.push_back("Uneven slice spacing: steps from " +
                                      rounded(*smallest, 0.01) + " to " + rounded(*largest, 0.01) +
                                      " mm where most are " + rounded(median, 0.01) +
                                      " mm; slices may be missing. The slices are shown as "
                                      "acquired.");
        }
    }
    const Vector3& first = *slices.front().position;
    const Vector3& last = *slices.back().position;
    const auto stacking = unit({last[0] - first[0], last[1] - first[1], last[2] - first[2]});
    if (!stacking) return;
    const double tilt = angleBetween(*stacking, *normal);
    if (tilt > angleTolerance) {
        volume.tiltDegrees = tilt;
        volume.messages.push_back("Gantry tilt of " + rounded(tilt, 0.1) +
                                  " degrees: the slices are not stacked along their normal. The "
                                  "slices are shown as acquired.");
    }
}

using PixelSpacing = std::optional<std::array<double, 2>>;

// Pixel spacings closer than this fraction of their size are one; in-plane positions closer than
// this fraction of a pixel are one (what scanners round away, far less than a field of view moves).
constexpr double sameSpacing = 1e-3;
constexpr double samePlaceInPlane = 0.1;

bool oneSpacing(const PixelSpacing& a, const PixelSpacing& b) {
    if (!a || !b) return !a && !b;
    for (std::size_t i = 0; i < 2; ++i)
        if (!(std::abs((*a)[i] - (*b)[i]) <= sameSpacing * std::max((*a)[i], (*b)[i])))
            return false;
    return true;
}

// What a slice's stack must share with it besides the matrix.
struct StackKey {
    std::optional<std::array<double, 6>> orientation;
    PixelSpacing pixelSpacing;
    std::string stackID; // of an enhanced file's frames
};

// Slices of one matrix, orientation and pixel spacing (and, of an enhanced file's frames, one
// stack).
struct Stack {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::optional<std::array<double, 6>> orientation;
    std::optional<Frame> frame;
    PixelSpacing pixelSpacing;
    std::string stackID;
    Entries slices;
};

// Adds the slice to the stack of its geometry, a new one when none fits and there are fewer than
// mostStacks.
void addToStack(std::vector<Stack>& stacks, SliceEntry slice, const StackKey& key) {
    const DICOMdata& d = slice.file->header;
    const std::optional<Frame> frame = frameOf(key.orientation);
    const auto fits = [&](const Stack& stack) {
        if (stack.rows != d.yDim || stack.columns != d.xDim || stack.stackID != key.stackID ||
            !oneSpacing(stack.pixelSpacing, key.pixelSpacing))
            return false;
        if (!stack.frame || !frame) return !stack.frame && !frame;
        return dot(stack.frame->normal, frame->normal) >= sameDirection &&
               dot(stack.frame->row, frame->row) >= sameDirection;
    };
    auto stack = std::find_if(stacks.begin(), stacks.end(), fits);
    if (stack == stacks.end()) {
        if (stacks.size() >= mostStacks) return;
        stacks.push_back(Stack{d.yDim,
                               d.xDim,
                               frame ? key.orientation : std::nullopt,
                               frame,
                               key.pixelSpacing,
                               key.stackID,
                               {}});
        stack = std::prev(stacks.end());
    }
    stack->slices.push_back(std::move(slice));
}

// Where a position lies in the plane of a stack: along its rows and along its columns.
std::array<double, 2> inPlane(const Vector3& position, const Frame& frame) {
    return {dot(position, frame.row), dot(position, cross(frame.normal, frame.row))};
}

// The slices of a stack whose in-plane positions differ (two fields of view, two stations) make
// stacks of their own. A gantry tilt moves the in-plane position from slice to slice in
// proportion to the place along the normal: slices that keep to the line through the first and
// the last place stay one stack.
std::vector<Stack> splitByInPlanePosition(Stack stack) {
    const auto placed = [](const SliceEntry& slice) {
        return slice.position && std::all_of(slice.position->begin(), slice.position->end(),
                                             [](double v) { return std::isfinite(v); });
    };
    if (!stack.frame || stack.slices.size() < 2 ||
        !std::all_of(stack.slices.begin(), stack.slices.end(), placed))
        return {std::move(stack)};
    const Frame& frame = *stack.frame;
    const double pixel =
        stack.pixelSpacing ? std::min((*stack.pixelSpacing)[0], (*stack.pixelSpacing)[1]) : 1.0;
    const double tolerance = samePlaceInPlane * pixel;
    const auto close = [&](const std::array<double, 2>& a, const std::array<double, 2>& b) {
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance;
    };
    const auto place = [&](const SliceEntry& slice) { return dot(*slice.position, frame.normal); };
    const auto [lowest, highest] = std::minmax_element(
        stack.slices.begin(), stack.slices.end(),
        [&](const SliceEntry& a, const SliceEntry& b) { return place(a) < place(b); });
    const double from = place(*lowest), span = place(*highest) - from;
    const auto start = inPlane(*lowest->position, frame);
    const auto end = inPlane(*highest->position, frame);
    const auto onLine = [&](const SliceEntry& slice) {
        const double t = span > samePosition ? (place(slice) - from) / span : 0.0;
        return close(inPlane(*slice.position, frame),
                     {start[0] + t * (end[0] - start[0]), start[1] + t * (end[1] - start[1])});
    };
    if (std::all_of(stack.slices.begin(), stack.slices.end(), onLine)) return {std::move(stack)};
    Entries slices = std::exchange(stack.slices, {});
    std::vector<std::pair<std::array<double, 2>, Stack>> parts;
    for (SliceEntry& slice : slices) {
        const auto at = inPlane(*slice.position, frame);
        auto part = std::find_if(parts.begin(), parts.end(),
                                 [&](const auto& candidate) { return close(candidate.first, at); });
        if (part == parts.end()) {
            if (parts.size() >= mostStacks) continue; // passed over, as stacks beyond it are
            part = parts.insert(parts.end(), {at, stack});
        }
        part->second.slices.push_back(std::move(slice));
    }
    std::vector<Stack> stacks;
    for (auto& part : parts) stacks.push_back(std::move(part.second));
    return stacks;
}

// A stack made into its volumes. Slices without positions are one volume in order of their
// numbers, except the frames of one enhanced file, which their temporal positions and echoes
// still split (their repeats are not told by position).
VolumeSet buildVolumeSet(Stack stack, bool framesOfOneFile) {
    VolumeSet set;
    Entries& slices = stack.slices;
    set.rows = stack.rows;
    set.columns = stack.columns;
    if (stack.frame) {
        set.orientation = stack.orientation;
        set.normal = stack.frame->normal;
    }
    bool placed = stack.frame.has_value();
    for (SliceEntry& slice : slices) {
        slice.location = placed && slice.position ? dot(*slice.position, *set.normal) : 0.0;
        placed = placed && slice.position && std::isfinite(slice.location);
    }
    if (!placed)
        for (SliceEntry& slice : slices) slice.location = 0.0;
    std::sort(slices.begin(), slices.end(), placedBefore);
    if (placed || framesOfOneFile) {
        set.volumes = splitRepeats(std::move(slices), 0, placed);
    } else {
        set.volumes.resize(1);
        set.volumes[0].slices = std::move(slices);
    }
    for (Volume& volume : set.volumes) {
        std::sort(volume.slices.begin(), volume.slices.end(), placedBefore);
        measureVolume(volume, placed ? set.normal : std::nullopt);
    }
    return set;
}

std::int64_t sliceCountOf(const VolumeSet& set) {
    std::int64_t count = 0;
    for (const Volume& volume : set.volumes)
        count += static_cast<std::int64_t>(volume.slices.size());
    return count;
}

// A single-frame file as a slice; an enhanced one is placed by its frame's groups where its top
// level says nothing.
SliceEntry sliceOfFile(const std::shared_ptr<const IndexedFile>& file) {
    const DICOMdata& d = file->header;
    SliceEntry slice{file, 1, d.imagePositionPatient, 0.0, d.imageNumber};
    if (!slice.position && !file->frameGeometry.empty())
        slice.position = file->frameGeometry.front().position;
    slice.echoNumber = d.echoNumbers;
    slice.temporalPosition = d.temporalPositionIdentifier;
    slice.acquisitionNumber = d.acquisitionNumber;
    return slice;
}

PixelSpacing pixelSpacingOf(const DICOMdata& d) {
    if (d.pixelSpacingMissing) return std::nullopt;
    return std::array<double, 2>{d.yMM, d.xMM};
}

// A single-frame file's stack: an enhanced one's geometry is in its frame's groups where its top
// level says nothing.
StackKey keyOfFile(const IndexedFile& file) {
    const DICOMdata& d = file.header;
    if (file.frameGeometry.empty()) return {d.imageOrientationPatient, pixelSpacingOf(d), {}};
    const FrameGeometry& frame = file.frameGeometry.front();
    return {d.imageOrientationPatient ? d.imageOrientationPatient : frame.orientation,
            frame.measures.pixelSpacing ? frame.measures.pixelSpacing : pixelSpacingOf(d),
            {}};
}

// The volume sets of a multi-frame file's frames: those of an enhanced file each placed by
// its own groups (the file's top level where they say nothing), in stacks by orientation and
// Stack ID; those of a classic file one volume in stored order.
std::vector<VolumeSet> setsOfFrames(const std::shared_ptr<const IndexedFile>& file) {
    const DICOMdata& d = file->header;
    const std::vector<FrameGeometry>& geometry = file->frameGeometry;
    if (geometry.empty()) {
        Stack stack{d.yDim, d.xDim, std::nullopt, std::nullopt, {}, {}, {}};
        for (std::int32_t f = 1; f <= file->frameCount; ++f)
            stack.slices.push_back({file, f, std::nullopt, 0.0, d.imageNumber});
        return {buildVolumeSet(std::move(stack), false)};
    }
    // Echoes are numbered by the rank of their echo time.
    std::vector<double> echoTimes;
    for (const FrameGeometry& frame : geometry)
        if (frame.echoTime) echoTimes.push_back(*frame.echoTime);
    std::sort(echoTimes.begin(), echoTimes.end());
    echoTimes.erase(std::unique(echoTimes.begin(), echoTimes.end()), echoTimes.end());
    std::vector<Stack> stacks;
    const auto frames =
        std::min<std::size_t>(geometry.size(), static_cast<std::size_t>(file->frameCount));
    for (std::size_t f = 0; f < frames; ++f) {
        const FrameGeometry& frame = geometry[f];
        SliceEntry slice{file, static_cast<std::int32_t>(f + 1), frame.position, 0.0,
                         d.imageNumber};
        if (!slice.position) slice.position = d.imagePositionPatient;
        if (frame.echoTime)
            slice.echoNumber = static_cast<std::int32_t>(
                std::lower_bound(echoTimes.begin(), echoTimes.end(), *frame.echoTime) -
                echoTimes.begin() + 1);
        slice.temporalPosition = frame.temporalPositionIndex;
        slice.acquisitionNumber = d.acquisitionNumber;
        slice.stackPosition = frame.inStackPositionNumber;
        addToStack(stacks, std::move(slice),
                   {frame.orientation ? frame.orientation : d.imageOrientationPatient,
                    frame.measures.pixelSpacing ? frame.measures.pixelSpacing : pixelSpacingOf(d),
                    frame.stackID});
    }
    std::vector<VolumeSet> sets;
    for (Stack& stack : stacks)
        for (Stack& part : splitByInPlanePosition(std::move(stack)))
            sets.push_back(buildVolumeSet(std::move(part), true));
    return sets;
}

// The single-frame files of a series gathered into stacks of one orientation and matrix, each
// made into a volume set; the frames of every multi-frame file make volume sets of their own.
std::vector<VolumeSet>
buildVolumeSets(const std::vector<std::shared_ptr<const IndexedFile>>& files) {
    std::vector<Stack> stacks;
    std::vector<VolumeSet> sets;
    for (const auto& file : files) {
        if (file->frameCount > 1) {
            for (VolumeSet& set : setsOfFrames(file)) sets.push_back(std::move(set));
            continue;
        }
        addToStack(stacks, sliceOfFile(file), keyOfFile(*file));
    }
    for (Stack& stack : stacks)
        for (Stack& part : splitByInPlanePosition(std::move(stack)))
            sets.push_back(buildVolumeSet(std::move(part), false));
    std::stable_sort(sets.begin(), sets.end(), [](const VolumeSet& a, const VolumeSet& b) {
        return sliceCountOf(a) > sliceCountOf(b);
    });
    return sets;
}

// Two paths name the same file when they are the same after making them absolute and plain.
std::string comparablePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

} // namespace

std::optional<IndexedFile> readIndexedFile(const std::string& path, std::int64_t memoryShare) {
    const ThreadMessageSilence quiet;
    try {
        IndexedFile indexed;
        indexed.path = path;
        bool imageOK = false, headerOK = false;
        // Most headers end within the first bytes: read those alone, and map the whole file only
        // when its header reaches further or its pixel data is encapsulated.
        const FileHead head = readFileHead(path, headBytes);
        if (routeHeader(head.bytes, path, head.fileSize) != HeaderFormat::dicom)
            return std::nullopt;
        std::optional<MappedFile> mapped;
        std::span<const std::uint8_t> bytes = head.bytes;
        const bool whole = static_cast<std::int64_t>(head.bytes.size()) == head.fileSize;
        if (!parseDICOMhead(head.bytes, imageOK, headerOK, indexed.header, indexed.frames,
                            indexed.palettes, memoryShare) &&
            !whole) {
            indexed.header = DICOMdata{};
            indexed.frames.clear();
            indexed.palettes.clear();
            bytes = mapped.emplace(path).bytes();
            parseDICOMhead(bytes, imageOK, headerOK, indexed.header, indexed.frames,
                           indexed.palettes, memoryShare);
        }
        const DICOMdata& d = indexed.header;
        const bool pixels = d.imageStart > 0 || d.compressedOffset > 0;
        if (!headerOK || !imageOK || !pixels || d.xDim < 1 || d.yDim < 1) return std::nullopt;
        std::int64_t fileSize = mapped ? static_cast<std::int64_t>(bytes.size()) : head.fileSize;
        // Positions in a deflated file's header are those of its inflated bytes, which end at
        // its pixel data: the frames are those its pixel data's length claims.
        if (d.inflatedFile) {
            bytes = *d.inflatedFile;
            fileSize = d.imageStart + d.imageBytes;
        }
        indexed.frameCount = framesHeld(indexed, fileSize);
        // The functional groups stand before the pixel data, so the bytes that held the header
        // hold them too.
        FunctionalGroups groups =
            readFunctionalGroups(bytes, indexed.frameCount, d.inflatedFile != nullptr);
        indexed.frameGeometry = std::move(groups.frames);
        indexed.sharedPixelMeasures = groups.shared;
        indexed.deflated = d.inflatedFile != nullptr;
        indexed.header.inflatedFile.reset();
        return indexed;
    } catch (const std::exception&) {
        // An unreadable file is no slice; the folder is indexed without it.
        return std::nullopt;
    }
}

SeriesIndex indexFolder(const std::string& folder, const IndexOptions& options) {
    const std::vector<std::string> paths = filesOfFolder(folder);
    const auto total = static_cast<std::int64_t>(paths.size());
    std::vector<std::shared_ptr<const IndexedFile>> read(paths.size());
    std::atomic<std::size_t> next{0};
    std::int64_t done = 0;
    std::mutex progressLock;
    const unsigned workers = std::clamp<unsigned>(
        options.workers, 1,
        std::min<std::size_t>(mostWorkers, std::max<std::size_t>(paths.size(), 1)));
    // The workers share the memory budget: each inflates at most its part of it.
    const std::int64_t memoryShare = memoryBudget() / workers;
    const auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            if (options.cancel && options.cancel->load()) return;
            if (auto file = readIndexedFile(paths[i], memoryShare))
                read[i] = std::make_shared<const IndexedFile>(std::move(*file));
            const std::lock_guard lock(progressLock);
            ++done;
            if (options.progress) options.progress(done, total);
        }
    };
    std::vector<std::jthread> helpers;
    for (unsigned w = 1; w < workers; ++w) helpers.emplace_back(work);
    work();
    helpers.clear();
    std::vector<std::shared_ptr<const IndexedFile>> files;
    for (auto& file : read)
        if (file) files.push_back(std::move(file));
    SeriesIndex index = gatherSeries(folder, std::move(files));
    index.filesPassedOver = std::min<std::int64_t>(done, total) - index.filesRead;
    return index;
}

SeriesIndex gatherSeries(std::string folder,
                         std::vector<std::shared_ptr<const IndexedFile>> files) {
    SeriesIndex index;
    index.folder = std::move(folder);
    index.filesRead = static_cast<std::int64_t>(files.size());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a->path < b->path; });
    // Files without a Series Instance UID are one series per matrix; the UID's characters
    // (digits and dots) cannot start such a key.
    std::map<std::string, std::vector<std::shared_ptr<const IndexedFile>>> groups;
    for (auto& file : files) {
        const DICOMdata& d = file->header;
        std::string key = d.seriesInstanceUID;
        if (key.empty())
            key.append("#")
                .append(std::to_string(d.yDim))
                .append("x")
                .append(std::to_string(d.xDim));
        groups[key].push_back(std::move(file));
    }
    for (auto& [key, members] : groups) {
        Series series;
        series.uid = members.front()->header.seriesInstanceUID;
        series.volumeSets = buildVolumeSets(members);
        for (const VolumeSet& set : series.volumeSets) series.sliceCount += sliceCountOf(set);
        const VolumeSet& largest = series.volumeSets.front();
        series.rows = largest.rows;
        series.columns = largest.columns;
        const DICOMdata& first = largest.volumes.front().slices.front().file->header;
        series.description = first.seriesDescription;
        series.modality = first.modality;
        index.series.push_back(std::move(series));
    }
    std::stable_sort(index.series.begin(), index.series.end(),
                     [](const Series& a, const Series& b) { return a.sliceCount > b.sliceCount; });
    return index;
}

std::optional<SliceLocation> findFile(const SeriesIndex& index, const std::string& path) {
    const std::string wanted = comparablePath(path);
    const std::string name = fs::path(wanted).filename().string();
    for (std::size_t s = 0; s < index.series.size(); ++s) {
        const auto& sets = index.series[s].volumeSets;
        for (std::size_t set = 0; set < sets.size(); ++set) {
            const auto& volumes = sets[set].volumes;
            for (std::size_t v = 0; v < volumes.size(); ++v) {
                const auto& slices = volumes[v].slices;
                for (std::size_t i = 0; i < slices.size(); ++i) {
                    const std::string& candidate = slices[i].file->path;
                    if (slices[i].frame == 1 && fs::path(candidate).filename() == name &&
                        comparablePath(candidate) == wanted)
                        return SliceLocation{s, set, v, i};
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<VolumeSet> volumesOfFile(const std::shared_ptr<const IndexedFile>& file) {
    if (file->frameCount < 2 || file->frameGeometry.empty()) return std::nullopt;
    std::vector<VolumeSet> sets = setsOfFrames(file);
    if (sets.size() != 1 || sliceCountOf(sets.front()) != file->frameCount) return std::nullopt;
    VolumeSet& set = sets.front();
    if (set.volumes.size() > 1 || !set.volumes.front().messages.empty()) return std::move(set);
    const Entries& slices = set.volumes.front().slices;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].frame != static_cast<std::int32_t>(i + 1)) return std::move(set);
    return std::nullopt;
}

/*
 * Reads the shared and per-frame functional group sequences of a multi-frame DICOM header into one
 * FrameGeometry per frame, then derives the image's spacing and placement from them. GroupReader
 * drives a DataSetWalker over the top-level data set. The shared sequence fills a template
 * geometry, and the per-frame sequence starts each frame as a copy of that template before
 * overwriting what its own item holds, so the shared sequence has to be read first.
 * takeFrameGeometry projects every frame's position onto the normal of the first frame's
 * orientation and takes the median step between frames as the slice spacing.
 */
#include "FunctionalGroups.h"

#include "DataSetWalker.h"
#include "DicomValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t sharedGroupsTag = dicomTag(0x5200, 0x9229);
constexpr std::uint32_t perFrameGroupsTag = dicomTag(0x5200, 0x9230);
constexpr std::uint32_t planePositionTag = dicomTag(0x0020, 0x9113);
constexpr std::uint32_t planeOrientationTag = dicomTag(0x0020, 0x9116);
constexpr std::uint32_t frameContentTag = dicomTag(0x0020, 0x9111);
constexpr std::uint32_t mrEchoTag = dicomTag(0x0018, 0x9114);
constexpr std::uint32_t pixelMeasuresTag = dicomTag(0x0028, 0x9110);
constexpr std::uint32_t imagePositionTag = dicomTag(0x0020, 0x0032);
constexpr std::uint32_t imageOrientationTag = dicomTag(0x0020, 0x0037);
constexpr std::uint32_t temporalPositionIndexTag = dicomTag(0x0020, 0x9128);
constexpr std::uint32_t stackIDTag = dicomTag(0x0020, 0x9056);
constexpr std::uint32_t inStackPositionTag = dicomTag(0x0020, 0x9057);
constexpr std::uint32_t effectiveEchoTimeTag = dicomTag(0x0018, 0x9082);
constexpr std::uint32_t pixelSpacingTag = dicomTag(0x0028, 0x0030);
constexpr std::uint32_t sliceThicknessTag = dicomTag(0x0018, 0x0050);
constexpr std::uint32_t spacingBetweenSlicesTag = dicomTag(0x0018, 0x0088);

// Longer decimal texts than this are no position, orientation or spacing.
constexpr std::int64_t longestDecimals = 1024;
constexpr std::int64_t longestStackID = 64;

class GroupReader {
  public:
    GroupReader(DataSetWalker& walker, std::int64_t frameCount)
        : walker_(walker), frameCount_(frameCount) {}

    // Walks the whole top-level data set. After the per-frame sequence, or at any tag beyond it,
    // stop() moves the cursor to the end, so nothing after the groups, such as the pixel data, is
    // parsed.
    FunctionalGroups read() {
        walker_.walk(walker_.cursor().size(), false, 0, [&](const Element& element) {
            if (element.tag == sharedGroupsTag) {
                readShared(element);
                return true;
            }
            if (element.tag == perFrameGroupsTag) {
                readPerFrame(element);
                return stop();
            }
            // The groups stand before the pixel data, in the order of their tags.
            return element.tag > perFrameGroupsTag && stop();
        });
        // Without a per-frame sequence, every frame gets the shared geometry; with neither
        // sequence, frames stays empty and takeFrameGeometry changes nothing.
        if (result_.frames.empty() && sharedSeen_)
            result_.frames.assign(static_cast<std::size_t>(frameCount_), shared_);
        return std::move(result_);
    }

  private:
    // Ends the walk wherever it stands.
    bool stop() {
        // Moving the cursor to its end leaves no more elements for the walk at any level.
        walker_.cursor().seek(walker_.cursor().size());
        return true;
    }

    void readShared(const Element& sequence) {
        sharedSeen_ = true;
        bool first = true;
        // Only the first item is read: std::exchange yields true once and false afterwards, so the
        // callback declines every element of later items.
        const bool whole = walker_.walkItems(sequence, 0, [&](std::int64_t, const Element& item) {
            const bool taken = std::exchange(first, false);
            return walker_.walkItem(item, 0, [&](const Element& group) {
                return taken && readGroup(group, 2, shared_);
            });
        });
        // result_.shared keeps the shared pixel measures even when a per-frame sequence later
        // replaces the frames.
        result_.shared = shared_.measures;
        if (!whole) stop();
    }

    void readPerFrame(const Element& sequence) {
        // Every frame starts as a copy of the shared geometry, so groups absent from a frame's
        // item keep the shared values. If there are fewer items than frameCount_, the remaining
        // frames stay entirely shared.
        result_.frames.assign(static_cast<std::size_t>(frameCount_), shared_);
        std::size_t index = 0;
        walker_.walkItems(sequence, 0, [&](std::int64_t, const Element& item) {
            // Items beyond the frames the file holds describe nothing that can be shown.
            if (index == result_.frames.size()) return stop();
            FrameGeometry& frame = result_.frames[index++];
            return walker_.walkItem(
                item, 0, [&](const Element& group) { return readGroup(group, 2, frame); });
        });
    }

    // One functional group: a sequence whose first item holds the values.
    bool readGroup(const Element& group, int depth, FrameGeometry& frame) {
        // values walks only the group's first item, with the same first/taken pattern as
        // readShared, and passes each element of that item to onValue.
        const auto values = [&](auto&& onValue) {
            bool first = true;
            const bool whole =
                walker_.walkItems(group, depth, [&](std::int64_t, const Element& item) {
                    const bool taken = std::exchange(first, false);
                    return walker_.walkItem(item, depth, [&](const Element& element) {
                        return taken && onValue(element);
                    });
                });
            // Because stop() returns true, values always reports true; a group sequence that was
            // not walked whole also ends the entire walk.
            return whole || stop();
        };
        switch (group.tag) {
        case planePositionTag:
            return values([&](const Element& e) {
                return e.tag == imagePositionTag && readDecimals(e, frame.position);
            });
        case planeOrientationTag:
            return values([&](const Element& e) {
                return e.tag == imageOrientationTag && readDecimals(e, frame.orientation);
            });
        case frameContentTag:
            return values([&](const Element& e) {
                if (e.tag == temporalPositionIndexTag)
                    return readIndex(e, frame.temporalPositionIndex);
                if (e.tag == inStackPositionTag) return readIndex(e, frame.inStackPositionNumber);
                if (e.tag != stackIDTag) return false;
                const auto text = walker_.readText(e, longestStackID);
                if (text) frame.stackID = *text;
                return text.has_value();
            });
        case mrEchoTag:
            return values([&](const Element& e) {
                return e.tag == effectiveEchoTimeTag && readDouble(e, frame.echoTime);
            });
        case pixelMeasuresTag:
            return values([&](const Element& e) {
                PixelMeasures& measures = frame.measures;
                if (e.tag == pixelSpacingTag) return readDecimals(e, measures.pixelSpacing);
                if (e.tag == sliceThicknessTag) return readDecimal(e, measures.sliceThickness);
                return e.tag == spacingBetweenSlicesTag &&
                       readDecimal(e, measures.spacingBetweenSlices);
            });
        // Groups other than these five are not read.
        default:
            return false;
        }
    }

    // A decimal list of exactly its count of finite numbers; another value leaves target as
    // it was, so that a damaged list never places a frame.
    template <std::size_t count>
    bool readDecimals(const Element& element, std::optional<std::array<double, count>>& target) {
        // The length is checked before anything is read, so an oversized value is never read.
        if (element.length > longestDecimals) return false;
        const auto bytes = walker_.readValue(element);
        if (!bytes) return false;
        // A value that is read but not parsed still returns true and leaves target unchanged:
        // "1\2" for a three-number target gives two values, hence nothing. Only an unreadable
        // value returns false.
        if (const auto values = parseDecimals<count>(*bytes)) target = values;
        return true;
    }

    // Reuses readDecimals with a count of 1, so "2.5" gives 2.5, while "2.5\3" has two values and
    // leaves target unchanged.
    bool readDecimal(const Element& element, std::optional<double>& target) {
        std::optional<std::array<double, 1>> single;
        if (!readDecimals(element, single)) return false;
        if (single) target = (*single)[0];
        return true;
    }

    // An unsigned index (UL); one beyond 32-bit signed range is not believed.
    bool readIndex(const Element& element, std::int32_t& target) {
        const auto number = walker_.readNumber(element);
        if (!number) return false;
        // For example, 4294967295 exceeds 2147483647 and is ignored, keeping target's previous
        // value, yet the element still counts as handled.
        if (*number <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            target = static_cast<std::int32_t>(*number);
        return true;
    }

    // The first of a list of doubles (FD).
    bool readDouble(const Element& element, std::optional<double>& target) {
        // An FD value is a whole number of 8-byte doubles. Only the first is taken, decoded in the
        // walker's byte order, and a NaN or infinity leaves target unchanged.
        if (element.length < 8 || element.length % 8 != 0) return false;
        const auto bytes = walker_.readValue(element);
        if (!bytes) return false;
        const double value = decodeBytes<double>(bytes->first<8>(), walker_.order());
        if (std::isfinite(value)) target = value;
        return true;
    }

    DataSetWalker& walker_;
    std::int64_t frameCount_;
    FrameGeometry shared_;
    bool sharedSeen_ = false;
    FunctionalGroups result_;
};

} // namespace

FunctionalGroups readFunctionalGroups(std::span<const std::uint8_t> file, std::int64_t frameCount,
                                      bool inflated) {
    // A walker that cannot be set up, or a frame count below 1, gives empty groups, which
    // takeFrameGeometry ignores.
    std::optional<DataSetWalker> walker = dataSetWalker(file, readMetaHeader(file), inflated);
    if (!walker || frameCount < 1) return {};
    return GroupReader(*walker, frameCount).read();
}

namespace {

using Vector = std::array<double, 3>;

std::optional<Vector> normalOf(const std::optional<std::array<double, 6>>& orientation) {
    if (!orientation) return std::nullopt;
    const auto& o = *orientation;
    // This is the cross product of the row direction o[0..2] and the column direction o[3..5];
    // rows (1,0,0) and columns (0,1,0) give the normal (0,0,1).
    const Vector normal{o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                        o[0] * o[4] - o[1] * o[3]};
    const double length = std::hypot(normal[0], normal[1], normal[2]);
    // The negated comparison also catches NaN, so nearly parallel or non-finite directions give no
    // normal.
    if (!(length > 1e-6) || !std::isfinite(length)) return std::nullopt;
    return Vector{normal[0] / length, normal[1] / length, normal[2] / length};
}

// The frames' places along the normal, in stored order; nothing when a frame has no position.
std::optional<std::vector<double>> placesAlong(const std::vector<FrameGeometry>& frames,
                                               const Vector& normal) {
    std::vector<double> places;
    for (const FrameGeometry& frame : frames) {
        if (!frame.position) return std::nullopt;
        const Vector& p = *frame.position;
        // The dot product with the unit normal gives each frame's signed distance along the stack
        // direction.
        places.push_back(p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2]);
    }
    return places;
}

// Frames closer than this along the normal are at one place (time points, echoes).
constexpr double samePlace = 0.01; // mm

// The median of the steps between neighbouring frames that are not at one place, and whether
// every step is one way (the frames are one stack in order).
std::pair<std::optional<double>, bool> frameSteps(const std::vector<double>& places) {
    std::vector<double> steps;
    bool up = true, down = true;
    for (std::size_t i = 1; i < places.size(); ++i) {
        const double step = places[i] - places[i - 1];
        // Any step smaller than samePlace, such as a repeat for a second echo, makes up and down
        // false, so the frames are not one ordered stack; that step is also left out of the
        // median.
        up = up && step >= samePlace;
        down = down && step <= -samePlace;
        if (std::abs(step) >= samePlace) steps.push_back(std::abs(step));
    }
    if (steps.empty()) return {std::nullopt, false};
    // For an even count this takes the upper median: steps 2, 2, 3 and 10 give index 2, that is 3.
    // nth_element only partly reorders steps.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return {*middle, up || down};
}

} // namespace

void takeFrameGeometry(const FunctionalGroups& groups, DICOMdata& data) {
    if (groups.frames.empty()) return;
    const FrameGeometry& first = groups.frames.front();
    // Only the first frame's orientation and position go into the image; the other frames count
    // only for the spacing and for lastFramePosition.
    if (first.orientation) data.imageOrientationPatient = first.orientation;
    if (first.position) data.imagePositionPatient = first.position;
    const PixelMeasures& measures = first.measures;
    if (measures.pixelSpacing) {
        data.pixelSpacingMissing = false;
        // Pixel Spacing lists the row spacing first, so it goes to yMM and the column spacing goes
        // to xMM.
        data.yMM = (*measures.pixelSpacing)[0];
        data.xMM = (*measures.pixelSpacing)[1];
    }
    // The spacing between slices, listed second, overrides the slice thickness when both are
    // positive; a value of zero or less is ignored.
    for (const auto& given : {measures.sliceThickness, measures.spacingBetweenSlices})
        if (given && *given > 0.0) data.zMM = *given;
    const auto normal = normalOf(first.orientation);
    const auto places = normal ? placesAlong(groups.frames, *normal) : std::nullopt;
    if (!places) return;
    const auto [step, inOrder] = frameSteps(*places);
    // A step measured from the positions overrides both given values.
    if (step) data.zMM = *step;
    // lastFramePosition is set only when the frames form one ordered stack whose count matches
    // zDim, for example 20 ascending positions in a 20-slice image; otherwise it keeps its
    // previous value.
    if (inOrder && groups.frames.size() == static_cast<std::size_t>(data.zDim))
        data.lastFramePosition = groups.frames.back().position;
}

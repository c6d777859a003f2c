// Folders of slices gathered into series and volumes. Every slice's pixels hold a number that
// tells where it came from, so the order is checked from the content as the loader reads it.
#include "SeriesIndex.h"
#include "Corpus.h"
#include "DICOMdataFields.h"
#include "Deflate.h"
#include "DicomBuilder.h"
#include "DicomReader.h"
#include "MappedFile.h"
#include "MemoryBudget.h"
#include "Messages.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

using Orientation = std::array<double, 6>;
constexpr Orientation axial = {1, 0, 0, 0, 1, 0};
constexpr Orientation sagittal = {0, 1, 0, 0, 0, -1};

std::string decimals(std::span<const double> values) {
    std::string text;
    for (const double value : values) {
        if (!text.empty()) text.push_back('\\');
        text.append(formatNumber(value));
    }
    return text;
}

// One slice file. content fills its pixels and tells the test where the slice came from.
struct Slice {
    std::string uid = "1.2.826.0.1.1";
    std::optional<Vector3> position;
    std::optional<Orientation> orientation = axial;
    std::int32_t instance = 0;
    std::int32_t echo = 0;
    std::int32_t temporal = 0;
    std::int32_t acquisition = 0;
    std::uint16_t content = 0;
    // Large enough that every file passes the smallest size of a DICOM file.
    std::uint16_t rows = 8;
    std::uint16_t columns = 8;
    std::string modality = "CT";
    std::string description = "AXIAL";
};

// The slice's data set, after the meta header.
std::vector<std::uint8_t> sliceDataSet(const Slice& s) {
    DicomBuilder b;
    b.text(0x0008, 0x0060, "CS", s.modality).text(0x0008, 0x103E, "LO", s.description);
    if (s.echo) b.text(0x0018, 0x0086, "IS", std::to_string(s.echo));
    b.text(0x0020, 0x000E, "UI", s.uid);
    if (s.acquisition) b.text(0x0020, 0x0012, "IS", std::to_string(s.acquisition));
    b.text(0x0020, 0x0013, "IS", std::to_string(s.instance));
    if (s.position) b.text(0x0020, 0x0032, "DS", decimals(*s.position));
    if (s.orientation) b.text(0x0020, 0x0037, "DS", decimals(*s.orientation));
    if (s.temporal) b.text(0x0020, 0x0100, "IS", std::to_string(s.temporal));
    b.uint16(0x0028, 0x0010, s.rows).uint16(0x0028, 0x0011, s.columns).uint16(0x0028, 0x0100, 16);
    return pixels16(b, std::vector<std::uint16_t>(std::size_t{s.rows} * s.columns, s.content))
        .bytes();
}

std::vector<std::uint8_t> sliceBytes(const Slice& s) {
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1").raw(sliceDataSet(s));
    return b.bytes();
}

// The slice in deflated explicit little endian, after a private element holding value.
std::vector<std::uint8_t> deflatedSliceBytes(const Slice& s, std::vector<std::uint8_t> value) {
    DicomBuilder set;
    set.element(0x0009, 0x1010, "OB", value).raw(sliceDataSet(s));
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1.99").raw(deflated(set.bytes(), -MAX_WBITS));
    return b.bytes();
}

// The first sample of a slice, read where its header says the pixels start.
std::uint16_t contentOf(const SliceEntry& slice) {
    const MappedFile file(slice.file->path);
    const auto at = static_cast<std::size_t>(slice.file->header.imageStart);
    return static_cast<std::uint16_t>(file.bytes()[at] | file.bytes()[at + 1] << 8);
}

std::vector<std::uint16_t> contents(const Volume& volume) {
    std::vector<std::uint16_t> found;
    for (const SliceEntry& slice : volume.slices) found.push_back(contentOf(slice));
    return found;
}

std::vector<std::uint16_t> counting(std::uint16_t count, std::uint16_t from = 0) {
    std::vector<std::uint16_t> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

// An axial stack: slice k at z = k × 2.5 holds content base + k, named and numbered at random.
std::vector<Slice> axialStack(int count, std::uint16_t base = 0, unsigned seed = 1) {
    std::vector<std::int32_t> instances(static_cast<std::size_t>(count));
    std::iota(instances.begin(), instances.end(), 1);
    std::shuffle(instances.begin(), instances.end(), std::mt19937(seed));
    std::vector<Slice> slices;
    for (int k = 0; k < count; ++k) {
        Slice s;
        s.position = Vector3{-100.0, -120.0, k * 2.5};
        s.instance = instances[static_cast<std::size_t>(k)];
        s.content = static_cast<std::uint16_t>(base + k);
        slices.push_back(s);
    }
    return slices;
}

// Writes the slices under random names; returns the names in the slices' order.
std::vector<std::string> writeSlices(const TemporaryFolder& folder,
                                     const std::vector<Slice>& slices, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::string> names;
    for (const Slice& slice : slices) {
        const std::string name =
            "IM" + std::to_string(random()) + "_" + std::to_string(names.size());
        folder.write(name, sliceBytes(slice));
        names.push_back(name);
    }
    return names;
}

SeriesIndex indexQuietly(const TemporaryFolder& folder, unsigned workers = 2) {
    ScopedMessageRecorder recorder;
    IndexOptions options;
    options.workers = workers;
    SeriesIndex index = indexFolder(folder.path().string(), options);
    EXPECT_TRUE(recorder.messages().empty()) << recorder.messages().front();
    return index;
}

const Volume& onlyVolume(const SeriesIndex& index) {
    EXPECT_EQ(index.series.size(), 1u);
    EXPECT_EQ(index.series.at(0).volumeSets.size(), 1u);
    EXPECT_EQ(index.series.at(0).volumeSets.at(0).volumes.size(), 1u);
    return index.series.at(0).volumeSets.at(0).volumes.at(0);
}

std::vector<std::string> pathsOf(const SeriesIndex& index) {
    std::vector<std::string> paths;
    for (const Series& series : index.series)
        for (const VolumeSet& set : series.volumeSets)
            for (const Volume& volume : set.volumes)
                for (const SliceEntry& slice : volume.slices) paths.push_back(slice.file->path);
    return paths;
}

} // namespace

TEST(SeriesIndex, OrdersTwoHundredSlicesByPositionWhateverTheirNamesAndNumbers) {
    TemporaryFolder folder;
    const std::vector<std::string> names = writeSlices(folder, axialStack(200));
    int progressCalls = 0;
    IndexOptions options;
    options.progress = [&](std::int64_t done, std::int64_t total) {
        ++progressCalls;
        EXPECT_LE(done, total);
        EXPECT_EQ(total, 200);
    };
    const SeriesIndex index = indexFolder(folder.path().string(), options);
    EXPECT_EQ(progressCalls, 200);
    EXPECT_EQ(index.filesRead, 200);
    EXPECT_EQ(index.filesPassedOver, 0);
    const Volume& volume = onlyVolume(index);
    EXPECT_EQ(contents(volume), counting(200));
    EXPECT_DOUBLE_EQ(volume.spacing, 2.5);
    EXPECT_FALSE(volume.unevenSpacing);
    EXPECT_EQ(volume.tiltDegrees, 0.0);
    EXPECT_TRUE(volume.messages.empty());
    EXPECT_EQ(volume.slices[17].position, (Vector3{-100.0, -120.0, 42.5}));
    EXPECT_EQ(volume.slices[17].frame, 1);
    const Series& series = index.series[0];
    EXPECT_EQ(series.uid, "1.2.826.0.1.1");
    EXPECT_EQ(series.modality, "CT");
    EXPECT_EQ(series.description, "AXIAL ");
    EXPECT_EQ(series.sliceCount, 200);
    EXPECT_EQ(series.rows * series.columns, 64);

    for (const std::size_t k : {0u, 117u, 199u}) {
        const auto found = findFile(index, (folder.path() / "." / names[k]).string());
        ASSERT_TRUE(found) << names[k];
        EXPECT_EQ(found->slice, k);
    }
    EXPECT_FALSE(findFile(index, (folder.path() / "elsewhere").string()));
    EXPECT_EQ(pathsOf(indexQuietly(folder, 1)), pathsOf(index)) << "one worker or two, one order";
}

// Two series, a localizer among the axial slices, and files that are no slice at all.
TEST(SeriesIndex, KeepsSeriesLocalizersAndStrangersApart) {
    TemporaryFolder folder;
    writeSlices(folder, axialStack(20));
    Slice localizer;
    localizer.orientation = sagittal;
    localizer.position = Vector3{0, -120, 100};
    localizer.content = 500;
    localizer.rows = localizer.columns = 16;
    Slice tilted = localizer; // the same matrix as the axial slices, another angle
    tilted.rows = tilted.columns = 8;
    tilted.orientation = Orientation{1, 0, 0, 0, std::cos(0.1), std::sin(0.1)};
    tilted.content = 600;
    std::vector<Slice> others = {localizer, tilted};
    for (Slice s : axialStack(10, 1000)) {
        s.uid = "1.2.826.0.1.2";
        s.modality = "MR";
        s.rows = s.columns = 16;
        others.push_back(s);
    }
    writeSlices(folder, others, 11);
    folder.write("notes.txt", bytesOf("Slices of the study, see the report.\n"));
    DicomBuilder noPixels;
    noPixels.preamble()
        .transferSyntax("1.2.840.10008.1.2.1")
        .text(0x0020, 0x000E, "UI", "1.2.826.0.1.1");
    noPixels.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2).fill(300, 0);
    folder.write("no_pixels.dcm", noPixels.bytes());
    std::vector<std::uint8_t> truncated = sliceBytes(axialStack(1)[0]);
    truncated.resize(200);
    folder.write("truncated.dcm", truncated);
    std::filesystem::create_directory(folder.path() / "subfolder");

    const SeriesIndex index = indexQuietly(folder);
    EXPECT_EQ(index.filesRead, 32);
    EXPECT_EQ(index.filesPassedOver, 3);
    ASSERT_EQ(index.series.size(), 2u);
    const Series& axialSeries = index.series[0];
    EXPECT_EQ(axialSeries.sliceCount, 22);
    ASSERT_EQ(axialSeries.volumeSets.size(), 3u);
    EXPECT_EQ(contents(axialSeries.volumeSets[0].volumes.at(0)), counting(20));
    std::vector<std::uint16_t> strangers;
    for (const std::size_t set : {1u, 2u}) {
        ASSERT_EQ(axialSeries.volumeSets[set].volumes.size(), 1u);
        const Volume& volume = axialSeries.volumeSets[set].volumes[0];
        ASSERT_EQ(volume.slices.size(), 1u);
        strangers.push_back(contentOf(volume.slices[0]));
    }
    std::sort(strangers.begin(), strangers.end());
    EXPECT_EQ(strangers, (std::vector<std::uint16_t>{500, 600}));
    const Series& mr = index.series[1];
    EXPECT_EQ(mr.modality, "MR");
    EXPECT_EQ(mr.rows, 16);
    ASSERT_EQ(mr.volumeSets.size(), 1u);
    EXPECT_EQ(contents(mr.volumeSets[0].volumes.at(0)), counting(10, 1000));
}

// Stacks that are not evenly spaced along their normal still open, with one message each.
TEST(SeriesIndex, TellsOfGantryTiltAndMissingSlices) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Slice>&)> change;
        std::vector<std::uint16_t> order;
        double spacing;
        bool uneven;
        double tilt;
        std::vector<std::string> messages;
    };
    std::vector<std::uint16_t> withoutThree = counting(40);
    withoutThree.erase(withoutThree.begin() + 10, withoutThree.begin() + 13);
    const double tan15 = std::tan(15.0 * std::numbers::pi / 180.0);
    const std::vector<Case> cases = {
        {"gantry tilted by 15 degrees",
         [&](std::vector<Slice>& slices) {
             for (Slice& s : slices) (*s.position)[1] += (*s.position)[2] * tan15;
         },
         counting(40),
         2.5,
         false,
         15.0,
         {"Gantry tilt of 15 degrees: the slices are not stacked along their normal. The slices "
          "are shown as acquired."}},
        {"three slices missing",
         [](std::vector<Slice>& slices) { slices.erase(slices.begin() + 10, slices.begin() + 13); },
         withoutThree,
         2.5,
         true,
         0.0,
         {"Uneven slice spacing: steps from 2.5 to 10 mm where most are 2.5 mm; slices may be "
          "missing. The slices are shown as acquired."}},
        {"three positions not given: the instance numbers decide",
         [](std::vector<Slice>& slices) {
             for (Slice& s : slices) s.instance = 40 - s.content;
             for (const int k : {3, 20, 31}) slices[static_cast<std::size_t>(k)].position.reset();
         },
         [] {
             std::vector<std::uint16_t> reversed = counting(40);
             std::reverse(reversed.begin(), reversed.end());
             return reversed;
         }(),
         1.0,
         false,
         0.0,
         {}}, // the slice thickness, which these files leave at its default
        {"a tilt below a degree is no tilt",
         [](std::vector<Slice>& slices) {
             for (Slice& s : slices) (*s.position)[0] += (*s.position)[2] * 0.01;
         },
         counting(40),
         2.5,
         false,
         0.0,
         {}},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        std::vector<Slice> slices = axialStack(40);
        c.change(slices);
        writeSlices(folder, slices);
        const SeriesIndex index = indexQuietly(folder);
        const Volume& volume = onlyVolume(index);
        EXPECT_EQ(contents(volume), c.order) << c.name;
        EXPECT_NEAR(volume.spacing, c.spacing, 1e-9) << c.name;
        EXPECT_NEAR(volume.tiltDegrees, c.tilt, 1e-6) << c.name;
        EXPECT_EQ(volume.unevenSpacing, c.uneven) << c.name;
        EXPECT_EQ(volume.messages, c.messages) << c.name;
    }
}

// Positions that repeat: several volumes of one geometry, told apart by echo, time point or
// acquisition, else by the order in which each position repeats.
TEST(SeriesIndex, SplitsRepeatedPositionsIntoVolumes) {
    struct Case {
        const char* name;
        int volumes;
        std::function<void(Slice&, int volume)> mark;
        std::vector<std::int32_t> keys; // echo, temporal, acquisition of the volumes in order
    };
    const std::vector<Case> cases = {
        {"two echoes", 2, [](Slice& s, int v) { s.echo = v + 1; }, {1, 0, 0, 2, 0, 0}},
        {"five temporal positions, acquisition numbered per slice",
         5,
         [](Slice& s, int v) {
             s.temporal = v + 1;
             s.acquisition = s.content;
         },
         {0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0}},
        {"two echoes at each of two time points",
         4,
         [](Slice& s, int v) {
             s.echo = v / 2 + 1;
             s.temporal = v % 2 + 1;
         },
         {1, 1, 0, 1, 2, 0, 2, 1, 0, 2, 2, 0}},
        {"three acquisitions",
         3,
         [](Slice& s, int v) { s.acquisition = 7 + v; },
         {0, 0, 7, 0, 0, 8, 0, 0, 9}},
        {"nothing tells them apart: instance order",
         3,
         [](Slice& s, int v) { s.instance += 100 * v; },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        std::vector<Slice> slices;
        for (int v = 0; v < c.volumes; ++v)
            for (Slice s : axialStack(12, static_cast<std::uint16_t>(100 * v), 3 + v)) {
                c.mark(s, v);
                slices.push_back(s);
            }
        writeSlices(folder, slices);
        const SeriesIndex index = indexQuietly(folder);
        ASSERT_EQ(index.series.size(), 1u) << c.name;
        ASSERT_EQ(index.series[0].volumeSets.size(), 1u) << c.name;
        const std::vector<Volume>& volumes = index.series[0].volumeSets[0].volumes;
        ASSERT_EQ(volumes.size(), static_cast<std::size_t>(c.volumes)) << c.name;
        std::vector<std::int32_t> keys;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            EXPECT_EQ(contents(volumes[v]), counting(12, static_cast<std::uint16_t>(100 * v)))
                << c.name << ", volume " << v;
            EXPECT_TRUE(volumes[v].messages.empty()) << c.name;
            keys.insert(keys.end(), {volumes[v].echoNumber, volumes[v].temporalPosition,
                                     volumes[v].acquisitionNumber});
        }
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// A multi-frame file is a volume of its own: its frames in file order, as many as it holds.
TEST(SeriesIndex, MultiFrameFilesStandAlone) {
    TemporaryFolder folder;
    writeSlices(folder, axialStack(3));
    Slice first = axialStack(1)[0];
    DicomBuilder b;
    b.preamble().transferSyntax("1.2.840.10008.1.2.1").text(0x0020, 0x000E, "UI", first.uid);
    b.text(0x0028, 0x0008, "IS", "1000").uint16(0x0028, 0x0010, 8).uint16(0x0028, 0x0011, 8);
    b.uint16(0x0028, 0x0100, 16);
    folder.write("multiframe.dcm", pixels16(b, counting(64 * 5)).bytes());
    const SeriesIndex index = indexQuietly(folder);
    ASSERT_EQ(index.series.size(), 1u);
    const Series& series = index.series[0];
    EXPECT_EQ(series.sliceCount, 8);
    ASSERT_EQ(series.volumeSets.size(), 2u);
    const Volume& frames = series.volumeSets[0].volumes.at(0);
    ASSERT_EQ(frames.slices.size(), 5u) << "1000 frames claimed, 5 held";
    EXPECT_EQ(frames.slices[4].frame, 5);
    EXPECT_EQ(frames.slices[4].file->frameCount, 5);
    const auto found = findFile(index, (folder.path() / "multiframe.dcm").string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->volumeSet, 0u);
    EXPECT_EQ(found->slice, 0u);
}

// A hundred thousand files that claim one series, one position and one header: each is a volume
// of one slice, in the order the files were read.
TEST(SeriesIndex, ManyFilesClaimingOneSliceStayApart) {
    TemporaryFolder folder;
    const std::string path = folder.write("claimed.dcm", sliceBytes(axialStack(1)[0]));
    const auto file = readIndexedFile(path);
    ASSERT_TRUE(file);
    const auto shared = std::make_shared<const IndexedFile>(*file);
    const SeriesIndex index = gatherSeries(folder.path().string(), std::vector(100000, shared));
    ASSERT_EQ(index.series.size(), 1u);
    EXPECT_EQ(index.series[0].sliceCount, 100000);
    ASSERT_EQ(index.series[0].volumeSets.size(), 1u);
    EXPECT_EQ(index.series[0].volumeSets[0].volumes.size(), 100000u);
    EXPECT_FALSE(readIndexedFile((folder.path() / "absent.dcm").string()));
}

namespace {

// The record a parse of the whole file gives, for files the index keeps.
std::optional<FieldList> wholeFileFields(const std::string& path) {
    const ThreadMessageSilence quiet;
    const MappedFile file(path);
    DICOMdata data;
    FrameTable frames;
    PaletteTables palettes;
    bool imageOK = false, headerOK = false;
    parseDICOMstream(file.bytes(), imageOK, headerOK, data, frames, palettes);
    if (!imageOK || !headerOK) return std::nullopt;
    return describeFields(data);
}

} // namespace

// The index reads the first bytes of a file alone when they hold the whole header; a header
// that reaches further is read from the whole file, with the same result.
TEST(SeriesIndex, HeadersReachingBeyondTheFirstBytesAreReadWhole) {
    struct Case {
        const char* name;
        std::size_t privateBytes; // a private element before the image description
    };
    for (const Case& c : std::vector<Case>{{"short header", 100},
                                           {"header ending near the first bytes", 65000},
                                           {"header of 100 KB", 100000},
                                           {"header of 1 MB", 1 << 20}}) {
        TemporaryFolder folder;
        DicomBuilder b;
        b.preamble().transferSyntax("1.2.840.10008.1.2.1");
        b.header(0x0009, 0x1010, "OB", static_cast<std::uint32_t>(c.privateBytes))
            .fill(c.privateBytes, 0x20);
        b.text(0x0020, 0x000E, "UI", "1.2.3").text(0x0020, 0x0032, "DS", "1\\2\\3");
        b.uint16(0x0028, 0x0010, 256).uint16(0x0028, 0x0011, 256).uint16(0x0028, 0x0100, 16);
        const std::string path =
            folder.write("slice.dcm", pixels16(b, std::vector<std::uint16_t>(65536, 9)).bytes());
        const auto file = readIndexedFile(path);
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->header.imageStart, static_cast<std::int64_t>(b.size()) - 131072) << c.name;
        EXPECT_EQ(describeFields(file->header), wholeFileFields(path)) << c.name;
    }
}

TEST(CorpusSeriesIndex, HeadersAreThoseOfTheWholeFile) {
    DIB_REQUIRE_CORPUS();
    int kept = 0;
    for (const auto& path : corpusFiles("dicom")) {
        const auto file = readIndexedFile(path.string());
        const auto whole = wholeFileFields(path.string());
        if (!file) continue;
        ++kept;
        EXPECT_EQ(describeFields(file->header), whole) << path;
    }
    EXPECT_GT(kept, 10);
}

// A deflated slice is indexed from its header alone, its pixel data never inflated. Bombs (small
// files inflating to far more than the memory budget) are passed over at once: one whose pixel
// data claims more than the budget, and one whose header inflates beyond a worker's share of it,
// for the workers share the budget.
TEST(SeriesIndex, DeflatedFilesAreIndexedWithinTheMemoryBudget) {
    TemporaryFolder folder;
    // Bytes that deflate cannot shrink much: a file smaller than any DICOM file is not read.
    std::vector<std::uint8_t> ramp(256);
    std::iota(ramp.begin(), ramp.end(), std::uint8_t{0});
    const std::vector<Slice> stack = axialStack(3);
    for (std::size_t i = 0; i < stack.size(); ++i)
        folder.write("slice" + std::to_string(i) + ".dcm", deflatedSliceBytes(stack[i], ramp));
    Slice vast = stack[0];
    vast.rows = 1024;
    vast.columns = 2048;
    folder.write("claims4MiB.dcm", deflatedSliceBytes(vast, ramp));
    Slice deep = stack[0];
    deep.position = Vector3{0, 0, 100};
    folder.write("header1.5MiB.dcm", deflatedSliceBytes(deep, std::vector<std::uint8_t>(3 << 19)));
    setMemoryBudget(2 << 20);
    const SeriesIndex shared = indexQuietly(folder, 2);
    const SeriesIndex whole = indexQuietly(folder, 1);
    setMemoryBudget(0);
    ASSERT_EQ(shared.series.size(), 1u);
    EXPECT_EQ(shared.filesPassedOver, 2);
    const Volume& volume = shared.series[0].volumeSets.at(0).volumes.at(0);
    ASSERT_EQ(volume.slices.size(), 3u);
    for (const SliceEntry& slice : volume.slices) {
        EXPECT_TRUE(slice.file->deflated);
        EXPECT_FALSE(slice.file->header.inflatedFile);
        EXPECT_EQ(slice.file->frameCount, 1);
    }
    EXPECT_EQ(whole.filesPassedOver, 1) << "one worker has the whole budget";
}

TEST(SeriesIndex, AnEmptyOrMissingFolderGivesAnEmptyIndex) {
    TemporaryFolder folder;
    EXPECT_TRUE(indexQuietly(folder).series.empty());
    const SeriesIndex missing = indexFolder((folder.path() / "gone").string());
    EXPECT_TRUE(missing.series.empty());
    EXPECT_EQ(missing.filesRead, 0);
}

TEST(SeriesIndex, StopsWhenCancelled) {
    TemporaryFolder folder;
    writeSlices(folder, axialStack(30));
    std::atomic<bool> cancel{true};
    IndexOptions options;
    options.cancel = &cancel;
    const SeriesIndex index = indexFolder(folder.path().string(), options);
    EXPECT_EQ(index.filesRead, 0);
    EXPECT_EQ(index.filesPassedOver, 0);
}

// Files of one series, orientation and matrix that differ in pixel spacing or in where their
// plane starts (two fields of view, two stations) are stacks of their own, each evenly spaced;
// differences that are rounding stay one stack (tests/data/geometry/make_geometry.py, whose
// references.txt gives the stacks; slice k holds k + 1, the variants alternating along z).
TEST(SeriesIndex, PixelSpacingAndInPlanePositionSplitStacks) {
    const std::filesystem::path fixtures = std::filesystem::path(DIB_TEST_DATA) / "geometry";
    const struct {
        const char* folder;
        std::vector<std::vector<std::uint16_t>> sets;
        double spacing;
    } cases[] = {
        {"two_spacings", {{1, 3, 5, 7}, {2, 4, 6, 8}}, 4.0},
        {"two_positions", {{1, 3, 5, 7}, {2, 4, 6, 8}}, 4.0},
        {"one_stack", {{1, 2, 3, 4, 5, 6, 7, 8}}, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const SeriesIndex index = indexFolder((fixtures / c.folder).string());
        ASSERT_EQ(index.series.size(), 1u);
        std::vector<std::vector<std::uint16_t>> sets;
        for (const VolumeSet& set : index.series[0].volumeSets) {
            ASSERT_EQ(set.volumes.size(), 1u);
            const Volume& volume = set.volumes[0];
            sets.push_back(contents(volume));
            EXPECT_NEAR(volume.spacing, c.spacing, 1e-9);
            EXPECT_TRUE(volume.messages.empty());
            const DICOMdata& first = volume.slices.front().file->header;
            for (const SliceEntry& slice : volume.slices) {
                EXPECT_NEAR(slice.file->header.xMM, first.xMM, 1e-3);
                EXPECT_NEAR((*slice.position)[0], (*volume.slices.front().position)[0], 1e-3);
            }
        }
        std::sort(sets.begin(), sets.end());
        EXPECT_EQ(sets, c.sets);
    }
}

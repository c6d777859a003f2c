// Indexing a folder of one-file-per-slice CT series: 200 and 1000 files of 512 × 512 16-bit
// slices named at random, headers read by one and by two workers.
#include "DICOMdataFields.h"
#include "DicomBuilder.h"
#include "SeriesIndex.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

// Joins the values with backslashes, the DICOM separator for multi-valued DS text, so six numbers
// give five separators.
std::string decimals(std::initializer_list<double> values) {
    std::string text;
    for (const double value : values) {
        if (!text.empty()) text.push_back('\\');
        text.append(formatNumber(value));
    }
    return text;
}

// A folder of count slices at 1.25 mm steps, written once per size and kept for the run.
const TemporaryFolder& seriesFolder(int count) {
    // Kept for the whole run and keyed by count, so each size is written on its first call only,
    // before any timed loop, and later calls return the same folder.
    static std::map<int, std::unique_ptr<TemporaryFolder>> folders;
    auto& folder = folders[count];
    if (folder) return *folder;
    folder = std::make_unique<TemporaryFolder>();
    // The generator is seeded with the count, so the same names come back on every run, and random
    // names keep the folder's listing order apart from slice order.
    std::mt19937 random(static_cast<unsigned>(count));
    const std::vector<std::uint16_t> samples(512 * 512, 1000);
    for (int k = 0; k < count; ++k) {
        DicomBuilder b;
        b.preamble().transferSyntax("1.2.840.10008.1.2.1");
        b.text(0x0008, 0x0060, "CS", "CT").text(0x0008, 0x103E, "LO", "CHEST 1.25");
        b.text(0x0010, 0x0010, "PN", "BENCH^SERIES").text(0x0020, 0x000E, "UI", "1.2.826.0.1.9");
        // Instance numbers run opposite to position: k = 0 is instance count at z = 0, and k =
        // count − 1 is instance 1 at z = −1.25 × (count − 1).
        b.text(0x0020, 0x0013, "IS", std::to_string(count - k));
        b.text(0x0020, 0x0032, "DS", decimals({-250.0, -250.0, -1.25 * k}));
        b.text(0x0020, 0x0037, "DS", decimals({1, 0, 0, 0, 1, 0}));
        b.uint16(0x0028, 0x0010, 512).uint16(0x0028, 0x0011, 512).uint16(0x0028, 0x0100, 16);
        b.uint16(0x0028, 0x0101, 12)
            .text(0x0028, 0x1050, "DS", "40")
            .text(0x0028, 0x1051, "DS", "400");
        folder->write(std::to_string(random()) + ".dcm", pixels16(b, samples).bytes());
    }
    return *folder;
}

void indexSeriesFolder(benchmark::State& state) {
    const std::string folder = seriesFolder(static_cast<int>(state.range(0))).path().string();
    IndexOptions options;
    options.workers = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        const SeriesIndex index = indexFolder(folder, options);
        // The check is inside the timed loop, so a run that does not gather every file into the
        // first series is reported as an error rather than timed.
        if (index.series.empty() || index.series[0].sliceCount != state.range(0))
            state.SkipWithError("the series was not found whole");
    }
    // The items are files, so the reported rate is files indexed per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The product gives four runs: 200 or 1000 files, each read by 1 or 2 workers.
BENCHMARK(indexSeriesFolder)
    ->ArgsProduct({{200, 1000}, {1, 2}})
    ->ArgNames({"files", "workers"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

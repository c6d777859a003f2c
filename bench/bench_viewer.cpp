// The viewer's hot paths on a generated 200-frame 512 × 512 16-bit file: open to first picture,
// and a slice step (load, window, render) at zoom 100 and at zoom 200 with smoothing.
#include "DicomBuilder.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint16_t side = 512;
constexpr int frames = 200;

// Frame f holds a ramp shifted by f, so that every step really changes the picture.
const std::string& seriesFile() {
    static TemporaryFolder folder;
    static const std::string path = [] {
        DicomBuilder builder;
        builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
        builder.text(0x0008, 0x0060, "CS", "CT").text(0x0028, 0x0008, "IS", std::to_string(frames));
        builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
        builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12);
        builder.text(0x0028, 0x1050, "DS", "40").text(0x0028, 0x1051, "DS", "400");
        builder.text(0x0028, 0x1052, "DS", "-1024").text(0x0028, 0x1053, "DS", "1");
        std::vector<std::uint16_t> samples(std::size_t{side} * side * frames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<std::uint16_t>((i % side) * 4 + i / (std::size_t{side} * side));
        return folder.write("series.dcm", pixels16(builder, samples).bytes());
    }();
    return path;
}

Viewer makeViewer(RecordingWindow& screen) {
    return Viewer(screen, [](const std::string&) { return std::optional<Picture>(); });
}

void openToFirstPicture(benchmark::State& state) {
    RecordingWindow screen;
    Viewer viewer = makeViewer(screen);
    const std::string& file = seriesFile();
    for (auto _ : state) viewer.openImage(file);
}

void sliceStep(benchmark::State& state) {
    RecordingWindow screen;
    Viewer viewer = makeViewer(screen);
    viewer.openImage(seriesFile());
    viewer.setDCMzoomPct(static_cast<std::int32_t>(state.range(0)));
    std::int32_t slice = 1;
    for (auto _ : state) {
        slice = slice % frames + 1;
        viewer.setDCMslice(slice);
    }
    state.counters["picture"] = screen.picture.width;
}

} // namespace

BENCHMARK(openToFirstPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(sliceStep)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

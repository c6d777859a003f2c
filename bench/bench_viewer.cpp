// The viewer's hot paths on a generated 200-frame 512 × 512 16-bit file: open to first picture,
// and a slice step (load, window, render) at zoom 100 and at zoom 200 with smoothing.
#include "BenchSeries.h"
#include "RecordingWindow.h"
#include "Viewer.h"

#include <benchmark/benchmark.h>

namespace {

Viewer makeViewer(RecordingWindow& screen) {
    return Viewer(screen, [](const std::string&) { return std::optional<Picture>(); });
}

void openToFirstPicture(benchmark::State& state) {
    RecordingWindow screen;
    Viewer viewer = makeViewer(screen);
    const std::string& file = benchSeriesFile();
    for (auto _ : state) viewer.openImage(file);
}

void sliceStep(benchmark::State& state) {
    RecordingWindow screen;
    Viewer viewer = makeViewer(screen);
    viewer.openImage(benchSeriesFile());
    viewer.setDCMzoomPct(static_cast<std::int32_t>(state.range(0)));
    std::int32_t slice = 1;
    for (auto _ : state) {
        slice = slice % benchSeriesFrames + 1;
        viewer.setDCMslice(slice);
    }
    state.counters["picture"] = screen.picture.width;
}

} // namespace

BENCHMARK(openToFirstPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(sliceStep)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

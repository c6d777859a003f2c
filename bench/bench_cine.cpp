// Cine play in the real window (offscreen platform), overlay on: frames per second over a
// generated 200-frame 512 × 512 16-bit file, at zoom 100 and at zoom 200 with smoothing, and at
// zoom 100 over its RLE, lossless JPEG and JPEG 2000 copies (frames decoded ahead); and over the
// same series written one slice a file (series loading on), uncompressed and compressed.
#include "BenchSeries.h"
#include "Messages.h"
#include "TDcmImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

namespace {

// Plays until `count` frames were shown and returns the seconds it took.
double playFrames(TDcmImage& window, int count) {
    int shown = 0;
    QEventLoop loop;
    const auto connection = QObject::connect(&window, &TDcmImage::sliceShown, &loop, [&] {
        if (++shown == count) loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    window.findChild<QToolButton*>("btnPlay")->click();
    loop.exec();
    window.findChild<QToolButton*>("btnPause")->click();
    QObject::disconnect(connection);
    return elapsed.nsecsElapsed() / 1e9;
}

void playSeries(benchmark::State& state, const std::string& file, int zoom,
                bool seriesLoading = false) {
    ScopedMessageRecorder quiet;
    TDcmImage window;
    window.viewer().state().seriesLoading = seriesLoading;
    window.show();
    window.setProperty("DCMfilename", QString::fromStdString(file));
    window.setProperty("DCMzoomPct", zoom);
    window.setProperty("DCMsmoothOn", true);
    window.findChild<QToolButton*>("btnOverlay")->click(); // white text
    const int perIteration = benchSeriesFrames;
    int total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double taken = playFrames(window, perIteration);
        state.SetIterationTime(taken);
        seconds += taken;
        total += perIteration;
    }
    state.counters["fps"] = total / seconds;
}

void cinePlay(benchmark::State& state) {
    playSeries(state, benchSeriesFile(), static_cast<int>(state.range(0)));
}

void cinePlayCompressed(benchmark::State& state) {
    const auto codec = static_cast<BenchCodec>(state.range(0));
    state.SetLabel(benchCodecName(codec));
    const std::string& file = compressedBenchSeries(codec);
    if (file.empty()) {
        state.SkipWithError("the peer's encoder is not installed (dcmtk, libgdcm-tools)");
        return;
    }
    playSeries(state, file, 100);
}

// A series of 200 files of one slice each, read (and, compressed, decoded) ahead.
void cinePlayFiles(benchmark::State& state) {
    const std::optional<BenchCodec> codec =
        state.range(0) < 0 ? std::nullopt : std::optional(static_cast<BenchCodec>(state.range(0)));
    state.SetLabel(codec ? benchCodecName(*codec) : "uncompressed");
    const std::string& file = benchSeriesFolderFile(codec);
    if (file.empty()) {
        state.SkipWithError("the peer's encoder is not installed (dcmtk, libgdcm-tools)");
        return;
    }
    playSeries(state, file, 100, true);
}

} // namespace

BENCHMARK(cinePlayFiles)
    ->Arg(-1)
    ->Arg(static_cast<int>(BenchCodec::losslessJpeg))
    ->Arg(static_cast<int>(BenchCodec::jpeg2000Lossless))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(cinePlay)
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(cinePlayCompressed)
    ->Arg(static_cast<int>(BenchCodec::rle))
    ->Arg(static_cast<int>(BenchCodec::losslessJpeg))
    ->Arg(static_cast<int>(BenchCodec::jpeg2000Lossless))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// Cine play in the real window (offscreen platform), overlay on: frames per second over a
// generated 200-frame 512 × 512 16-bit file, at zoom 100 and at zoom 200 with smoothing.
#include "DicomBuilder.h"
#include "Messages.h"
#include "TDcmImage.h"
#include "TemporaryFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

namespace {

constexpr std::uint16_t side = 512;
constexpr int frames = 200;

const std::string& seriesFile() {
    static TemporaryFolder folder;
    static const std::string path = [] {
        DicomBuilder builder;
        builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
        builder.text(0x0010, 0x0010, "PN", "Bench^Cine").text(0x0008, 0x0060, "CS", "CT");
        builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
        builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
        builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12);
        std::vector<std::uint16_t> samples(std::size_t{side} * side * frames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<std::uint16_t>((i % side) * 4 + i / (std::size_t{side} * side));
        return folder.write("series.dcm", pixels16(builder, samples).bytes());
    }();
    return path;
}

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

void cinePlay(benchmark::State& state) {
    ScopedMessageRecorder quiet;
    TDcmImage window;
    window.show();
    window.setProperty("DCMfilename", QString::fromStdString(seriesFile()));
    window.setProperty("DCMzoomPct", static_cast<int>(state.range(0)));
    window.setProperty("DCMsmoothOn", true);
    window.findChild<QToolButton*>("btnOverlay")->click(); // white text
    const int perIteration = frames;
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

} // namespace

BENCHMARK(cinePlay)
    ->Arg(100)
    ->Arg(200)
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

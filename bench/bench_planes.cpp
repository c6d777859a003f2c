// The planes of a 512 × 512 × 500 CT-like volume: one coronal or sagittal slice resliced and
// windowed (goal: 5 ms at most), and a cross-hair drag redrawing the three planes at their
// on-screen size (goal: 60 frames a second or more, i.e. 16.7 ms a frame at most).
// bench/peers.sh reports the reslice beside numpy's.
#include "PlanesView.h"
#include "ViewerState.h"
#include "WindowLevel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr std::int64_t side = 512, slices = 500;

// Smooth anatomy-like values in Hounsfield units (stored + -1024) with noise, stored axially.
std::shared_ptr<const VoxelVolume> ctVolume() {
    static const std::shared_ptr<const VoxelVolume> shared = [] {
        auto volume = std::make_shared<VoxelVolume>();
        volume->dims = {side, side, slices};
        volume->voxels.resize(static_cast<std::size_t>(side * side * slices));
        std::mt19937 noise(1);
        std::size_t i = 0;
        for (std::int64_t z = 0; z < slices; ++z)
            for (std::int64_t y = 0; y < side; ++y)
                for (std::int64_t x = 0; x < side; ++x)
                    volume->voxels[i++] = static_cast<std::int16_t>(
                        1024 + 400 * std::sin(x / 40.0) * std::cos(y / 50.0 + z / 30.0) +
                        static_cast<int>(noise() % 64));
        volume->intercept = -1024.0f;
        volume->geometry.voxelSizes = {0.7, 0.7, 1.25};
        volume->layout = displayLayout(volume->dims, volume->geometry);
        return volume;
    }();
    return shared;
}

ViewerState greyLook() {
    ViewerState look;
    buildColourTables(look);
    return look;
}

void ResliceAndWindow(benchmark::State& state) {
    const auto plane = static_cast<Plane>(state.range(0));
    const auto volume = ctVolume();
    const PlaneColours colours = planeColours(*volume, 40, 400, greyLook());
    const PlaneGrid grid = planeGrid(*volume, plane);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(grid.width * grid.height));
    std::int64_t slice = 0;
    for (auto _ : state) {
        windowPlane(*volume, plane, slice, colours, picture);
        benchmark::DoNotOptimize(picture.data());
        slice = (slice + 7) % grid.slices; // not the slice the caches just held
    }
    state.SetLabel(plane == Plane::axial     ? "axial"
                   : plane == Plane::coronal ? "coronal"
                                             : "sagittal");
}
BENCHMARK(ResliceAndWindow)
    ->Arg(static_cast<int>(Plane::axial))
    ->Arg(static_cast<int>(Plane::coronal))
    ->Arg(static_cast<int>(Plane::sagittal))
    ->Unit(benchmark::kMillisecond);

// A drag across the axial plane moves the coronal and sagittal slices: each step redraws the
// three planes (1536 × 600 pixels of window) as the screen would.
void CrossHairDrag(benchmark::State& state) {
    PlanesView planes(nullptr);
    planes.resize(1536, 600);
    planes.setVolume(ctVolume(), {256, 256, 250}, "bench");
    planes.setLook(40, 400, greyLook());
    QPixmap frame(planes.size());
    std::int64_t step = 0;
    for (auto _ : state) {
        planes.setPoint({100 + step % 300, 100 + (step * 3) % 300, 250});
        planes.render(&frame);
        ++step;
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CrossHairDrag)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

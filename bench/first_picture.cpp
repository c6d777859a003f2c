// Time to the first picture of a large JPEG 2000 image at best fit in a 1000 × 800 picture area,
// for bench/peers.sh: shown first at the resolution the zoom needs (as di_view does) beside
// decoded whole before it is shown. Prints "first-picture <reduced s> <whole s> <whole
// replaces reduced s>", the best of three runs each.
#include "RecordingWindow.h"
#include "Viewer.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
    double firstPicture = 0.0;
    double wholePicture = 0.0; // from the open, the whole slice shown in place of the reduced
};

Timing show(const std::string& path, bool reduced) {
    RecordingWindow window;
    window.area = {1000, 800};
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    viewer.state().DCMbestFitZoom = true;
    viewer.state().reducedFirstPicture = reduced;
    const auto start = Clock::now();
    viewer.openImage(path);
    Timing timing;
    timing.firstPicture = since(start);
    if (!viewer.state().imageOK || window.picturesShown == 0) {
        std::cerr << path << ": not shown\n";
        std::exit(1);
    }
    // The decode of the whole slice ends before the next run starts, so that it runs alone.
    while (viewer.state().loadedReduction > 0 && !viewer.collectFullResolution())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timing.wholePicture = since(start);
    return timing;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: first_picture FILE\n";
        return 2;
    }
    Timing reduced{1e30, 1e30}, whole{1e30, 1e30};
    for (int run = 0; run < 3; ++run) {
        const Timing r = show(argv[1], true), w = show(argv[1], false);
        reduced.firstPicture = std::min(reduced.firstPicture, r.firstPicture);
        reduced.wholePicture = std::min(reduced.wholePicture, r.wholePicture);
        whole.firstPicture = std::min(whole.firstPicture, w.firstPicture);
    }
    std::cout << "first-picture " << reduced.firstPicture << ' ' << whole.firstPicture << ' '
              << reduced.wholePicture << '\n';
}

// Writes the phantom series that a first start of the viewer shows: one multi-frame 16-bit CT
// volume of 256 x 256 x 48, in Hounsfield units through a rescale of -1024 — air around an
// elliptic body of soft tissue with a bone ring, two lungs that grow and shrink along the
// volume, a spine and a contrast-filled vessel. Usage: make_phantom OUT.dcm
#include "DicomBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int side = 256;
constexpr double scale = 128.0 / side; // the anatomy is drawn on a 128-pixel grid
constexpr int frames = 48;

bool inside(double x, double y, double centreX, double centreY, double radiusX, double radiusY) {
    const double dx = (x - centreX) / radiusX, dy = (y - centreY) / radiusY;
    return dx * dx + dy * dy <= 1.0;
}

// The tissue at one point of one slice, in Hounsfield units.
double hounsfield(double x, double y, double slice) {
    const double along = std::sin(3.14159265 * slice / frames); // 0 at the ends, 1 in the middle
    if (!inside(x, y, 64, 66, 56, 44)) return -1000;            // air
    if (!inside(x, y, 64, 66, 52, 40)) return 700;              // ribs and skin as one ring
    if (inside(x, y, 64, 100, 9, 8)) return 900;                // vertebra
    if (inside(x, y, 76, 60, 5, 5)) return 250;                 // vessel with contrast
    const double lung = 10 + 12 * along;
    if (inside(x, y, 38, 62, 16, lung) || inside(x, y, 90, 62, 16, lung)) return -850;
    return 40; // soft tissue
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_phantom OUT.dcm\n");
        return 2;
    }
    DicomBuilder builder;
    builder.preamble().transferSyntax("1.2.840.10008.1.2.1");
    builder.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2.1"); // enhanced CT
    builder.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7433.2");
    builder.text(0x0008, 0x0020, "DA", "20261215").text(0x0008, 0x0060, "CS", "CT");
    builder.text(0x0010, 0x0010, "PN", "Phantom^Thorax").text(0x0010, 0x0020, "LO", "DIB-0001");
    builder.text(0x0018, 0x0050, "DS", "2.5");
    builder.text(0x0020, 0x0010, "SH", "1");
    builder.text(0x0028, 0x0030, "DS", "1.25\\1.25");
    builder.uint16(0x0028, 0x0002, 1).text(0x0028, 0x0004, "CS", "MONOCHROME2");
    builder.text(0x0028, 0x0008, "IS", std::to_string(frames));
    builder.uint16(0x0028, 0x0010, side).uint16(0x0028, 0x0011, side);
    builder.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 12).uint16(0x0028, 0x0102, 11);
    builder.uint16(0x0028, 0x0103, 0);
    builder.text(0x0028, 0x1050, "DS", "40").text(0x0028, 0x1051, "DS", "400");
    builder.text(0x0028, 0x1052, "DS", "-1024").text(0x0028, 0x1053, "DS", "1");
    std::vector<std::uint16_t> samples;
    samples.reserve(std::size_t{side} * side * frames);
    std::uint32_t noise = 20261215;
    for (int slice = 0; slice < frames; ++slice)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const double value =
                    hounsfield(x * scale, y * scale, slice) + 1024 + (noise >> 28) - 8;
                samples.push_back(static_cast<std::uint16_t>(std::clamp(value, 0.0, 4095.0)));
            }
    const auto bytes = pixels16(builder, samples).bytes();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

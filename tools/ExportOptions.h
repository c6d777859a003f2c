#pragma once
// di_export's command line: the files, the one verb and the settings, each value checked before
// any file is opened, and where each file's output goes.
#include "Reslice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that cannot be run as given; its text names the argument at fault.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Verb { none, info, tags, png, raw, allSlices };

struct Options {
    std::vector<std::string> files;
    Verb verb = Verb::none;
    std::string verbArgument; // as given: "--png", ...
    std::string output;
    std::optional<std::int32_t> scheme, zoom, volume, slice;
    std::optional<bool> smooth;
    bool overlay = false;
    bool series = false; // a file of a series opens as its volume
    std::optional<double> width, center;
    // A plane of the volume, written in place of the slice as stored (--png and --raw).
    std::optional<Plane> plane;
    // Printed after the verb, on the slice shown: a distance between two points and the
    // statistics of a rectangle of pixels (X, Y, width, height), in the slice's pixels.
    std::optional<std::array<double, 4>> measure;
    std::optional<std::array<std::int32_t, 4>> roi;
    // The rectangle's statistics over slices A to B (1-based, inclusive) rather than on one.
    std::optional<std::array<std::int32_t, 2>> slices;
    bool measures() const { return measure || roi; }
};

// Reads the command line; throws UsageError when it is not a valid one.
Options parseArguments(const std::vector<std::string>& arguments);

// Where each file's output goes: the output itself for one file, or a name in the output folder
// for several (or when the output is a folder already). Throws UsageError when two files would
// write the same name, or a single picture's name does not end in .png.
std::vector<std::string> outputNames(const Options& options);

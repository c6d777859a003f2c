/*
 * Turns the tool's argument list into Options and decides where each file's output goes.
 * parseArguments walks the arguments once: --overlay and --series set booleans, --info and --tags
 * pick a verb, arguments without a leading "--" become files, and every other option consumes the
 * next argument through takeValue. takeValue looks the option up first among the output verbs and
 * then in the settings table, where each entry pairs a parser with the Options field it fills.
 * Checks that involve several options run only after the whole line is read, and outputNames then
 * maps each file to its output path.
 */
#include "ExportOptions.h"

#include "Numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

namespace {

// The message quotes the refused value, or says "nothing" when the command line ended first, as in
// --zoom: expects a percentage above 0, got "0".
UsageError expected(const std::string& option, std::string_view what, const std::string* value) {
    return UsageError(option + ": expects " + std::string(what) + ", got " +
                      (value ? '"' + *value + '"' : std::string("nothing")));
}

std::optional<std::int32_t> positive(const std::string& text) {
    const auto value = parseInteger(text);
    // Zero and negatives are refused along with text parseInteger cannot read, so "0" and "-3"
    // both give nothing.
    return value && *value > 0 ? value : std::nullopt;
}

// The window's four schemes; it takes any number, but only these mean something.
std::optional<std::int32_t> colourScheme(const std::string& text) {
    const auto value = parseInteger(text);
    // Only 1, -1, 2 and -2 pass, so "3" and "0" are refused even though they parse.
    return value && (std::abs(*value) == 1 || std::abs(*value) == 2) ? value : std::nullopt;
}

std::optional<bool> onOff(const std::string& text) {
    // Only the exact lower-case words count; "On" or "1" are refused.
    if (text == "on" || text == "off") return text == "on";
    return std::nullopt;
}

std::optional<double> finite(const std::string& text) {
    const auto value = parseReal(text);
    // NaN and infinities from parseReal are refused, so later arithmetic only sees finite values.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::optional<Plane> planeNamed(const std::string& text) {
    if (text == "axial") return Plane::axial;
    if (text == "coronal") return Plane::coronal;
    if (text == "sagittal") return Plane::sagittal;
    return std::nullopt;
}

// Four numbers parted by commas, as "X1,Y1,X2,Y2".
template <class Number, auto parse>
std::optional<std::array<Number, 4>> fourNumbers(const std::string& text) {
    std::array<Number, 4> numbers{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first three numbers end at the next comma; the fourth runs to the end of the text.
        const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
        // A missing comma among the first three, or any comma left in the fourth, refuses the
        // text: "1,2,3" and "1,2,3,4,5" both give nothing.
        if (comma == std::string::npos || (i == 3 && text.find(',', start) != std::string::npos))
            return std::nullopt;
        const auto value = parse(text.substr(start, comma - start));
        if (!value) return std::nullopt;
        numbers[i] = *value;
        // For the fourth number start moves one past the end, but the loop stops before it is read
        // again.
        start = comma + 1;
    }
    return numbers;
}

std::optional<std::array<double, 4>> twoPoints(const std::string& text) {
    return fourNumbers<double, finite>(text);
}

// A rectangle of at least one pixel.
std::optional<std::array<std::int32_t, 4>> pixelRectangle(const std::string& text) {
    const auto numbers = fourNumbers<std::int32_t, parseInteger>(text);
    // Only width and height must be above 0; X and Y may be any integer, so "-5,0,10,10" passes.
    if (!numbers || (*numbers)[2] <= 0 || (*numbers)[3] <= 0) return std::nullopt;
    return numbers;
}

// Slices "A-B", from 1, A not above B.
std::optional<std::array<std::int32_t, 2>> sliceRange(const std::string& text) {
    // The text splits at the first dash; both sides must be above 0 and the second not below the
    // first, so "3-3" selects one slice and "5-2" is refused.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    const auto first = positive(text.substr(0, dash));
    const auto last = positive(text.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    return std::array{*first, *last};
}

// Stores the setting's value; false when the text is not one the setting takes.
using SettingTaker = bool (*)(Options&, const std::string&);

// One instantiation per setting: parse reads the text and field is the member it fills. On failure
// the field is left as it was, and a repeated option overwrites the earlier value.
template <auto parse, auto field> bool take(Options& options, const std::string& text) {
    const auto value = parse(text);
    if (value) options.*field = *value;
    return value.has_value();
}

struct Setting {
    std::string_view name;
    std::string_view expects;
    SettingTaker take;
};

// Each entry ties an option name to the words its error message uses and to the take instantiation
// that checks and stores its value; takeValue scans in order and the first matching name wins.
const Setting settings[] = {
    {"--scheme", "1, -1, 2 or -2", take<colourScheme, &Options::scheme>},
    {"--smooth", "on or off", take<onOff, &Options::smooth>},
    {"--zoom", "a percentage above 0", take<positive, &Options::zoom>},
    {"--volume", "a volume number above 0", take<positive, &Options::volume>},
    {"--slice", "a slice number", take<parseInteger, &Options::slice>},
    {"--width", "a number", take<finite, &Options::width>},
    {"--center", "a number", take<finite, &Options::center>},
    {"--plane", "axial, coronal or sagittal", take<planeNamed, &Options::plane>},
    {"--measure", "X1,Y1,X2,Y2", take<twoPoints, &Options::measure>},
    {"--roi", "X,Y,W,H with W and H above 0", take<pixelRectangle, &Options::roi>},
    {"--slices", "A-B, slices from 1 with A not above B", take<sliceRange, &Options::slices>},
};

struct OutputVerb {
    std::string_view name;
    Verb verb;
};

const OutputVerb outputVerbs[] = {
    {"--png", Verb::png}, {"--raw", Verb::raw}, {"--all-slices", Verb::allSlices}};

// Only one verb is allowed per command line: a second --png, or --info after --raw, throws, naming
// the second argument.
void setVerb(Options& options, Verb verb, const std::string& argument, const std::string& output) {
    if (options.verb != Verb::none)
        throw UsageError(
            argument + ": only one of --info, --tags, --png, --raw and --all-slices may be given");
    options.verb = verb;
    options.verbArgument = argument;
    options.output = output;
}

// An option that takes a value; value is null when the command line ends before it.
void takeValue(Options& options, const std::string& option, const std::string* value) {
    // Output verbs are matched before settings, and their value becomes options.output.
    for (const OutputVerb& verb : outputVerbs)
        if (option == verb.name) {
            // A name that looks like an option is more likely a forgotten output.
            if (!value || value->empty() || value->starts_with("--"))
                throw expected(option, "a file or folder name", value);
            return setVerb(options, verb.verb, option, *value);
        }
    for (const Setting& setting : settings)
        if (option == setting.name) {
            // A missing value and an unreadable one give the same message, built from the
            // setting's expects text.
            if (!value || !setting.take(options, *value))
                throw expected(option, setting.expects, value);
            return;
        }
    throw UsageError(option + ": unknown option");
}

bool hasPngExtension(const std::filesystem::path& path) {
    // Compared in lower case, so "scan.PNG" passes.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// One name a file in the output folder: NAME.png, NAME.raw or NAME (a folder of slices).
std::vector<std::string> namesInFolder(const Options& options) {
    // Each output name is the file's stem plus the verb's extension inside the output folder;
    // --all-slices gets no extension because each file writes a folder of slices.
    const std::filesystem::path folder = options.output;
    const char* extension = options.verb == Verb::png   ? ".png"
                            : options.verb == Verb::raw ? ".raw"
                                                        : "";
    std::vector<std::string> names;
    std::map<std::string, std::string> writers;
    for (const std::string& file : options.files) {
        const std::string name =
            (folder / (std::filesystem::path(file).stem().string() + extension)).string();
        // The map remembers which input first claimed each name, so "a/scan.dcm" and "b/scan.dcm",
        // both mapping to OUT/scan.png, are reported together instead of one overwriting the
        // other.
        const auto [earlier, fresh] = writers.emplace(name, file);
        if (!fresh)
            throw UsageError(options.verbArgument + ": " + earlier->second + " and " + file +
                             " would both write " + name);
        names.push_back(name);
    }
    return names;
}

} // namespace

Options parseArguments(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--overlay") {
            options.overlay = true;
        } else if (argument == "--series") {
            options.series = true;
        } else if (argument == "--info" || argument == "--tags") {
            setVerb(options, argument == "--info" ? Verb::info : Verb::tags, argument, "");
        } else if (!argument.starts_with("--")) {
            options.files.push_back(argument);
        } else {
            // The next argument is consumed as the value even when it looks like an option;
            // takeValue decides whether to refuse it, and at the end of the line it receives null.
            takeValue(options, argument, i + 1 < arguments.size() ? &arguments[i + 1] : nullptr);
            ++i;
        }
    }
    // The checks below run once every argument is known, so the order of options on the command
    // line does not matter to them.
    if (options.files.empty()) throw UsageError("no FILE given");
    // --measure or --roi alone is enough: the run prints measurements without a verb.
    if (options.verb == Verb::none && !options.measures())
        throw UsageError(
            "nothing to do: give --info, --tags, --png, --raw, --all-slices, --measure or --roi");
    if (options.slices && !options.roi) throw UsageError("--slices: goes with --roi");
    // --plane needs --png or --raw; with --info, --tags or --all-slices the message names that
    // verb.
    if (options.plane && options.verb != Verb::png && options.verb != Verb::raw)
        throw UsageError("--plane: goes with --png or --raw, not " +
                         (options.verbArgument.empty() ? "nothing" : options.verbArgument));
    return options;
}

std::vector<std::string> outputNames(const Options& options) {
    // Verbs that write no file get one empty name per file, so callers can still index the result
    // by file.
    if (options.verb == Verb::info || options.verb == Verb::tags || options.verb == Verb::none)
        return std::vector<std::string>(options.files.size());
    std::error_code error;
    // One file writes to output itself unless output is an existing folder; --all-slices always
    // writes a single file's slices under output. A failed folder check counts as not a folder.
    const bool single =
        options.files.size() == 1 &&
        (options.verb == Verb::allSlices || !std::filesystem::is_directory(options.output, error));
    if (!single) return namesInFolder(options);
    // The tool writes PNG only: a picture under another format's name would mislead whatever
    // opens it by its extension.
    if (options.verb == Verb::png && !hasPngExtension(options.output))
        throw expected(options.verbArgument, "a name ending in .png", &options.output);
    return {options.output};
}

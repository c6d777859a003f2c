// The folder index: the input is a folder of damaged headers, pieces separated by "DIBSLICE",
// each written as a file of its own. A piece's first byte says how many files beside it claim
// the same header (up to 256 in all, as when thousands of files name one series), which the
// gathering into series then sees. An enhanced multi-frame piece is also made into the volumes
// of its frames alone.
#include "FuzzSupport.h"
#include "SeriesIndex.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view separator = "DIBSLICE";
constexpr std::size_t mostFiles = 32;
constexpr std::size_t mostCopies = 4096;

std::vector<std::span<const std::uint8_t>> pieces(std::span<const std::uint8_t> input) {
    std::vector<std::span<const std::uint8_t>> found;
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::size_t start = 0;
    while (found.size() < mostFiles) {
        const std::size_t end = text.find(separator, start);
        found.push_back(input.subspan(start, std::min(end, text.size()) - start));
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    const std::string folder = scratchFolder() + "/series";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::size_t> copies;
    for (const auto piece : pieces({data, size})) {
        const std::string name = "slice" + std::to_string(copies.size());
        copies.push_back(piece.empty() ? 1 : std::size_t{piece[0]} + 1);
        writeScratchFile("series/" + name, piece.empty() ? piece : piece.subspan(1));
    }
    IndexOptions options;
    options.workers = size % 2 + 1;
    const SeriesIndex index = indexFolder(folder, options);
    findFile(index, folder + "/slice0");

    std::vector<std::shared_ptr<const IndexedFile>> claimed;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        auto file = readIndexedFile(folder + "/slice" + std::to_string(i));
        if (!file) continue;
        const auto shared = std::make_shared<const IndexedFile>(std::move(*file));
        volumesOfFile(shared);
        for (std::size_t c = 0; c < copies[i] && claimed.size() < mostCopies; ++c)
            claimed.push_back(shared);
    }
    gatherSeries(folder, std::move(claimed));
    return 0;
}

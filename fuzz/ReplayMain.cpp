// Without libFuzzer a target is a replay program: it runs its entry point once over every file
// named or found in the folders named (seeds, kept reproducers, the real-file corpus). A folder
// that does not exist is passed over, so the corpus may be absent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void replay(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
    // An exact-size copy, so that the sanitizer sees any read past the end.
    const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path)) {
            files.push_back(path);
        } else {
            std::printf("not found, passed over: %s\n", argv[i]);
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) replay(file);
        replayed += files.size();
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}

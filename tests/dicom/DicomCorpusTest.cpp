// Damaged real files: every corpus file cut at many lengths and with bytes changed must end
// its parse cleanly (the sanitizer build checks every read).
#include "Corpus.h"
#include "ParseResult.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Checks only two rules that any parse must keep, whether or not the file is damaged. A header
// that fails can never leave imageOK set, and zDim is at least 1. Reads outside the buffer are
// caught by the sanitizer build, not here.
void expectConsistent(const ParseResult& result, const std::string& what) {
    if (!result.headerOK) {
        EXPECT_FALSE(result.imageOK) << what;
    }
    EXPECT_GE(result.data.zDim, 1) << what;
}

} // namespace

TEST(CorpusDicomRobustness, EveryTruncationEndsCleanly) {
    DIB_REQUIRE_CORPUS();
    for (const auto& path : corpusFiles("dicom")) {
        const std::vector<std::uint8_t> whole = readWholeFile(path);
        // Through the first 2048 bytes, where the header lives, every length is tried. After that
        // the step is 1 + length / 64; for example, a cut at 6400 is followed by one at 6501.
        for (std::size_t length = 0; length < whole.size();
             length += length < 2048 ? 1 : 1 + length / 64) {
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + length);
            expectConsistent(parseBytes(cut),
                             path.filename().string() + " cut at " + std::to_string(length));
        }
    }
}

TEST(CorpusDicomRobustness, ChangedBytesEndCleanly) {
    DIB_REQUIRE_CORPUS();
    std::mt19937 random(20261215);
    for (const auto& path : corpusFiles("dicom")) {
        const std::vector<std::uint8_t> whole = readWholeFile(path);
        if (whole.empty()) continue;
        // Empty files are skipped because both distributions need at least one position;
        // whole.size() - 1 would wrap for an empty file.
        std::uniform_int_distribution<std::size_t> position(0, whole.size() - 1);
        // Header bytes matter most: lengths, tags and value representations live there.
        std::uniform_int_distribution<std::size_t> early(
            0, std::min<std::size_t>(whole.size(), 2048) - 1);
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<std::uint8_t> damaged = whole;
            // A trial changes 1 + trial % 4 bytes, so 1 to 4. Odd trials pick positions anywhere,
            // even trials pick them in the early range. Trials not divisible by 3 write a random
            // byte and the rest write 0xFF.
            for (int change = 0; change < 1 + trial % 4; ++change) {
                const std::size_t at = trial % 2 ? position(random) : early(random);
                damaged[at] = trial % 3 ? static_cast<std::uint8_t>(random()) : 0xFF;
            }
            expectConsistent(parseBytes(damaged),
                             path.filename().string() + " trial " + std::to_string(trial));
        }
    }
}

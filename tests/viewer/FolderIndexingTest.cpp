// A folder indexed on a thread of its own (run under ThreadSanitizer with the label threads).
#include "FolderIndexing.h"

#include "DicomBuilder.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// count 2 × 2 slices of one series, 2 mm apart, named against their order.
void writeSeries(const TemporaryFolder& folder, int count) {
    for (int k = 0; k < count; ++k) {
        DicomBuilder b;
        b.preamble().transferSyntax("1.2.840.10008.1.2.1");
        b.header(0x0009, 0x1001, "OB", 300).fill(300, 0); // files under 301 bytes are no image
        b.text(0x0020, 0x000E, "UI", "1.2.840.99.11")
            .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
        b.text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(2 * k));
        b.uint16(0x0028, 0x0010, 2).uint16(0x0028, 0x0011, 2);
        b.uint16(0x0028, 0x0100, 16).uint16(0x0028, 0x0101, 16);
        const auto value = static_cast<std::uint16_t>(k);
        folder.write("s" + std::to_string(count - k) + ".dcm",
                     pixels16(b, {value, value, value, value}).bytes());
    }
}

} // namespace

// The folder's index, taken once, with the progress of every file; an indexing dropped before it
// ends leaves nothing behind.
TEST(FolderIndexing, GivesTheFoldersIndexOnceDone) {
    TemporaryFolder folder;
    writeSeries(folder, 40);
    { const FolderIndexing dropped(folder.path().string(), 2); }
    FolderIndexing indexing(folder.path().string(), 2);
    std::optional<SeriesIndex> index;
    for (int wait = 0; wait < 2000 && !index; ++wait) {
        index = indexing.take();
        if (!index) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->series.size(), 1u);
    const Volume& volume = index->series[0].volumeSets.at(0).volumes.at(0);
    ASSERT_EQ(volume.slices.size(), 40u);
    EXPECT_EQ(volume.slices.front().file->path, (folder.path() / "s40.dcm").string());
    EXPECT_EQ(indexing.progress().done, 40);
    EXPECT_EQ(indexing.progress().total, 40);
    EXPECT_FALSE(indexing.take().has_value()) << "taken once";
}

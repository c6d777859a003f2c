/*
 * Checks the path helpers and MappedFile: splitting names, existence and size, the whole content
 * and moving it, reading files that cannot be mapped, and refusing anything that is not a regular
 * file with an IoError.
 */
#include "FileNames.h"
#include "IoError.h"
#include "MappedFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

TEST(FileNames, SplitsPaths) {
    EXPECT_EQ(fileExtension("/data/scan.DCM"), ".DCM");
    // Only the last component is searched for a dot, so the one in the folder name gives no
    // extension.
    EXPECT_EQ(fileExtension("/data.d/scan"), "");
    EXPECT_EQ(fileFolder("/data/ct/scan.dcm"), "/data/ct");
    EXPECT_EQ(bareFileName("/data/ct/scan.dcm"), "scan.dcm");
    EXPECT_EQ(replaceExtension("/data/x.BRIK", ".HEAD"), "/data/x.HEAD");
    // With no extension to replace, the new one is appended.
    EXPECT_EQ(replaceExtension("/data/x", ".hdr"), "/data/x.hdr");
}

TEST(FileNames, TellsExistenceAndSize) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes(1234, 7);
    const std::string path = folder.write("a.dcm", bytes);
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(fileSize(path), 1234);
    // A folder is not a file, and a missing file's size is -1.
    EXPECT_FALSE(fileExists(folder.path().string()));
    EXPECT_FALSE(fileExists(path + ".missing"));
    EXPECT_EQ(fileSize(path + ".missing"), -1);
}

TEST(MappedFile, HoldsTheWholeFileAndMovesWithIt) {
    TemporaryFolder folder;
    std::vector<std::uint8_t> bytes(70000);
    // i * 7 truncated to a byte varies over all 70000 bytes, so a misplaced page would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    MappedFile file(folder.write("a.bin", bytes));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.bytes().begin(), file.bytes().end()));
    MappedFile moved(std::move(file));
    // The moved-from object is left empty.
    EXPECT_TRUE(file.bytes().empty());
    EXPECT_EQ(moved.bytes().size(), bytes.size());
    EXPECT_EQ(moved.bytes()[69999], bytes[69999]);
}

TEST(MappedFile, ReadsEmptyAndSpecialFilesAndRaisesOnMissingOnes) {
    TemporaryFolder folder;
    EXPECT_TRUE(MappedFile(folder.write("empty", {})).bytes().empty());
    EXPECT_FALSE(MappedFile("/proc/self/status").bytes().empty()); // not mappable: read whole
    EXPECT_THROW(MappedFile((folder.path() / "missing").string()), IoError);
}

TEST(MappedFile, RefusesPipesDevicesAndFoldersAtOnce) {
    TemporaryFolder folder;
    const std::string pipe = (folder.path() / "pipe").string();
    // A FIFO with no writer: the refusal must come without waiting on it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, std::string("/dev/zero"), folder.path().string()}) {
        try {
            MappedFile file(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const IoError& error) {
            // All three cases give the same message form with the path.
            EXPECT_EQ(std::string(error.what()), "Unable to open " + path + ": not a regular file");
        }
    }
}

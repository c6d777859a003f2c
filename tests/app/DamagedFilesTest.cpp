// Damaged real and fixture files opened the whole way, header to picture: no crash, no read
// outside a buffer (the sanitizer build checks), and the viewer goes on.
#include "Corpus.h"
#include "IoError.h"
#include "Messages.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

TEST(CorpusDamagedFiles, OpenAndStepWithoutHarm) {
    DIB_REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files = corpusFiles("dicom");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(DIB_TEST_DATA) + "/compressed"))
        if (entry.path().extension() == ".dcm") files.push_back(entry.path());
    TemporaryFolder folder;
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    ScopedMessageRecorder quiet;
    std::mt19937 random(99);
    for (const auto& path : files) {
        const std::vector<std::uint8_t> whole = readWholeFile(path);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<std::uint8_t> damaged = whole;
            if (trial % 2 == 0) {
                damaged.resize(random() % (whole.size() + 1));
            } else {
                for (int change = 0; change < 4; ++change)
                    damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
            }
            const std::string name = folder.write("damaged.dcm", damaged);
            try {
                viewer.openImage(name);
                viewer.setDCMslice(2);
                viewer.setDCMzoomPct(150);
            } catch (const IoError&) {
                // a run-time error ends the command; the viewer goes on
            }
            viewer.setDCMzoomPct(100);
        }
    }
    viewer.openImage(files.front().string());
    SUCCEED();
}

// Open to first picture for one file of every research format, and for 512 x 512 volumes of one
// slice and of 2048 slices (1 GiB; an Analyze pair and an Interfile file with its voxels behind
// the header, all sparse files): a reader maps its file and touches only the slice it shows, so
// the two sizes must open alike. NIfTI: a 256³ float32 volume as ".nii" and as ".nii.gz" (which
// is inflated whole before its first slice is shown).
#include "Corpus.h"
#include "RecordingWindow.h"
#include "TemporaryFolder.h"
#include "Viewer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(DIB_TEST_DATA) / "research";
constexpr std::int64_t largeSlices = 2048; // 512 x 512 x 2048 x 2 bytes = 1 GiB

// A file of the given size holding only its first bytes; the rest is a hole.
std::string writeSparse(const fs::path& path, const std::string& start, std::int64_t size) {
    std::ofstream(path, std::ios::binary)
        .write(start.data(), static_cast<std::streamsize>(start.size()));
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    return path.string();
}

std::string analyzeHeader(std::int16_t slices) {
    std::string header(348, '\0');
    const auto put = [&](std::size_t offset, auto value) {
        std::memcpy(header.data() + offset, &value, sizeof(value)); // little-endian machine
    };
    put(0, std::int32_t{348});
    put(40, std::int16_t{3});
    put(42, std::int16_t{512});
    put(44, std::int16_t{512});
    put(46, slices);
    put(72, std::int16_t{16});
    put(80, 1.0f);
    put(84, 1.0f);
    put(88, 1.0f);
    return header;
}

std::string interfileHeader(std::int64_t slices) {
    std::string text = "!INTERFILE :=\n!imaging modality := nucmed\n!data offset in bytes := 4096\n"
                       "imagedata byte order := LITTLEENDIAN\n!number format := signed integer\n"
                       "!number of bytes per pixel := 2\n!matrix size [1] := 512\n"
                       "!matrix size [2] := 512\n!total number of images := " +
                       std::to_string(slices) + "\n!END OF INTERFILE :=\n";
    text.resize(4096, ' ');
    return text;
}

// A NIfTI-1 single file of 256³ float32 voxels holding a smooth pattern with noise in its low
// bits, as a real map compresses.
std::string niftiVolume() {
    constexpr std::int16_t size = 256;
    std::string file(352, '\0');
    const auto put = [&](std::size_t offset, auto value) {
        std::memcpy(file.data() + offset, &value, sizeof(value)); // little-endian machine
    };
    put(0, std::int32_t{348});
    put(40, std::int16_t{3});
    for (std::size_t axis = 0; axis < 3; ++axis) put(42 + 2 * axis, size);
    put(70, std::int16_t{16}); // float32
    put(72, std::int16_t{32});
    for (std::size_t axis = 1; axis <= 3; ++axis) put(76 + 4 * axis, 1.0f);
    put(108, 352.0f);
    put(112, 1.0f);
    std::memcpy(file.data() + 344, "n+1", 4);
    std::vector<float> voxels(std::size_t{size} * size * size);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < voxels.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const auto x = static_cast<float>(i % size), y = static_cast<float>(i / size % size);
        voxels[i] = 100.0f * std::sin(x / 20.0f) * std::cos(y / 30.0f) +
                    static_cast<float>(noise >> 24) / 256.0f;
    }
    file.append(reinterpret_cast<const char*>(voxels.data()), voxels.size() * sizeof(float));
    return file;
}

const TemporaryFolder& niftiFiles() {
    static const TemporaryFolder folder;
    static const bool written = [] {
        const std::string file = niftiVolume();
        std::ofstream(folder.path() / "volume.nii", std::ios::binary)
            .write(file.data(), static_cast<std::streamsize>(file.size()));
        gzFile gz = gzopen((folder.path() / "volume.nii.gz").c_str(), "wb6");
        gzwrite(gz, file.data(), static_cast<unsigned>(file.size()));
        gzclose(gz);
        return true;
    }();
    (void)written;
    return folder;
}

const TemporaryFolder& largeFiles() {
    static const TemporaryFolder folder;
    static const bool written = [] {
        for (const std::int64_t slices : {std::int64_t{1}, largeSlices}) {
            const std::string name = "slices" + std::to_string(slices);
            const std::int64_t bytes = std::int64_t{512} * 512 * 2 * slices;
            writeSparse(folder.path() / (name + ".hdr"),
                        analyzeHeader(static_cast<std::int16_t>(slices)), 348);
            writeSparse(folder.path() / (name + ".img"), "", bytes);
            writeSparse(folder.path() / (name + ".h33"), interfileHeader(slices), 4096 + bytes);
        }
        return true;
    }();
    (void)written;
    return folder;
}

void openToFirstPicture(benchmark::State& state, const fs::path& file) {
    if (!fs::exists(file)) {
        state.SkipWithError(("not found: " + file.string()).c_str());
        return;
    }
    RecordingWindow window;
    Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    for (auto _ : state) viewer.openImage(file.string());
    if (!viewer.state().imageOK) state.SkipWithError("the file was not accepted");
}

void registerAll() {
    const fs::path corpus = corpusFolder().value_or("") / "research";
    const std::pair<const char*, fs::path> files[] = {
        {"ecat", corpus / "tinypet.v"},
        {"interfile", fixtures / "interfile/stack.h33"},
        {"afni", corpus / "example4d+orig.HEAD"},
        {"voxbo", fixtures / "voxbo/cube.cub"},
        {"vff", fixtures / "vff/volume.vff"},
        {"parrec", corpus / "phantom_EPI_asc_CLEAR_2_1.PAR"},
        {"minc", corpus / "minc1_1_scale.mnc"},
        {"tiff", fixtures / "tiff/stack16_be.tif"},
        {"lsm", fixtures / "tiff/lsm_thumbnails.lsm"},
        {"biorad", fixtures / "biorad/slices16.pic"},
        {"analyze_512x512x1", largeFiles().path() / "slices1.hdr"},
        {"analyze_512x512x2048_1GiB", largeFiles().path() / "slices2048.hdr"},
        {"interfile_512x512x1", largeFiles().path() / "slices1.h33"},
        {"interfile_512x512x2048_1GiB", largeFiles().path() / "slices2048.h33"},
        {"nifti_256x256x256_float32", niftiFiles().path() / "volume.nii"},
        {"nifti_256x256x256_float32_gz", niftiFiles().path() / "volume.nii.gz"},
    };
    for (const auto& [name, file] : files)
        benchmark::RegisterBenchmark((std::string("openToFirstPicture/") + name).c_str(),
                                     openToFirstPicture, file)
            ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

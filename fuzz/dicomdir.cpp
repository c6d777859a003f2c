// DICOMDIRs: the input is a DICOMDIR, then up to three image files, pieces separated by
// "DIBSLICE". The images are written as a disc's files in mixed case (Dicom/Images/im0001,
// Im0002, IM0003), so that the records naming DICOM\IMAGES\IM000n find them, and are then
// indexed into series.
#include "Dicomdir.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view separator = "DIBSLICE";
constexpr std::array<const char*, 3> imageNames = {
    "disc/Dicom/Images/im0001", "disc/Dicom/Images/Im0002", "disc/Dicom/Images/IM0003"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    const std::string disc = scratchFolder() + "/disc";
    std::filesystem::remove_all(disc);
    std::filesystem::create_directories(disc + "/Dicom/Images");
    const std::span<const std::uint8_t> input(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t end = std::min(text.find(separator), size);
    const std::string dicomdir = writeScratchFile("disc/DICOMDIR", input.first(end));
    for (const char* name : imageNames) {
        if (end >= size) break;
        const std::size_t start = end + separator.size();
        end = std::min(text.find(separator, start), size);
        writeScratchFile(name, input.subspan(start, end - start));
    }
    isDicomdir(dicomdir);
    if (const auto directory = readDicomdir(dicomdir)) indexDicomdir(*directory);
    return 0;
}

// An Analyze pair opened as the viewer opens it: the first 348 bytes are the header (.hdr),
// the rest the data file (.img).
#include "FuzzSupport.h"
#include "IoError.h"

constexpr std::size_t analyzeHeaderSize = 348;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    static NullWindow window;
    static Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    if (size < analyzeHeaderSize) return 0;
    const std::span<const std::uint8_t> input(data, size);
    writeScratchFile("pair.hdr", input.first(analyzeHeaderSize));
    const std::string image = writeScratchFile("pair.img", input.subspan(analyzeHeaderSize));
    try {
        viewer.openImage(image);
        viewer.lastFrame();
    } catch (const IoError&) {
        // a read error ends the command, as the window's guard does
    }
    return 0;
}

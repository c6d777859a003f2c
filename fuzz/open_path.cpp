// The whole open of the viewer core: header, every transfer syntax through the loader and its
// decoders, window and picture; then the last frame, as a step would show it.
#include "FuzzSupport.h"
#include "IoError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    static NullWindow window;
    static Viewer viewer(window, [](const std::string&) { return std::optional<Picture>(); });
    const std::string path = writeScratchFile("input.dcm", {data, size});
    try {
        viewer.openImage(path);
        viewer.lastFrame();
    } catch (const IoError&) {
        // a read error ends the command, as the window's guard does
    }
    return 0;
}

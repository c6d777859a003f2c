// A NIfTI file opened as the viewer opens it. The first byte chooses the layout: 0 a ".nii"
// file (the rest of the input), 1 the same compressed here into a ".nii.gz" (so that mutations
// reach the header and voxels inside the stream), 2 a pair (348 header bytes to ".hdr", the
// rest to ".img"), 3 the rest written as a ".nii.gz" unchanged (mutations of the gzip stream).
#include "Deflate.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzViewer viewer;
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        viewer.openAndStep(writeScratchFile("input.nii", rest));
        break;
    case 1:
        viewer.openAndStep(writeScratchFile("input.nii.gz", deflated(rest, 16 + MAX_WBITS, 1)));
        break;
    case 2:
        if (rest.size() < 348) return 0;
        writeScratchFile("input.img", rest.subspan(348));
        viewer.openAndStep(writeScratchFile("input.hdr", rest.first(348)));
        break;
    default:
        viewer.openAndStep(writeScratchFile("input.nii.gz", rest));
    }
    return 0;
}

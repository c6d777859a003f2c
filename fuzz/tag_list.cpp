// The tag list of a DICOM file held in memory: the whole tree read (every transfer syntax, the
// per-frame groups of one frame kept), printed in dcmdump's shape, and each value's text cut as
// the panel shows it.
#include "TagList.h"

#include <cstdint>
#include <span>
#include <sstream>

namespace {

void showValues(const std::vector<TagElement>& elements) {
    for (const TagElement& element : elements) {
        static_cast<void>(elementValueText(element, 256));
        showValues(element.children);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The frame whose per-frame groups are kept: every frame, or the second.
    for (const std::int64_t frame : {0, 2}) {
        const TagList list = readTagList(bytes, frame);
        std::ostringstream out;
        printTagList(out, list);
        showValues(list.elements);
    }
    return 0;
}

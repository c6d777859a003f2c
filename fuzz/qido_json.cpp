// QIDO-RS answers: the same text read as studies and as series.
#include "QidoJson.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)readStudyRecords(text);
    (void)readSeriesRecords(text);
    return 0;
}

/*
 * Finds the Series Instance UID by walking the data set's top-level elements, skipping each value
 * until that tag is reached, and reads nothing after it. When no walker can be built from the meta
 * header's layout, the data set is inflated within the memory budget and walked from the inflated
 * bytes.
 */
#include "InstanceSeries.h"

#include "DataSetWalker.h"
#include "DeflatedDataSet.h"
#include "MemoryBudget.h"

#include <vector>

namespace {

constexpr std::uint32_t seriesInstanceUidTag = dicomTag(0x0020, 0x000E);

} // namespace

std::optional<std::string> readSeriesInstanceUid(std::span<const std::uint8_t> file) {
    const MetaHeader meta = readMetaHeader(file);
    std::optional<DataSetWalker> walker = dataSetWalker(file, meta);
    std::optional<std::vector<std::uint8_t>> inflated;
    if (!walker) { // a deflated data set
        inflated = inflateDataSet(file, meta.dataSetStart, memoryBudget());
        if (!inflated) return std::nullopt;
        walker = dataSetWalker(*inflated, meta, true);
    }
    // Top-level elements come in ascending order of their tags.
    while (const auto element = walker->readHeader()) {
        if (element->tag == seriesInstanceUidTag) return walker->readText(*element, 64);
        // Ascending order means a larger tag proves the UID is absent; a value that cannot be
        // skipped ends the search too.
        if (element->tag > seriesInstanceUidTag || !walker->skipValue(*element, 0)) break;
    }
    return std::nullopt;
}

#include "ValueSample.h"

#include "IoError.h"

#include <algorithm>

void addSliceValues(ValueCounts& values, const SliceValues& slice) {
    if (!slice.stored16.empty())
        values.addStored16(slice.stored16, slice.slope, slice.intercept);
    else
        values.addBytes(slice.bytes);
}

namespace {

// The grey samples of a slice read through the source; none for colour or a slice that does
// not read.
void addReadSlice(ValueCounts& values, const SliceSource& source, std::int32_t slice) {
    std::optional<PreparedSlice> prepared;
    try {
        prepared = source.read(slice, prepareSlice);
    } catch (const IoError&) {
        return; // a slice file gone since it was indexed: the others still tell the range
    }
    if (!prepared || !prepared->pixelsRGB.empty()) return;
    addSliceValues(values, {slice, prepared->pixels16, prepared->pixels8,
                            prepared->slope == 0.0f ? 1.0 : prepared->slope, prepared->intercept});
}

} // namespace

ValueCounts sampleVolumeValues(const VolumeRequest& request, const SliceValues& shown,
                               const std::atomic<bool>& cancel) {
    ValueCounts values;
    const std::int64_t count = request.dims[2];
    if (!request.source || count < 1) return values;
    const std::int64_t sampled = std::min<std::int64_t>(count, mostSampledSlices);
    for (std::int64_t k = 0; k < sampled && !cancel; ++k) {
        // The middle of each of sampled equal parts of the volume.
        const auto slice =
            static_cast<std::int32_t>(request.firstSlice + (2 * k + 1) * count / (2 * sampled));
        if (slice == shown.slice)
            addSliceValues(values, shown);
        else
            addReadSlice(values, *request.source, slice);
    }
    return values;
}

ValueSampling::ValueSampling(VolumeRequest request, const SliceValues& shown)
    : stored16_(shown.stored16.begin(), shown.stored16.end()),
      bytes_(shown.bytes.begin(), shown.bytes.end()) {
    const SliceValues copied{shown.slice, stored16_, bytes_, shown.slope, shown.intercept};
    thread_ = std::thread([this, request = std::move(request), copied] {
        try {
            values_ =
                std::make_shared<const ValueCounts>(sampleVolumeValues(request, copied, cancel_));
        } catch (...) { // no values: the window stays as it is
        }
        finished_ = true;
    });
}

void ValueSampling::wait() {
    if (thread_.joinable()) thread_.join();
}

ValueSampling::~ValueSampling() {
    cancel_ = true;
    wait();
}

#pragma once
// High-Throughput JPEG 2000 (ITU-T T.814, JPEG 2000 Part 15; DICOM transfer syntaxes
// 1.2.840.10008.1.2.4.201 to .203) through OpenJPH. An HT code stream is a JPEG 2000 one whose
// main header carries a CAP marker segment naming Part 15; its code-blocks use the HT coder.
#include "ViewerState.h"

#include <cstdint>
#include <span>

// True when the J2K code stream (from its SOC marker) has a CAP marker segment that names Part
// 15, or a coding style (COD, COC) of its main or tile-part headers gives code-blocks the HT
// coder, or those headers hold what no decoder can walk through: OpenJPH refuses such streams,
// where OpenJPEG, built with its assertions on, may end the process on an HT code-block.
bool isHighThroughputStream(std::span<const std::uint8_t> stream);

// Decodes the code stream into image as interleaved samples (bytes up to 8 bits, else 16-bit
// little-endian; signed samples in two's complement), the reversible and irreversible colour
// transforms undone. A stream of other than expectedPixels pixels (when above 0), of components
// that differ in size or depth, or too large for the memory budget, is refused. False when it
// does not decode.
bool decodeHtJ2k(std::span<const std::uint8_t> stream, CodecImage& image,
                 std::int64_t expectedPixels);

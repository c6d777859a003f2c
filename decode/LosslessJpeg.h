#pragma once
// Lossless JPEG (ITU-T T.81 annex H, process 14, SOF3): Huffman-coded differences from one of
// seven predictors. The system's own decoder.
#include <cstdint>
#include <span>

// Decodes the stream of length bytes at offset. Precision 8 writes dest8 (one byte per sample,
// or red-green-blue triples for three components); other precisions write dest16. Nothing is
// written beyond either destination; a stream it cannot decode leaves them as they were. True
// when every sample of the frame was decoded.
bool decodeLosslessJpeg(std::span<const std::uint8_t> file, std::int64_t offset,
                        std::int64_t length, std::span<std::int16_t> dest16,
                        std::span<std::uint8_t> dest8);

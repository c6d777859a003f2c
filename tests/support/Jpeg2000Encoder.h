#pragma once
// JPEG 2000 code streams made with OpenJPEG's own encoder, for tests that need frames larger than
// a committed fixture should be.
#include <cstdint>
#include <vector>

// A lossless (reversible 5/3) J2K code stream of one unsigned 16-bit component, width × height
// samples row by row, with the encoder's default six resolution levels.
std::vector<std::uint8_t> encodeJpeg2000(const std::vector<std::uint16_t>& samples,
                                         std::uint32_t width, std::uint32_t height);

// A DICOM file of one JPEG 2000 lossless frame holding codeStream: width × height, 16 bits
// allocated and stored, unsigned.
std::vector<std::uint8_t> jpeg2000Dicom(const std::vector<std::uint8_t>& codeStream,
                                        std::uint16_t width, std::uint16_t height);

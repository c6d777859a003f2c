#pragma once
// Plain JPEG pictures (".JPG" files) decoded from memory with libjpeg.
#include "Screen.h"

#include <cstdint>
#include <optional>
#include <span>

std::optional<Picture> decodeJpegPicture(std::span<const std::uint8_t> file);

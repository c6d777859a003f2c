// Plain pictures: the same bytes as a JPEG through libjpeg and as a BMP through Qt's reader.
#include "FuzzSupport.h"
#include "JpegPicture.h"
#include "PictureImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SilentMessages silent;
    const std::span<const std::uint8_t> input(data, size);
    decodeJpegPicture(input);
    readBitmapFile(writeScratchFile("picture.bmp", input));
    return 0;
}

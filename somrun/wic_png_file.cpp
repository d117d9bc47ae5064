// Palette PNG files through Windows' own imaging codecs (png_file.h): coded in memory, then
// written to the file.
#include <cerrno>
#include <cstring>
#include <vector>

#include "somrun/png_file.h"
#include "somrun/wic.h"

namespace som {

std::string write_png(FILE* file, const Image& image, const Palette& palette) {
    std::vector<unsigned char> bytes;
    const std::string why = wic::encode(wic::Format::png, image.pixels().data(), image.width(), image.height(),
                                        palette, bytes);
    if (!why.empty()) return why;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return std::strerror(errno != 0 ? errno : EIO);
    return {};
}

std::string read_png(const std::string& path, Image& image, Palette& palette) {
    return wic::decode(path, image, palette);
}

}  // namespace som

// Windows' own imaging codecs (WIC), as somrun codes its pictures with them: a picture of
// the canvas in 8-bit palette form, coded as a PNG or a one-frame GIF into memory, and a
// palette PNG read back. Failures are one-line reasons naming the step and its HRESULT.
#pragma once

#include <string>
#include <vector>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"

namespace som::wic {

enum class Format { png, gif };

// `width` × `height` indices, row by row, with `palette`, coded as `format` into `bytes`.
// Empty, or a reason.
std::string encode(Format format, const std::uint8_t* pixels, int width, int height, const Palette& palette,
                   std::vector<unsigned char>& bytes);

// An 8-bit palette picture read from `path` (UTF-8). Empty, or a reason.
std::string decode(const std::string& path, Image& image, Palette& palette);

}  // namespace som::wic

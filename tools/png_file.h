// Pictures of the canvas as 8-bit palette PNG files (colour type 3, the 256-entry canvas
// palette), so a file is both an exact record of the indices and a picture anyone can
// open. A picture is written whole or not at all (tools/atomic_file.h).
#pragma once

#include <string>

#include "platform/palette.h"
#include "platform/raster.h"

namespace som {

// Returns an empty string, or a one-line reason.
std::string write_png(const std::string& path, const Image& image, const Palette& palette);

// Reads an 8-bit palette PNG back into indices and palette (for tests).
std::string read_png(const std::string& path, Image& image, Palette& palette);

}  // namespace som

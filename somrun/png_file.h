// Pictures of the canvas as 8-bit palette PNG files (colour type 3, the 256-entry canvas
// palette), so a file is both an exact record of the indices and a picture anyone can
// open. libpng says nothing of its own: a failure is one line with the system's reason.
#pragma once

#include <cstdio>
#include <string>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"

namespace som {

// Writes the picture to `file`. Returns an empty string, or the reason ("No space left
// on device") for a message that names the file.
std::string write_png(FILE* file, const Image& image, const Palette& palette);

// Reads an 8-bit palette PNG back into indices and palette (for tests).
std::string read_png(const std::string& path, Image& image, Palette& palette);

}  // namespace som

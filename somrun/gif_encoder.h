// One GIF file as it goes out, block by block: the screen with the canvas palette and the
// loop for ever, then each frame: the rectangle it covers, how long it stays, which index
// (if any) is transparent, and its pixels. The LZW coding is a library's: giflib on Linux,
// Windows' own imaging codecs (WIC) on Windows; both write the same blocks.
//
// Failures are the reason alone ("No space left on device"), for a message that names the
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/raster/palette.h"

namespace som {

struct GifFrame {
    static constexpr int no_transparency = -1;

    int x, y, width, height;  // where the frame lies on the screen
    int centiseconds;         // how long it stays, at most 655.35 s
    int transparent;          // the index that leaves the pixel below it, or no_transparency
    const std::uint8_t* pixels;  // width × height indices, row by row
};

class GifEncoder {
public:
    // Frames of `width` × `height` to `file`, which stays the caller's. Nothing is written
    // before the first frame.
    static std::unique_ptr<GifEncoder> make(FILE* file, int width, int height, const Palette& palette);

    virtual ~GifEncoder() = default;
    // Each frame is shown over the ones before (disposal "leave in place").
    virtual std::string put(const GifFrame& frame) = 0;
    // The end of the file, after the last frame. Empty, or a reason.
    virtual std::string finish() = 0;
};

}  // namespace som

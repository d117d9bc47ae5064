// Animations of the canvas as GIF files: the 256-entry canvas palette index for index,
// so a frame holds the canvas's colour indices exactly, and after the first frame only
// the rectangle that changed, its unchanged pixels transparent, laid over what is shown
// (disposal "leave in place"). A frame the same as the one before only lengthens that
// one's time on screen. The animation loops forever.
//
// Failures are the reason alone ("No space left on device"), for a message that names
// the file; after one, the writer takes no more.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"

namespace som {

class GifEncoder;

class GifWriter {
public:
    // Frames of `width` × `height` to `file`, which stays the caller's.
    GifWriter(FILE* file, int width, int height, const Palette& palette);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // The next frame, shown for `centiseconds` (at most 655.35 s). Empty, or a reason.
    std::string add(const Image& frame, int centiseconds);
    // The last frame and the end of the file. Empty, or a reason.
    std::string finish();

private:
    std::string write_pending();

    std::unique_ptr<GifEncoder> encoder_;
    int width_, height_;
    std::string error_;
    Image shown_;                   // what the frames written so far show
    bool any_shown_ = false;
    std::optional<Image> pending_;  // the newest frame, held until its time is known
    int pending_time_ = 0;
};

}  // namespace som

// The caption somrun --caption writes under each frame, for slides: the picture as it is,
// then a strip below it (so no pixel of the program's is covered) with one line of text,
// "step 150  rate 0.0650  width 2.40" while it trains, "pause 1" at a pause, in white
// on black from the canvas's palette. The strip's height and the text's size follow from
// the picture's width alone, so every frame of a run has the same size; a line too long
// for a narrow picture is cut at its right edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/raster/raster.h"
#include "platform/real/real.h"

namespace som {

// The font's scale for a picture `width` pixels wide: the largest, up to 3, at which a
// training's caption fits, and 1 where none does.
int caption_scale(int width);
// The strip's height under a picture `width` pixels wide.
int caption_height(int width);

// The training's step, rate and width, three digits each as the window's title gives them.
std::string training_caption(std::int64_t step, Real ALFAT, Real SIGMT);
std::string pause_caption(int pause);

// `picture` with the strip and `text` below it.
Image with_caption(const Image& picture, std::string_view text);

}  // namespace som

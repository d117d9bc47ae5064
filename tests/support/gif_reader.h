// A GIF read back with giflib, for the tests of somrun's animations: each frame laid over
// the ones before as the file says (disposal, transparency), so it can be compared with
// the canvas.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"

namespace som::test {

struct GifFrame {
    Image shown;
    int centiseconds;
    int area;  // pixels in the frame's rectangle
};

inline std::vector<GifFrame> read_gif(const std::string& path, Palette& palette) {
    std::vector<GifFrame> frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << GifErrorString(gif ? gif->Error : error);
        if (gif != nullptr) DGifCloseFile(gif, &error);
        return frames;
    }
    const ColorMapObject* map = gif->SColorMap;
    EXPECT_TRUE(map != nullptr && map->ColorCount == 256);
    for (int i = 0; map != nullptr && i < map->ColorCount; ++i)
        palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    Image shown(gif->SWidth, gif->SHeight);
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& image = gif->SavedImages[k];
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, k, &control);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_EQ(d.ColorMap, nullptr) << "a frame with a palette of its own";
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index != control.TransparentColor) shown.set(d.Left + x, d.Top + y, static_cast<std::uint8_t>(index));
            }
        frames.push_back({shown, control.DelayTime, d.Width * d.Height});
    }
    DGifCloseFile(gif, &error);
    return frames;
}

}  // namespace som::test

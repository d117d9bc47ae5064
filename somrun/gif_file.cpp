#include "somrun/gif_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <gif_lib.h>
#include <vector>

namespace som {
namespace {

constexpr int max_centiseconds = 65535;

// The rectangle where `a` and `b` differ; empty when they do not.
Rect difference(const Image& a, const Image& b) {
    Rect changed;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* ra = a.row(y);
        const std::uint8_t* rb = b.row(y);
        if (std::memcmp(ra, rb, static_cast<std::size_t>(a.width())) == 0) continue;
        int x0 = 0, x1 = a.width() - 1;
        while (ra[x0] == rb[x0]) ++x0;
        while (ra[x1] == rb[x1]) --x1;
        changed.add(Rect{x0, y, x1, y});
    }
    return changed;
}

}  // namespace

int GifWriter::write_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<Sink*>(gif->UserData);
    const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(length), sink->file);
    if (written != static_cast<std::size_t>(length) && sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    return static_cast<int>(written);
}

GifWriter::GifWriter(FILE* file, int width, int height, const Palette& palette)
    : sink_{file}, width_(width), height_(height), palette_(palette) {}

GifWriter::~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

std::string GifWriter::failed(int gif_error) {
    if (error_.empty()) {
        if (gif_error == E_GIF_ERR_WRITE_FAILED || sink_.error != 0)
            error_ = std::strerror(sink_.error != 0 ? sink_.error : EIO);
        else
            error_ = std::string("giflib: ") + GifErrorString(gif_error);
    }
    return error_;
}

std::string GifWriter::add(const Image& frame, int centiseconds) {
    if (!error_.empty()) return error_;
    if (pending_ && *pending_ == frame) {
        pending_time_ = std::min(pending_time_ + centiseconds, max_centiseconds);
        return {};
    }
    if (pending_) {
        if (std::string error = write_pending(); !error.empty()) return error;
    }
    pending_ = frame;
    pending_time_ = std::min(centiseconds, max_centiseconds);
    return {};
}

std::string GifWriter::finish() {
    if (!error_.empty()) return error_;
    if (pending_) {
        if (std::string error = write_pending(); !error.empty()) return error;
        pending_.reset();
    }
    if (gif_ == nullptr) return {};  // no frame: no file contents
    int error = 0;
    errno = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed != GIF_OK) return failed(error);
    return {};
}

// Writes the pending frame: the whole canvas first, then the rectangle that changed.
std::string GifWriter::write_pending() {
    errno = 0;
    int error = 0;
    if (gif_ == nullptr) {
        gif_ = EGifOpen(&sink_, write_bytes, &error);
        if (gif_ == nullptr) return failed(error);
        std::array<GifColorType, 256> colours;
        for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = {palette_[i].r, palette_[i].g, palette_[i].b};
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        EGifSetGifVersion(gif_, true);
        const int described = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map);
        GifFreeMapObject(map);
        // Loop for ever: the application block every viewer knows.
        static const GifByteType loop[] = {1, 0, 0};
        if (described != GIF_OK || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
            return failed(gif_->Error);
    }
    const Image& frame = *pending_;
    Rect area = any_shown_ ? difference(shown_, frame) : Rect{0, 0, width_ - 1, height_ - 1};
    if (area.empty()) area = Rect{0, 0, 0, 0};  // a frame only for its time: one pixel, the same

    // Unchanged pixels transparent, in an index no changed pixel has.
    int transparent = NO_TRANSPARENT_COLOR;
    if (any_shown_) {
        std::array<bool, 256> used{};
        for (int y = area.y0; y <= area.y1; ++y)
            for (int x = area.x0; x <= area.x1; ++x)
                if (frame.get(x, y) != shown_.get(x, y)) used[frame.get(x, y)] = true;
        const auto free_index = std::find(used.begin(), used.end(), false);
        if (free_index != used.end()) transparent = static_cast<int>(free_index - used.begin());
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = pending_time_;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    const int w = area.x1 - area.x0 + 1, h = area.y1 - area.y0 + 1;
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
        EGifPutImageDesc(gif_, area.x0, area.y0, w, h, false, nullptr) != GIF_OK)
        return failed(gif_->Error);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            const std::uint8_t now = frame.get(x, y);
            const bool same = any_shown_ && now == shown_.get(x, y);
            line[static_cast<std::size_t>(x - area.x0)] = same && transparent != NO_TRANSPARENT_COLOR
                                                              ? static_cast<GifPixelType>(transparent)
                                                              : now;
        }
        if (EGifPutLine(gif_, line.data(), w) != GIF_OK) return failed(gif_->Error);
    }
    shown_ = frame;
    any_shown_ = true;
    return {};
}

}  // namespace som

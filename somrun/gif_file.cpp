/*
 * Turns successive canvas images into GIF frames through GifEncoder while keeping the file small.
 * add holds one pending frame and folds identical follow-ups into its time; a different frame, or
 * finish, writes it. write_pending sends the whole canvas first, then only the bounding rectangle
 * of changes, with unchanged pixels transparent. The first failure stays in error_ and every later
 * call returns it.
 */
#include "somrun/gif_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "somrun/gif_encoder.h"

namespace som {
namespace {

constexpr int max_centiseconds = 65535;

// The rectangle where `a` and `b` differ; empty when they do not.
Rect difference(const Image& a, const Image& b) {
    Rect changed;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* ra = a.row(y);
        const std::uint8_t* rb = b.row(y);
        // Scanning from both ends cannot run past the row, since memcmp has just found a differing
        // pixel.
        if (std::memcmp(ra, rb, static_cast<std::size_t>(a.width())) == 0) continue;
        int x0 = 0, x1 = a.width() - 1;
        while (ra[x0] == rb[x0]) ++x0;
        while (ra[x1] == rb[x1]) --x1;
        changed.add(Rect{x0, y, x1, y});
    }
    return changed;
}

}  // namespace

GifWriter::GifWriter(FILE* file, int width, int height, const Palette& palette)
    : encoder_(GifEncoder::make(file, width, height, palette)), width_(width), height_(height) {}

GifWriter::~GifWriter() = default;

std::string GifWriter::add(const Image& frame, int centiseconds) {
    if (!error_.empty()) return error_;
    if (pending_ && *pending_ == frame) {
        // Example: a pending 65530 cs plus 30 more saturates at 65535 rather than growing past the
        // limit.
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
    // With no frame the encoder has written nothing, so the file gets no trailer either and stays
    // empty.
    if (!any_shown_) return {};  // no frame: no file contents
    error_ = encoder_->finish();
    return error_;
}

// Writes the pending frame: the whole canvas first, then the rectangle that changed.
std::string GifWriter::write_pending() {
    const Image& frame = *pending_;
    Rect area = any_shown_ ? difference(shown_, frame) : Rect{0, 0, width_ - 1, height_ - 1};
    if (area.empty()) area = Rect{0, 0, 0, 0};  // a frame only for its time: one pixel, the same

    // Unchanged pixels transparent, in an index no changed pixel has.
    int transparent = GifFrame::no_transparency;
    if (any_shown_) {
        // The transparent index must be one no changed pixel uses; when changed pixels use all
        // 256, there is none and unchanged pixels keep their own colour.
        std::array<bool, 256> used{};
        for (int y = area.y0; y <= area.y1; ++y)
            for (int x = area.x0; x <= area.x1; ++x)
                if (frame.get(x, y) != shown_.get(x, y)) used[frame.get(x, y)] = true;
        const auto free_index = std::find(used.begin(), used.end(), false);
        if (free_index != used.end()) transparent = static_cast<int>(free_index - used.begin());
    }
    const int w = area.x1 - area.x0 + 1, h = area.y1 - area.y0 + 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    auto* to = pixels.data();
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            const std::uint8_t now = frame.get(x, y);
            const bool same = any_shown_ && now == shown_.get(x, y);
            *to++ = same && transparent != GifFrame::no_transparency ? static_cast<std::uint8_t>(transparent) : now;
        }
    }
    error_ = encoder_->put(GifFrame{area.x0, area.y0, w, h, pending_time_, transparent, pixels.data()});
    if (!error_.empty()) return error_;
    // shown_ advances only after a successful put, so later differences are taken against what the
    // file holds.
    shown_ = frame;
    any_shown_ = true;
    return {};
}

}  // namespace som

// GIF files through giflib (gif_encoder.h).
#include <array>
#include <cerrno>
#include <cstring>
#include <gif_lib.h>

#include "somrun/gif_encoder.h"

namespace som {
namespace {

// A GifEncoder built on giflib. The file is started on the first put, which writes the header, the
// 256-colour screen map and the looping block once. Each put then adds a graphic control block and
// one image rectangle.
class GiflibEncoder final : public GifEncoder {
public:
    GiflibEncoder(FILE* file, int width, int height, const Palette& palette)
        : sink_{file}, width_(width), height_(height), palette_(palette) {}

    // Only an encoder with a started, unfinished file still holds gif_. No error slot is passed
    // here, so a failure on this path is not reported.
    ~GiflibEncoder() override {
        if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
    }

    std::string put(const GifFrame& frame) override {
        // errno is cleared so that write_bytes can tell a failed fwrite that set errno from one
        // that did not; the latter falls back to EIO.
        errno = 0;
        int error = 0;
        if (gif_ == nullptr) {
            // giflib hands write_bytes the GifFileType whose UserData is &sink_, so each byte goes
            // to the caller's FILE.
            gif_ = EGifOpen(&sink_, write_bytes, &error);
            if (gif_ == nullptr) return failed(error);
            std::array<GifColorType, 256> colours;
            // All 256 palette entries go into the global map, so a pixel value in a frame is the
            // canvas index unchanged.
            for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = {palette_[i].r, palette_[i].g, palette_[i].b};
            ColorMapObject* map = GifMakeMapObject(256, colours.data());
            // true asks for GIF89a, which the graphics control and application extensions need.
            EGifSetGifVersion(gif_, true);
            const int described = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map);
            // The map is freed before the result is checked, so no return path keeps it.
            GifFreeMapObject(map);
            // Loop for ever: the application block every viewer knows.
            static const GifByteType loop[] = {1, 0, 0};
            if (described != GIF_OK || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
                EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
                EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
                return failed(gif_->Error);
        }
        // DISPOSE_DO_NOT leaves each frame on screen, so the next frame, only a changed rectangle,
        // is laid over it.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // DelayTime is in hundredths of a second.
        control.DelayTime = frame.centiseconds;
        // GifFrame::no_transparency becomes giflib's NO_TRANSPARENT_COLOR; any other value is the
        // index shown as see-through.
        control.TransparentColor = frame.transparent == GifFrame::no_transparency ? NO_TRANSPARENT_COLOR : frame.transparent;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
            EGifPutImageDesc(gif_, frame.x, frame.y, frame.width, frame.height, false, nullptr) != GIF_OK)
            return failed(gif_->Error);
        for (int y = 0; y < frame.height; ++y) {
            // Rows are packed frame.width bytes apart: in a 3 × 2 rectangle, row 1 starts at byte
            // 3.
            auto* row = const_cast<GifPixelType*>(frame.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width));
            if (EGifPutLine(gif_, row, frame.width) != GIF_OK) return failed(gif_->Error);
        }
        return {};
    }

    // gif_ is cleared whatever the result, so the destructor never closes it a second time.
    std::string finish() override {
        int error = 0;
        errno = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (closed != GIF_OK) return failed(error);
        return {};
    }

private:
    // Where the bytes go, and the errno of a write that failed.
    struct Sink {
        FILE* file;
        int error = 0;
    };

    // Only the first failed write's errno is kept, with EIO when fwrite left errno at 0. The short
    // count returned is how giflib learns of the failure.
    static int write_bytes(GifFileType* gif, const GifByteType* data, int length) {
        auto* sink = static_cast<Sink*>(gif->UserData);
        const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(length), sink->file);
        if (written != static_cast<std::size_t>(length) && sink->error == 0) sink->error = errno != 0 ? errno : EIO;
        return static_cast<int>(written);
    }

    // A write failure gives the system's reason alone, such as "No space left on device". Any
    // other giflib error keeps a "giflib: " prefix.
    std::string failed(int gif_error) const {
        if (gif_error == E_GIF_ERR_WRITE_FAILED || sink_.error != 0)
            return std::strerror(sink_.error != 0 ? sink_.error : EIO);
        return std::string("giflib: ") + GifErrorString(gif_error);
    }

    Sink sink_;
    int width_, height_;
    Palette palette_;
    GifFileType* gif_ = nullptr;
};

}  // namespace

// The rest of the program sees only GifEncoder; the giflib type stays inside this file.
std::unique_ptr<GifEncoder> GifEncoder::make(FILE* file, int width, int height, const Palette& palette) {
    return std::make_unique<GiflibEncoder>(file, width, height, palette);
}

}  // namespace som

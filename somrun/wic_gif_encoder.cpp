// GIF files through Windows' own imaging codecs (gif_encoder.h). The codecs code each
// frame's pixels (LZW, as a one-frame GIF in memory); the blocks around them are written
// here, because the codecs' own GIF encoder cannot be relied on to place a frame, time it,
// make an index transparent or loop (wine's refuses all four): the screen and its palette,
// the loop, and before each frame its control block and descriptor, as giflib writes them.
#include <cerrno>
#include <cstring>
#include <vector>

#include "somrun/gif_encoder.h"
#include "somrun/wic.h"

namespace som {
namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& out, int value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

std::size_t table_size(unsigned char flags) { return 3u << ((flags & 0x07) + 1); }

// Where a one-frame GIF holds its frame's coded pixels: from the LZW code size through the
// empty block that ends them. Empty, or a reason: also when the colour table the pixels
// refer to is not `palette` entry for entry, or the frame is interlaced, since the pixels
// are then not the indices they were given as.
std::string find_pixels(const Bytes& gif, const Palette& palette, std::size_t& begin, std::size_t& end) {
    const std::string odd = "the imaging codecs wrote a GIF that cannot be taken apart";
    const auto table_is_palette = [&](std::size_t at, unsigned char flags) {
        if (table_size(flags) != 3 * 256 || at + 3 * 256 > gif.size()) return false;
        for (int i = 0; i < 256; ++i) {
            const unsigned char* rgb = &gif[at + 3 * static_cast<std::size_t>(i)];
            if (rgb[0] != palette[i].r || rgb[1] != palette[i].g || rgb[2] != palette[i].b) return false;
        }
        return true;
    };
    if (gif.size() < 13 || std::memcmp(gif.data(), "GIF8", 4) != 0) return odd;
    std::size_t at = 13;
    bool global_is_palette = false;
    if (gif[10] & 0x80) {
        global_is_palette = table_is_palette(at, gif[10]);
        at += table_size(gif[10]);
    }
    const auto skip_blocks = [&] {
        while (at < gif.size() && gif[at] != 0) at += gif[at] + 1u;
        ++at;  // the empty block
        return at <= gif.size();
    };
    while (at < gif.size()) {
        if (gif[at] == 0x21) {  // an extension
            at += 2;
            if (!skip_blocks()) return odd;
            continue;
        }
        if (gif[at] != 0x2C || at + 10 > gif.size()) return odd;
        const unsigned char flags = gif[at + 9];
        at += 10;
        if (flags & 0x40) return "the imaging codecs interlaced a GIF frame";
        bool is_palette = global_is_palette;
        if (flags & 0x80) {
            is_palette = table_is_palette(at, flags);
            at += table_size(flags);
        }
        if (!is_palette) return "the imaging codecs changed the palette of a GIF frame";
        begin = at++;  // the LZW code size
        if (!skip_blocks()) return odd;
        end = at;
        return {};
    }
    return odd;
}

class WicGifEncoder final : public GifEncoder {
public:
    WicGifEncoder(FILE* file, int width, int height, const Palette& palette)
        : file_(file), width_(width), height_(height), palette_(palette) {}

    std::string put(const GifFrame& frame) override {
        Bytes coded;
        if (std::string why = wic::encode(wic::Format::gif, frame.pixels, frame.width, frame.height, palette_, coded);
            !why.empty())
            return why;
        std::size_t begin = 0, end = 0;
        if (std::string why = find_pixels(coded, palette_, begin, end); !why.empty()) return why;

        Bytes out;
        if (!started_) {
            // The screen, with the canvas palette as its colour table of 256 entries.
            const char header[] = "GIF89a";
            out.insert(out.end(), header, header + 6);
            put16(out, width_);
            put16(out, height_);
            out.push_back(0xF7);  // a global table of 256, 8 bits a component
            out.push_back(0);     // background
            out.push_back(0);     // aspect
            for (const Rgb& c : palette_) out.insert(out.end(), {c.r, c.g, c.b});
            // Loop for ever: the application block every viewer knows.
            const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
            out.insert(out.end(), loop, loop + sizeof loop - 1);
            started_ = true;
        }
        // The control block: shown over what is there (disposal 1), for its time, maybe
        // with an index left transparent.
        const bool see_through = frame.transparent != GifFrame::no_transparency;
        out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<unsigned char>(0x04 | (see_through ? 1 : 0))});
        put16(out, frame.centiseconds);
        out.push_back(see_through ? static_cast<unsigned char>(frame.transparent) : 0xFF);  // as giflib has it
        out.push_back(0);
        // The descriptor: where the frame lies; no colour table of its own, not interlaced.
        out.push_back(0x2C);
        put16(out, frame.x);
        put16(out, frame.y);
        put16(out, frame.width);
        put16(out, frame.height);
        out.push_back(0);
        out.insert(out.end(), coded.begin() + static_cast<std::ptrdiff_t>(begin),
                   coded.begin() + static_cast<std::ptrdiff_t>(end));
        return write(out);
    }

    std::string finish() override { return write(Bytes{0x3B}); }

private:
    std::string write(const Bytes& bytes) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return std::strerror(errno != 0 ? errno : EIO);
        return {};
    }

    FILE* file_;
    int width_, height_;
    Palette palette_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<GifEncoder> GifEncoder::make(FILE* file, int width, int height, const Palette& palette) {
    return std::make_unique<WicGifEncoder>(file, width, height, palette);
}

}  // namespace som

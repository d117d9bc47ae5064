/*
 * Writes and reads 8-bit palette PNGs with libpng. Writing installs its own I/O, error and warning
 * callbacks, all sharing one WriteState. On a failed write, that state records errno before
 * libpng's error handler longjmps back to write_png, which turns the state into one reason.
 * Reading uses stdio and libpng's default handlers, accepts only 8-bit palette images, and copies
 * indices and palette out.
 */
#include "somrun/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>


namespace som {

namespace {

// What a write found, for the message: libpng's own text ("Write Error") loses errno.
struct WriteState {
    FILE* file;
    int error = 0;         // errno of the write that failed
    std::string message;   // libpng's, when it was not a write
};

// A short fwrite records errno, or EIO when it is 0, before png_error, so the reason is the
// system's and not libpng's text.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        state->error = errno != 0 ? errno : EIO;
        png_error(png, "write");
    }
}

// A failed flush is treated like a failed write, with the same errno capture.
void flush_bytes(png_structp png) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) {
        state->error = errno != 0 ? errno : EIO;
        png_error(png, "write");
    }
}

// libpng's errors and warnings are ours to report; an error must not return.
void on_error(png_structp png, png_const_charp message) {
    // libpng's message is kept only when no write errno was recorded, so write_png prefers the
    // system's reason.
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    if (state->error == 0) state->message = message;
    // An error handler must not return to libpng; png_longjmp resumes at the setjmp in write_png.
    png_longjmp(png, 1);
}

// Warnings are dropped so that libpng prints nothing of its own.
void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::string write_png(FILE* file, const Image& image, const Palette& palette) {
    WriteState state{file, 0, {}};
    // &state is the error pointer that on_error reads back.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return "libpng could not start";
    }
    // Any libpng error from here on, in a write callback or in libpng itself, arrives here. The
    // structs are freed and one reason is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return state.error != 0 ? std::strerror(state.error) : "libpng: " + state.message;
    }
    // The same state serves as the I/O pointer, which is how write_bytes and on_error share it.
    png_set_write_fn(png, &state, write_bytes, flush_bytes);
    // Bit depth 8 with palette colour type means one byte per pixel, so each canvas index is
    // stored as it is.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    // All 256 entries are written, used or not, so any index 0–255 in the image has a colour.
    for (int i = 0; i < 256; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.row(y)));
    // png_write_end writes the closing chunk. Write errors here also longjmp to the handler above.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

// Unlike write_png, the reasons from this function already name the path.
std::string read_png(const std::string& path, Image& image, Palette& palette) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "cannot read " + path + ": " + std::strerror(errno);
    // With no handlers given, libpng's defaults apply; its errors still longjmp to the setjmp
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return "cannot read " + path + ": libpng could not start";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return "cannot read " + path + ": not a PNG libpng can read";
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // A palette file of lower bit depth is refused here rather than unpacked.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return "cannot read " + path + ": not an 8-bit palette PNG";
    }
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    // The palette is reset first, so entries past the file's count keep the value of a fresh
    // Palette. A 16-colour file fills entries 0–15 only, and more than 256 are ignored.
    palette = {};
    for (int i = 0; i < count && i < 256; ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
    image = Image(width, height);
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // Indices are copied as they are, including any beyond the file's palette count.
        for (int x = 0; x < width; ++x) image.set(x, y, row[static_cast<std::size_t>(x)]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return {};
}

}  // namespace som

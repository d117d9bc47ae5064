/*
 * Writes and reads canvas pictures as 8-bit palette PNGs through libpng, returning an empty string
 * on success or a one-line reason. Writing goes through an AtomicFile that is committed only after
 * the last row and the end chunk; any libpng error jumps back to the setjmp point, which frees
 * libpng's structures and returns without committing. Reading accepts only the palette colour type
 * at bit depth 8 and copies the palette and each row's indices into the caller's Palette and
 * Image.
 */
#include "tools/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

#include "tools/atomic_file.h"

namespace som {

std::string write_png(const std::string& path, const Image& image, const Palette& palette) {
    AtomicFile out(path);
    if (!out.error().empty()) return out.error();

    // No error handlers are given, so libpng reports a failure by longjmp to the setjmp point
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return "cannot write " + path + ": libpng could not start";
    }
    // Every later libpng error lands here; the AtomicFile is left uncommitted.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "cannot write " + path + ": libpng failed";
    }
    png_init_io(png, out.file());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // All 256 entries are always written, so every possible index byte has a colour.
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.commit();
}

std::string read_png(const std::string& path, Image& image, Palette& palette) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "cannot read " + path + ": " + std::strerror(errno);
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
    // Only the format write_png produces is accepted, so rows can be read straight as one index
    // byte per pixel.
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
    // Cleared first, so entries past the file's colour count stay zero.
    palette = {};
    // At most 256 entries are copied, the size of Palette.
    for (int i = 0; i < count && i < 256; ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
    image = Image(width, height);
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Each row goes through a scratch buffer, then into the image through set.
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x) image.set(x, y, row[static_cast<std::size_t>(x)]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return {};
}

}  // namespace som

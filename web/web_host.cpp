#include "web/web_host.h"

#include <emscripten.h>

#include <string>

#include "platform/console/line_editor.h"
#include "platform/raster/palette.h"

namespace som {
namespace {

EM_JS(void, page_open_canvas, (int width, int height), { somPage.openCanvas(width, height); });

EM_JS(void, page_paint, (const std::uint8_t* rgba, int x, int y, int width, int height), {
    somPage.paint(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), x, y, width,
                  height);
});

EM_JS(void, page_activity, (const char* text), { somPage.activity(UTF8ToString(text)); });

EM_JS(void, page_pause, (int number), { somPage.pause(number); });

EM_JS(void, page_console_line, (const char* text, int cursor), {
    somPage.consoleLine(UTF8ToString(text), cursor);
});

EM_JS(void, page_console_enter, (const char* text), { somPage.consoleEnter(UTF8ToString(text)); });

// How long a key poll may keep the page's thread before handing it back: keys and
// repaints wait at most this long while chainanim paints.
constexpr double poll_slice_ms = 30;

// How many points chainanim paints between two counts on the page.
constexpr std::int64_t points_between_counts = 2000;

// Characters (not bytes) of UTF-8 `text` before byte `at`: where the page puts the cursor.
int characters_before(const std::string& text, std::size_t at) {
    int count = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

Canvas* WebHost::open_canvas() {
    canvas_ = std::make_unique<Canvas>(settings_.width, settings_.height);
    page_open_canvas(settings_.width, settings_.height);
    return canvas_.get();
}

// The page shows what the program is doing when it next gets its thread back: at a
// pause, a DELAY or a key poll. So the training, which runs through without one, is told
// only as it starts; the painted points are counted every so many.
std::int64_t WebHost::show_activity(const Activity& activity) {
    page_activity(describe(activity).c_str());
    return activity.kind == Activity::Kind::painting_points ? points_between_counts : not_again;
}

void WebHost::take_keys(std::string_view bytes) {
    decoder_.feed(bytes, decoded_);
    decoder_.flush(decoded_);  // a page's key event is whole: a lone Esc is the Esc key
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
}

void WebHost::read_line() {
    page_pause(++pauses_);
    LineEditor editor;
    page_console_line("", 0);
    while (!editor.done()) {
        if (keys_.empty()) {
            yield(16);
            continue;
        }
        // Every key at hand, then the line shown once: a paste costs one redraw.
        while (!keys_.empty() && !editor.done()) {
            editor.apply(keys_.front());
            keys_.pop_front();
        }
        const std::string text = editor.text();
        if (editor.done()) page_console_enter(text.c_str());
        else page_console_line(text.c_str(), characters_before(text, editor.cursor()));
    }
}

bool WebHost::key_pressed() {
    if (emscripten_get_now() - last_yield_ >= poll_slice_ms) yield(0);
    return !keys_.empty();
}

void WebHost::delay(std::uint16_t ms) { yield(ms); }

void WebHost::yield(int ms) {
    emscripten_sleep(static_cast<unsigned>(ms));
    last_yield_ = emscripten_get_now();
}

void WebHost::repaint() {
    if (!canvas_) return;
    const Palette& palette = canvas_palette();
    canvas_->take_changes([&](const Image& image, const Rect& r) {
        const int width = r.x1 - r.x0 + 1, height = r.y1 - r.y0 + 1;
        rgba_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        std::uint8_t* out = rgba_.data();
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const Rgb c = palette[image.get(x, y)];
                *out++ = c.r;
                *out++ = c.g;
                *out++ = c.b;
                *out++ = 255;
            }
        page_paint(rgba_.data(), r.x0, r.y0, width, height);
    });
}

}  // namespace som

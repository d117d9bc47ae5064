#include "web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <string>

#include "engine/step_view.h"
#include "platform/console/line_editor.h"
#include "platform/raster/palette.h"
#include "platform/real/host_float.h"

namespace som {
namespace {

// The worker's side of each post is somWorker (web/worker.js).
EM_JS(void, page_canvas, (int width, int height), { somWorker.canvas(width, height); });

EM_JS(void, page_paint, (const std::uint8_t* rgba, int x, int y, int width, int height), {
    somWorker.paint(HEAPU8, rgba, x, y, width, height);
});

EM_JS(void, page_picture, (const char* program, const std::uint8_t* rgba, int width, int height), {
    somWorker.picture(UTF8ToString(program), HEAPU8, rgba, width, height);
});

EM_JS(void, page_activity,
      (const char* kind, double count, double of, double rate, double width, const char* then,
       const char* text),
      {
          somWorker.activity({
              kind : UTF8ToString(kind),
              count : count,
              of : of,
              rate : rate,
              width : width,
              then : UTF8ToString(then),
              text : UTF8ToString(text)
          });
      });

EM_JS(void, page_pause, (int number), { somWorker.pause(number); });

EM_JS(void, page_step, (const std::uint8_t* rgba, int width, int height, int step, const char* words), {
    somWorker.step(HEAPU8, rgba, width, height, step, UTF8ToString(words));
});

EM_JS(void, page_step_done, (), { somWorker.stepDone(); });

EM_JS(void, page_resumed, (), { somWorker.resumed(); });

EM_JS(void, page_console_line, (const char* text, int cursor), {
    somWorker.consoleLine(UTF8ToString(text), cursor);
});

EM_JS(void, page_console_enter, (const char* text), { somWorker.consoleEnter(UTF8ToString(text)); });

// How long a key poll may keep the worker before it looks at its messages: keys and
// pixels wait at most this long while chainanim paints.
constexpr double poll_slice_ms = 30;

// Pixels posted at once at most: a large canvas goes in strips of rows, so neither side
// holds its whole RGBA copy at once.
constexpr std::size_t pixels_per_post = std::size_t{1} << 20;

// Characters (not bytes) of UTF-8 `text` before byte `at`: where the page puts the cursor.
int characters_before(const std::string& text, std::size_t at) {
    int count = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

// The region `r` of `image` through the palette, in strips of whole rows of at most
// `most` pixels (one row at least), each handed to `send(rgba, x, y, width, height)`.
template <class Send>
void to_rgba(const Image& image, const Rect& r, std::size_t most, Send send) {
    const int width = r.x1 - r.x0 + 1;
    const int rows = static_cast<int>(std::max<std::size_t>(1, most / static_cast<std::size_t>(width)));
    const Palette& palette = canvas_palette();
    static std::vector<std::uint8_t> rgba;
    for (int y0 = r.y0; y0 <= r.y1; y0 += rows) {
        const int height = std::min(rows, r.y1 - y0 + 1);
        rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        std::uint8_t* out = rgba.data();
        for (int y = y0; y < y0 + height; ++y) {
            const std::uint8_t* in = image.row(y) + r.x0;
            for (int x = 0; x < width; ++x) {
                const Rgb c = palette[in[x]];
                *out++ = c.r;
                *out++ = c.g;
                *out++ = c.b;
                *out++ = 255;
            }
        }
        send(rgba.data(), r.x0, y0, width, height);
    }
}

const char* kind_name(Activity::Kind kind) {
    switch (kind) {
    case Activity::Kind::training: return "training";
    case Activity::Kind::pause: return "pause";
    case Activity::Kind::painting_regions: return "painting_regions";
    case Activity::Kind::painting_points: return "painting_points";
    }
    return "";
}

}  // namespace

Canvas* WebHost::open_canvas() {
    canvas_ = std::make_unique<Canvas>(settings_.width, settings_.height);
    page_canvas(settings_.width, settings_.height);
    return canvas_.get();
}

// A new activity (a phase begins, a pause) is posted at once, after the last report of
// the one before and what has been drawn. The long ones report every stride_ steps or
// points, the stride doubled while reports come within a couple of milliseconds and
// halved while they come more than eight apart, so the clock is read a few hundred times
// a second whatever a step costs; the page hears the latest report every
// progress_every_ms. The training's stride never passes its last step, which is always
// reported: the page shows the rate and width the training ended with.
std::int64_t WebHost::show_activity(const Activity& activity) {
    const double now = emscripten_get_now();
    const bool begins = !activity.goes_on() || activity.kind != latest_.kind || activity.count == 0;
    if (begins) {
        // A step asked for before the training: the first, from the starting weights.
        if (activity.kind == Activity::Kind::training && activity.count == 0 && step_wanted_ && settings_.lattice) {
            step_wanted_ = false;
            step_before_.emplace(settings_.lattice());
        }
        if (!latest_sent_) send_activity(latest_);
        latest_ = activity;
        stride_ = 1;
        last_report_ = now;
        send_changes();
        send_activity(activity);
        return activity.goes_on() ? stride_ : not_again;
    }
    latest_ = activity;
    latest_sent_ = false;
    const double since = now - last_report_;
    last_report_ = now;
    if (since < 2) stride_ = std::min<std::int64_t>(stride_ * 2, std::int64_t{1} << 24);
    else if (since > 8) stride_ = std::max<std::int64_t>(stride_ / 2, 1);
    if (now - last_sent_ >= progress_every_ms) send_activity(activity);
    if (activity.kind == Activity::Kind::training && activity.count < activity.of)
        return std::min(stride_, activity.of - activity.count);
    return stride_;
}

void WebHost::send_activity(const Activity& a) {
    page_activity(kind_name(a.kind), static_cast<double>(a.count), static_cast<double>(a.of),
                  nearest_double(bits_of(a.ALFAT)), nearest_double(bits_of(a.SIGMT)), a.then,
                  describe(a, KeysFrom::console).c_str());
    last_sent_ = emscripten_get_now();
    latest_sent_ = true;
}

void WebHost::take_keys(std::string_view bytes) {
    decoder_.feed(bytes, decoded_);
    decoder_.flush(decoded_);  // a page's key event is whole: a lone Esc is the Esc key
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
}

// The pause is posted only once its picture has been: the page shows it as a pause only
// when every pixel of it is on the canvas.
void WebHost::read_line() {
    send_changes();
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
    page_resumed();
}

bool WebHost::key_pressed() {
    if (emscripten_get_now() - last_yield_ >= poll_slice_ms) {
        if (!latest_sent_) send_activity(latest_);
        send_changes();
        yield(0);
    }
    return !keys_.empty();
}

// The lattice of a display pass is posted with the step it shows, then stays for `ms`.
void WebHost::delay(std::uint16_t ms) {
    if (!latest_sent_) send_activity(latest_);
    send_changes();
    yield(ms);
}

// The step after the one the page asked at is shown: the weights are kept as it finds them.
void WebHost::watch_step(const StepReport& report) {
    if (step_before_) show_step(report);
    if (step_wanted_) {
        step_wanted_ = false;
        step_before_.emplace(report);
    } else if (++steps_unpolled_ >= steps_per_poll) {
        steps_unpolled_ = 0;  // the clock read seldom: it costs a step of the smallest lattice
        if (emscripten_get_now() - last_yield_ >= step_poll_ms) yield(0);
    }
}

void WebHost::show_next_step(bool show) {
    step_wanted_ = show;
    step_held_ = false;
}

// The canvas as the step left it, and the step drawn over a whole copy of it, which the
// page shows over its own; the run waits until the page lets it go.
void WebHost::show_step(const StepReport& report) {
    // The page's meter at the step shown, whose rate and width the training reports with it.
    if (latest_.kind == Activity::Kind::training) latest_ = Activity::training(report.N, latest_.of, report.ALFAT, report.SIGMT);
    send_activity(latest_);
    send_changes();
    const LatticeView& before = step_before_->view();
    const StepShown step = step_shown(before, report);
    const Image picture = with_step(canvas_->snapshot(), before, step);
    const std::string words = step_words(step, report.components == 3);
    const Rect whole{0, 0, picture.width() - 1, picture.height() - 1};
    to_rgba(picture, whole, picture.pixels().size(), [&](const std::uint8_t* rgba, int, int, int width, int height) {
        page_step(rgba, width, height, report.N, words.c_str());
    });
    step_before_.reset();
    step_held_ = true;
    while (step_held_) yield(16);
    page_step_done();
}

void WebHost::yield(int ms) {
    emscripten_sleep(static_cast<unsigned>(ms));
    last_yield_ = emscripten_get_now();
}

void WebHost::send_changes() {
    if (!canvas_) return;
    canvas_->take_changes([](const Image& image, const Rect& r) { to_rgba(image, r, pixels_per_post, page_paint);
    });
}

void post_picture(const char* program, const Canvas& canvas) {
    const Image image = canvas.snapshot();
    const Rect whole{0, 0, image.width() - 1, image.height() - 1};
    to_rgba(image, whole, image.pixels().size(),
            [&](const std::uint8_t* rgba, int, int, int width, int height) {
                page_picture(program, rgba, width, height);
            });
}

}  // namespace som

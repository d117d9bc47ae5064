#include "platform/procedures/activity.h"

#include <algorithm>
#include <cstdio>

#include "platform/real/host_float.h"

namespace som {

std::string describe(const Activity& a, KeysFrom keys) {
    // Names where the user types, for the pause and points texts.
    const char* where = keys == KeysFrom::terminal ? "the terminal you started it from" : "the console";
    char text[256];
    switch (a.kind) {
    case Activity::Kind::training:
        // Three digits of each: the double nearest is plenty, and either Real gives it.
        std::snprintf(text, sizeof text, "training step %lld of %lld \u00b7 rate %.3g \u00b7 width %.3g",
                      static_cast<long long>(a.count), static_cast<long long>(a.of),
                      nearest_double(bits_of(a.ALFAT)), nearest_double(bits_of(a.SIGMT)));
        return text;
    case Activity::Kind::pause:
        std::snprintf(text, sizeof text, "pause %lld of %lld: press Enter in %s to %s",
                      static_cast<long long>(a.count), static_cast<long long>(a.of), where,
                      a.then);
        return text;
    case Activity::Kind::painting_regions:
        return "painting the regions";
    case Activity::Kind::painting_points:
        std::snprintf(text, sizeof text,
                      "%lld points painted \u00b7 press a key in %s to stop \u2014 "
                      "Enter also ends the program",
                      static_cast<long long>(a.count), where);
        return text;
    }
    // Reached only for a kind value outside the four enumerators.
    return "";
}

Pacer::Answer Pacer::report(std::uint32_t now_ms) {
    // After restart the first report is always shown with stride 1, and both clocks start from it.
    if (!started_) {
        started_ = true;
        stride_ = 1;
        last_report_ms_ = last_shown_ms_ = now_ms;
        return {true, stride_};
    }
    // Unsigned differences: right across the clock's wrap.
    const std::uint32_t since_report = now_ms - last_report_ms_;
    last_report_ms_ = now_ms;
    // Reports 10 ms apart (under 25) double the stride, 1, 2, 4, and so on, up to 2²⁴. Reports 150
    // ms apart halve it, never below 1. Reports 25 to 100 ms apart keep it.
    if (since_report < aim_ms / 4) stride_ = std::min(stride_ * 2, largest_stride);
    else if (since_report > aim_ms) stride_ = std::max<std::int64_t>(stride_ / 2, 1);
    // A title is shown once 250 ms have passed since the last one shown, whatever the stride.
    const bool show = now_ms - last_shown_ms_ >= title_every_ms;
    if (show) last_shown_ms_ = now_ms;
    return {show, stride_};
}

}  // namespace som

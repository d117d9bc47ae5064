// The constants a run may be given in place of its program's own: the schedule (ALFA0,
// ALFA1, ALFAN, SIGM0, SIGM1, SIGMN), the lattice's size (XNEUR, YNEUR) and the training's
// steps (STEPS). Everything else of a program stays its own.
//
//   set_constant     one NAME=VALUE, as a teacher types it: the reals from their exact
//                    decimal, rounded to the nearest extended real (a half to even), the
//                    others whole numbers, each within its range
//   check_constants  what holds between them once all are given: the floors at most the
//                    starting values, and the colours of a painting program in its palette
//
// Each refusal is one line naming the constant and its range; the caller says who speaks.
#pragma once

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/real/extended_decimal.h"
#include "platform/real/real_literal.h"

namespace som {

enum class Colouring { none, raster, random_points };

struct Constants {
    Real ALFA0, ALFA1;
    std::int32_t ALFAN;
    Real SIGM0, SIGM1;
    std::int32_t SIGMN;
    std::int32_t XNEUR, YNEUR, STEPS;
    // The reals as they were written, for the messages that compare them.
    std::string ALFA0_text, ALFA1_text, SIGM0_text, SIGM1_text;
    // Which were given: an ordering is said of the one given.
    bool ALFA0_given = false, ALFA1_given = false, SIGM0_given = false, SIGM1_given = false;
};

inline constexpr std::int32_t most_neurons_along = 100;   // XNEUR, YNEUR
inline constexpr std::int32_t most_chain_links = 205;     // chainanim: colours 51 … 255
inline constexpr std::int32_t most_regions = 255;         // tessfour, tessnine: colours 1 … 255
inline constexpr std::int32_t most_steps = 1000000;
inline constexpr std::int32_t most_fall_steps = 1000000000;  // ALFAN, SIGMN

namespace constants_detail {

// Plain decimal text: a sign, digits with at most one point, an exponent; nothing else.
constexpr bool plain_decimal(std::string_view t) {
    std::size_t at = 0;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    bool digit = false, point = false;
    for (; at < t.size() && ((t[at] >= '0' && t[at] <= '9') || (t[at] == '.' && !point)); ++at) {
        if (t[at] == '.') point = true;
        else digit = true;
    }
    if (!digit) return false;
    if (at == t.size()) return true;
    if (t[at] != 'e' && t[at] != 'E') return false;
    if (++at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    if (at == t.size()) return false;
    for (; at < t.size(); ++at)
        if (t[at] < '0' || t[at] > '9') return false;
    return true;
}

inline std::string whole_range(std::string_view name, std::int32_t most) {
    return std::string(name) + " wants a whole number from 1 to " + std::to_string(most);
}

}  // namespace constants_detail

// The most neurons along I the program's palette allows in a lattice of one row.
inline std::int32_t most_along_I(Colouring colouring) {
    return colouring == Colouring::random_points ? most_chain_links : most_neurons_along;
}

// NAME=VALUE into `c`; the refusal, or empty.
inline std::string set_constant(Constants& c, std::string_view assignment, Colouring colouring) {
    using namespace constants_detail;
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos)
        return "--set wants NAME=VALUE, not '" + std::string(assignment) + "'";
    const std::string_view name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    const std::string shown = "'" + std::string(value) + "'";

    const auto whole = [&](std::int32_t& to, std::int32_t most) -> std::string {
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        const bool digits = !value.empty() && value.front() >= '0' && value.front() <= '9';
        if (!digits || error != std::errc{} || end != value.data() + value.size() || n < 1 || n > most)
            return whole_range(name, most) + ", not " + shown;
        to = static_cast<std::int32_t>(n);
        return {};
    };
    const auto real = [&](Real& to, std::string& text, bool& given) -> std::string {
        const std::string range = std::string(name) +
            " wants a decimal number above 0 that an extended real holds (at most about 1.19e4932)";
        if (!plain_decimal(value)) return range + ", not " + shown;
        ExtendedBits bits{};
        try {
            bits = decimal_to_extended(value);
        } catch (const std::invalid_argument& e) {
            if (std::string_view(e.what()) == "too many digits")
                return range + " in at most 800 significant digits, not " + shown;
            return range + ", not " + shown + ", which is beyond the largest";
        }
        const Real x = real_from_bits<Real>(bits);
        if (!(x > 0)) return range + ", not " + shown + (value.front() == '-' ? "" : ", which rounds to 0");
        to = x;
        text = value;
        given = true;
        return {};
    };

    if (name == "ALFA0") return real(c.ALFA0, c.ALFA0_text, c.ALFA0_given);
    if (name == "ALFA1") return real(c.ALFA1, c.ALFA1_text, c.ALFA1_given);
    if (name == "SIGM0") return real(c.SIGM0, c.SIGM0_text, c.SIGM0_given);
    if (name == "SIGM1") return real(c.SIGM1, c.SIGM1_text, c.SIGM1_given);
    if (name == "ALFAN") return whole(c.ALFAN, most_fall_steps);
    if (name == "SIGMN") return whole(c.SIGMN, most_fall_steps);
    if (name == "STEPS") return whole(c.STEPS, most_steps);
    if (name == "XNEUR") return whole(c.XNEUR, most_along_I(colouring));
    if (name == "YNEUR") return whole(c.YNEUR, most_neurons_along);
    return "--set knows ALFA0, ALFA1, ALFAN, SIGM0, SIGM1, SIGMN, XNEUR, YNEUR and STEPS, not '" +
           std::string(name) + "'";
}

// What must hold between the constants, `program` naming the program in the message.
inline std::string check_constants(const Constants& c, Colouring colouring, std::string_view program) {
    // A floor above its starting value: said of the one given, naming the other's value.
    const auto ordered = [](Real start, Real floor, std::string_view start_name, std::string_view floor_name,
                            const std::string& start_text, const std::string& floor_text,
                            bool floor_given) -> std::string {
        if (floor <= start) return {};
        if (floor_given)
            return std::string(floor_name) + " wants a decimal number above 0 and at most " +
                   std::string(start_name) + " (" + start_text + "), not '" + floor_text + "'";
        return std::string(start_name) + " wants a decimal number at least " + std::string(floor_name) +
               " (" + floor_text + "), not '" + start_text + "'; give " + std::string(floor_name) + " too";
    };
    std::string why = ordered(c.ALFA0, c.ALFA1, "ALFA0", "ALFA1", c.ALFA0_text, c.ALFA1_text, c.ALFA1_given);
    if (why.empty()) why = ordered(c.SIGM0, c.SIGM1, "SIGM0", "SIGM1", c.SIGM0_text, c.SIGM1_text, c.SIGM1_given);
    if (!why.empty()) return why;
    const std::string p(program);
    if (colouring == Colouring::random_points && c.YNEUR != 1)
        return "YNEUR wants 1 for " + p + ", a chain coloured link by link, not '" + std::to_string(c.YNEUR) + "'";
    if (colouring == Colouring::raster && c.XNEUR * c.YNEUR > most_regions)
        return "XNEUR·YNEUR wants at most 255 for " + p + ", a colour for each neuron's region, not " +
               std::to_string(c.XNEUR) + "·" + std::to_string(c.YNEUR) + " = " + std::to_string(c.XNEUR * c.YNEUR);
    return {};
}

}  // namespace som

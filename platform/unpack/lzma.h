// An .lzma file unpacked (LZMA1 with its 13-byte header: the properties byte lc/lp/pb, the
// dictionary size, the unpacked size). The page carries its module packed this way, a
// third smaller than gzip, and unpacks it with this code compiled to a small module of its
// own: browsers have no LZMA decoder, and one in script is several times slower to start.
//
//   unpacked_size  the size the header gives, or none: not such a header, or one that
//                  leaves the size to an end marker (the page's packing always gives it),
//                  or literal contexts wider than lc + lp = 4
//   unpack         the whole file into out, exactly unpacked_size bytes; the stream's end
//                  marker after them, if any, is not read
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace som::lzma {

enum class Status { ok, not_lzma, bad_data, cut_short };

constexpr std::size_t header_size = 13;

// Where each kind of adaptive probability starts: the match/literal choices by state (12)
// and position (up to 16), the distance slots by length (4 × 64), the distances' low bits
// (115 + 16), the two length coders (2 + 16 × 8 × 2 + 256 each), then 0x300 a literal
// context (lc + lp ≤ 4).
namespace at {
constexpr std::size_t is_match = 0, is_rep = is_match + (12 << 4), is_rep_g0 = is_rep + 12,
                      is_rep_g1 = is_rep_g0 + 12, is_rep_g2 = is_rep_g1 + 12,
                      is_rep0_long = is_rep_g2 + 12, slots = is_rep0_long + (12 << 4),
                      special = slots + (4 << 6), align = special + 1 + 128 - 14,
                      match_lengths = align + 16, length_coder = 2 + (16 << 4) + 256,
                      rep_lengths = match_lengths + length_coder,
                      literals = rep_lengths + length_coder;
}  // namespace at

// Every probability a stream uses, kept by the caller: the decoder allocates nothing.
struct Probabilities {
    static constexpr std::size_t count = at::literals + (0x300 << 4);
    std::uint16_t p[count];
};

std::optional<std::uint64_t> unpacked_size(std::span<const std::uint8_t> packed);

Status unpack(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out, Probabilities& work);

}  // namespace som::lzma

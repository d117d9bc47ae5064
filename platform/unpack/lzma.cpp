/*
 * Unpacks an .lzma stream into a buffer the caller sizes from the header. The header's properties
 * byte and size are checked first, then a range decoder over the rest feeds bits to a loop that
 * writes literals and matches. All adaptive probabilities live in the caller's Probabilities,
 * indexed by the offsets in `at` and reset at each call. The loop keeps a state from 0 to 11 for
 * the recent literal/match history and four recent distances, rep0 to rep3. Matches copy from out
 * itself, so out is also the dictionary.
 */
#include "platform/unpack/lzma.h"

#include <algorithm>

namespace som::lzma {

namespace {

struct Properties {
    unsigned lc, lp, pb;
};

std::optional<Properties> properties(std::span<const std::uint8_t> packed) {
    // The byte packs lc + 9·lp + 45·pb, so 225 and above cannot be valid. For example, 0x5D = 93
    // gives lc 3, lp 0 and pb 2.
    if (packed.size() < header_size || packed[0] >= 9 * 5 * 5) return std::nullopt;
    const Properties p{packed[0] % 9u, packed[0] / 9u % 5u, packed[0] / 45u};
    // Probabilities holds 16 literal contexts of 0x300 each, so 2^(lc+lp) must stay within 16.
    if (p.lc + p.lp > 4) return std::nullopt;
    return p;
}

// The range decoder over the stream after the header. A stream read past its end is
// cut short; the decoder then feeds zeros, and unpack says so at the end.
class RangeDecoder {
public:
    explicit RangeDecoder(std::span<const std::uint8_t> stream) : in_(stream) {
        // The stream's first byte must be zero.
        if (next() != 0) bad_ = true;
        for (int i = 0; i < 4; ++i) code_ = code_ << 8 | next();
        // A code equal to the initial range, 0xffffffff, is never below the range, so the stream
        // cannot be valid.
        if (code_ == range_) bad_ = true;
    }

    // One bit with its probability (of a 0, in 2^-11) at p, which it then adapts.
    unsigned bit(std::uint16_t& p) {
        // bound splits the range in proportion to p. With p 1024 (one half) and a full range,
        // bound is 0x1fffff·1024 = 0x7ffffc00.
        const std::uint32_t bound = (range_ >> 11) * p;
        unsigned b;
        if (code_ < bound) {
            range_ = bound;
            // After a 0, p moves 1/32 of the way toward 2048; after a 1, it moves 1/32 toward 0.
            p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
            b = 0;
        } else {
            range_ -= bound;
            code_ -= bound;
            p = static_cast<std::uint16_t>(p - (p >> 5));
            b = 1;
        }
        normalize();
        return b;
    }

    // count bits with probability one half, the highest first.
    std::uint32_t direct(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            range_ >>= 1;
            const std::uint32_t b = code_ >= range_;
            // 0 − b is all ones only when b is 1, so the range is subtracted without a branch.
            code_ -= range_ & (0 - b);
            value = value << 1 | b;
            normalize();
        }
        return value;
    }

    // A count bits wide symbol from a binary tree of probabilities at probs[1 …], the
    // highest bit first, or (reverse) the lowest first.
    unsigned tree(std::uint16_t* probs, unsigned count) {
        unsigned m = 1;
        for (unsigned i = 0; i < count; ++i) m = m << 1 | bit(probs[m]);
        // m starts at 1 and gains one bit per step, ending between 2^count and 2^(count+1). Bits
        // 1, 0, 1 with count 3 give m = 13, and 13 − 8 = 5.
        return m - (1u << count);
    }
    unsigned reverse(std::uint16_t* probs, unsigned count) {
        unsigned m = 1, value = 0;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned b = bit(probs[m]);
            m = m << 1 | b;
            value |= b << i;
        }
        return value;
    }

    bool bad() const { return bad_; }
    // at_ keeps counting reads past the end, so any zero fed in leaves it above the size.
    bool cut_short() const { return at_ > in_.size(); }

private:
    std::uint8_t next() { return at_ < in_.size() ? in_[at_++] : (++at_, 0); }
    void normalize() {
        // This keeps the range at 2^24 or more, so the 11-bit shift in bit() keeps its precision.
        if (range_ < (1u << 24)) {
            range_ <<= 8;
            code_ = code_ << 8 | next();
        }
    }

    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
    std::uint32_t range_ = 0xffffffff, code_ = 0;
    bool bad_ = false;
};

// A match's length less two: a choice of 8 short (by position), 8 middle, 256 long.
unsigned length(RangeDecoder& rc, std::uint16_t* coder, unsigned pos_state) {
    // There are 16 entries per tree, one 8-wide slice per pos_state. The results are 0–7 from the
    // low trees, 8–15 from the middle trees and 16–271 from the 256-leaf tree.
    if (rc.bit(coder[0]) == 0) return rc.tree(coder + 2 + (pos_state << 3), 3);
    if (rc.bit(coder[1]) == 0) return 8 + rc.tree(coder + 2 + (16 << 3) + (pos_state << 3), 3);
    return 16 + rc.tree(coder + 2 + (16 << 4), 8);
}

}  // namespace

std::optional<std::uint64_t> unpacked_size(std::span<const std::uint8_t> packed) {
    if (!properties(packed)) return std::nullopt;
    std::uint64_t size = 0;
    // Header bytes 5 to 12 hold the size, low byte first. All ones means the size is left to an
    // end marker.
    for (int i = 12; i >= 5; --i) size = size << 8 | packed[i];
    if (size == ~std::uint64_t{0}) return std::nullopt;
    return size;
}

Status unpack(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out, Probabilities& work) {
    const auto props = properties(packed);
    if (!props || unpacked_size(packed) != out.size()) return Status::not_lzma;
    // 1024 is one half in units of 2^-11.
    std::fill(std::begin(work.p), std::end(work.p), std::uint16_t{1024});
    std::uint16_t* const p = work.p;
    RangeDecoder rc(packed.subspan(header_size));
    if (rc.bad()) return rc.cut_short() ? Status::cut_short : Status::bad_data;

    const std::size_t size = out.size();
    const unsigned position_mask = (1u << props->pb) - 1, literal_mask = (1u << props->lp) - 1;
    unsigned state = 0;
    std::size_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, pos = 0;
    while (pos < size) {
        const unsigned pos_state = pos & position_mask;
        if (rc.bit(p[at::is_match + (state << 4) + pos_state]) == 0) {
            const unsigned previous = pos > 0 ? out[pos - 1] : 0;
            std::uint16_t* const probs =
                p + at::literals + 0x300 * (((pos & literal_mask) << props->lc) + (previous >> (8 - props->lc)));
            unsigned symbol = 1;
            // States 7 to 11 follow a match. Here rep0 + 1 is the last distance, hence the −1.
            if (state >= 7) {
                // After a match, the byte a match would have given steers the first bits.
                unsigned match_byte = out[pos - rep0 - 1];
                do {
                    const unsigned match_bit = (match_byte >> 7) & 1;
                    match_byte <<= 1;
                    // While the bits agree with the match byte, the probabilities come from the
                    // half at 0x100 or 0x200 chosen by the match bit. After the first
                    // disagreement, the plain tree below takes over.
                    const unsigned b = rc.bit(probs[((1 + match_bit) << 8) + symbol]);
                    symbol = symbol << 1 | b;
                    if (match_bit != b) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = symbol << 1 | rc.bit(probs[symbol]);
            // symbol runs from 0x100 to 0x1ff here; the cast drops the leading 1.
            out[pos++] = static_cast<std::uint8_t>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        unsigned count;
        if (rc.bit(p[at::is_rep + state]) == 0) {
            // A match at a new distance.
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            count = length(rc, p + at::match_lengths, pos_state);
            state = state < 7 ? 7 : 10;
            // count is still the length less two, so lengths 2, 3, 4 and 5 or more each get their
            // own 64-entry slot tree.
            const unsigned slot = rc.tree(p + at::slots + (std::min(count, 3u) << 6), 6);
            if (slot < 4) {
                rep0 = slot;
            } else {
                const unsigned bits = (slot >> 1) - 1;
                // Slot 9, for example, gives bits 3 and a base of 3<<3 = 24, plus three
                // reverse-coded bits, for 24 to 31. rep0 holds the distance less one.
                std::uint32_t distance = (2 | (slot & 1)) << bits;
                if (slot < 14) {
                    distance += rc.reverse(p + at::special + distance - slot, bits);
                } else {
                    // From slot 14 up, the middle bits are coded directly and only the lowest four
                    // are adaptive.
                    distance += rc.direct(bits - 4) << 4;
                    distance += rc.reverse(p + at::align, 4);
                }
                // The end marker (distance 2^32 − 1) before the size is reached is a
                // stream that ends early.
                if (distance == 0xffffffff) return Status::cut_short;
                rep0 = distance;
            }
        } else {
            // A match at one of the last four distances.
            if (rc.bit(p[at::is_rep_g0 + state]) == 0) {
                if (rc.bit(p[at::is_rep0_long + (state << 4) + pos_state]) == 0) {
                    // This is the one-byte match at rep0, which needs no length.
                    if (rep0 >= pos) return Status::bad_data;
                    state = state < 7 ? 9 : 11;
                    out[pos] = out[pos - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                std::size_t distance;
                if (rc.bit(p[at::is_rep_g1 + state]) == 0) {
                    distance = rep1;
                } else {
                    if (rc.bit(p[at::is_rep_g2 + state]) == 0) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            count = length(rc, p + at::rep_lengths, pos_state);
            state = state < 7 ? 8 : 11;
        }
        count += 2;
        // Here rep0 ≥ pos would read before out's start. A length beyond the remaining size is
        // also rejected.
        if (rep0 >= pos || count > size - pos) return rc.cut_short() ? Status::cut_short : Status::bad_data;
        // Copying one byte at a time lets a match overlap its own output, so distance 1 with count
        // 5 repeats one byte five times.
        for (std::size_t from = pos - rep0 - 1; count > 0; --count) out[pos++] = out[from++];
    }
    return rc.cut_short() ? Status::cut_short : Status::ok;
}

}  // namespace som::lzma

// The page's .lzma decoder (platform/unpack), here under the sanitizers: against the
// machine's xz on literals, long and repeated matches, far distances and every kind of
// properties it takes, and refusing what is not such a file, ends early or is damaged.
#include "platform/unpack/lzma.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace {

using som::lzma::Status;
using Bytes = std::vector<std::uint8_t>;

// xz's .lzma file of data, with the unpacked size written into the header as the page's
// build does (xz leaves it to the end marker).
Bytes packed_by_xz(const Bytes& data, const std::string& options) {
    som::test::ScratchDir dir;
    {
        std::ofstream(dir / "data", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    const auto outcome = som::test::run_shell("xz --format=lzma --stdout " + options + " '" + (dir / "data") + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    Bytes packed(outcome.out.begin(), outcome.out.end());
    if (packed.size() >= som::lzma::header_size)
        for (int i = 0; i < 8; ++i) packed[5 + i] = static_cast<std::uint8_t>(std::uint64_t{data.size()} >> (8 * i));
    return packed;
}

struct Unpacked {
    Status status;
    Bytes data;
};

Unpacked unpack(const Bytes& packed, std::size_t size) {
    auto work = std::make_unique<som::lzma::Probabilities>();
    Bytes out(size);
    const Status status = som::lzma::unpack(packed, out, *work);
    return {status, out};
}

// Repeats at recent distances, runs and noise, the same every time.
Bytes sample(std::size_t length) {
    Bytes out(length);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = i % 300 < 200 ? static_cast<std::uint8_t>(i * 7)
                 : i % 1000 < 900 ? out[i - 37 * (1 + (x >> 30))]
                                  : static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

Bytes noise(std::size_t length, std::uint32_t x) {
    Bytes out(length);
    for (auto& b : out) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

TEST(Lzma, GivesBackWhatXzPacked) {
    Bytes twice = noise(200000, 7);
    twice.insert(twice.end(), twice.begin(), twice.end());  // distances past 2^17: direct bits
    const struct {
        const char* name;
        Bytes data;
        const char* options;
    } cases[] = {
        {"nothing", {}, ""},
        {"a short text", Bytes{'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a', ' ', 'a', 'b', 'r', 'a'}, ""},
        {"repeats and noise", sample(300000), "-9e"},
        {"noise: literals only", noise(70000, 99), ""},
        {"one byte repeated: the longest matches", Bytes(100000, 42), ""},
        {"far distances", twice, ""},
        {"literal positions, no literal context", sample(100000), "--lzma1=preset=6,lc=0,lp=2,pb=2"},
        {"the widest literal context", sample(100000), "--lzma1=preset=6,lc=4,lp=0,pb=0"},
        {"the fast packer", sample(100000), "-0"},
    };
    for (const auto& c : cases) {
        const Bytes packed = packed_by_xz(c.data, c.options);
        EXPECT_EQ(som::lzma::unpacked_size(packed), c.data.size()) << c.name;
        const Unpacked got = unpack(packed, c.data.size());
        EXPECT_EQ(got.status, Status::ok) << c.name;
        EXPECT_TRUE(got.data == c.data) << c.name;
    }
}

TEST(Lzma, RefusesWhatIsNotItsFileOrEndsEarly) {
    const Bytes data = sample(50000);
    const Bytes whole = packed_by_xz(data, "");

    Bytes open_ended = whole;  // xz's own header: the size left to the end marker
    std::fill(open_ended.begin() + 5, open_ended.begin() + 13, 0xff);
    EXPECT_FALSE(som::lzma::unpacked_size(open_ended));
    EXPECT_EQ(unpack(open_ended, data.size()).status, Status::not_lzma);

    const Bytes html{'<', '!', 'd', 'o', 'c', 't', 'y', 'p', 'e', ' ', 'h', 't', 'm', 'l', '>'};
    EXPECT_FALSE(som::lzma::unpacked_size(html));
    EXPECT_EQ(unpack(Bytes(whole.begin(), whole.begin() + 10), 0).status, Status::not_lzma);  // no whole header
    Bytes wide = whole;
    wide[0] = 3 + 9 * 2;  // lc 3, lp 2: more literal contexts than the decoder keeps
    EXPECT_EQ(unpack(wide, data.size()).status, Status::not_lzma);
    EXPECT_EQ(unpack(whole, data.size() - 1).status, Status::not_lzma);  // not the size it gives

    Bytes first_byte = whole;  // the range coder's first byte is always 0
    first_byte[13] = 1;
    EXPECT_EQ(unpack(first_byte, data.size()).status, Status::bad_data);

    const Bytes half(whole.begin(), whole.begin() + whole.size() / 2);
    EXPECT_EQ(unpack(half, data.size()).status, Status::cut_short);
    Bytes longer = whole;  // the end marker comes before the size it gives
    longer[5] = static_cast<std::uint8_t>(data.size() + 10);
    longer[6] = static_cast<std::uint8_t>((data.size() + 10) >> 8);
    EXPECT_EQ(unpack(longer, data.size() + 10).status, Status::cut_short);
}

TEST(Lzma, DamagedDataNeverReachesOutsideItsBuffers) {
    // Whatever a damaged stream decodes to, the decoder stays inside the packed bytes and
    // the output (the sanitizers' trees watch this); most damage is also told.
    const Bytes data = sample(20000);
    const Bytes whole = packed_by_xz(data, "");
    int told = 0, tried = 0;
    for (std::size_t at = som::lzma::header_size + 1; at < whole.size(); at += 37, ++tried) {
        Bytes damaged = whole;
        damaged[at] ^= 0x5a;
        const Unpacked got = unpack(damaged, data.size());
        if (got.status != Status::ok) ++told;
        else EXPECT_FALSE(got.data == data) << "a damaged byte at " << at << " changed nothing";
    }
    EXPECT_GT(told, tried / 2);
}

}  // namespace

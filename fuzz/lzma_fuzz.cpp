// Any bytes as an .lzma file through som::lzma::unpack, the page's module decoder: it
// reads only the packed bytes and writes only the output it is given, whatever they hold
// (the sanitizers check), and a stream it accepts fills that output exactly. Inputs whose
// header gives more than 1 MB are not unpacked (the page's module is under half of that).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/unpack/lzma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto work = std::make_unique<som::lzma::Probabilities>();
    const std::span<const std::uint8_t> packed(data, size);
    const auto unpacked = som::lzma::unpacked_size(packed);
    if (!unpacked || *unpacked > (1u << 20)) return 0;
    std::vector<std::uint8_t> out(*unpacked);
    const auto status = som::lzma::unpack(packed, out, *work);
    if (status == som::lzma::Status::not_lzma) std::abort();  // its own header was accepted
    return 0;
}

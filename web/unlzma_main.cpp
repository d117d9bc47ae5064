// The page's unpacker, a module of its own (som-unlzma.wasm, a few kilobytes carried
// unpacked): the programs' module comes packed with LZMA, and this unpacks it at machine
// speed from a worker's first moment, where a decoder in script starts several times slower.
// No C library, no allocator: the script asks for room past the module's own memory, puts
// the packed bytes there and reads the unpacked ones back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/unpack/lzma.h"

namespace {
som::lzma::Probabilities work;
}

extern "C" {

// bytes of room at the end of the memory, grown for them; the memory's buffer is then new.
__attribute__((export_name("room"))) std::uint8_t* room(std::size_t bytes) {
    const std::size_t page = 65536, start = __builtin_wasm_memory_size(0) * page;
    if (__builtin_wasm_memory_grow(0, (bytes + page - 1) / page) == static_cast<std::size_t>(-1)) return nullptr;
    return reinterpret_cast<std::uint8_t*>(start);
}

// The unpacked size of the .lzma file at packed, or −1.
__attribute__((export_name("unpacked_size"))) double unpacked_size(const std::uint8_t* packed, std::size_t size) {
    const auto unpacked = som::lzma::unpacked_size({packed, size});
    return unpacked ? static_cast<double>(*unpacked) : -1;
}

// 0 when the file at packed unpacked into out (exactly out_size bytes); otherwise 1 (not
// .lzma), 2 (bad data) or 3 (cut short).
__attribute__((export_name("unpack"))) int unpack(const std::uint8_t* packed, std::size_t size, std::uint8_t* out,
                                                  std::size_t out_size) {
    return static_cast<int>(som::lzma::unpack({packed, size}, {out, out_size}, work));
}
}

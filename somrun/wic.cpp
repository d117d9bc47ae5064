/*
 * Codes a picture of 8-bit palette indices into a PNG or one-frame GIF held in memory, and reads
 * an 8-bit palette picture back from a file, through the Windows imaging codecs. Each call makes
 * its own factory with make_factory, which first sets up COM on the calling thread. Every COM
 * object is held in a Ref, so it is released on every return path, early failures included. A
 * failure becomes a one-line reason from failed() naming the step and its HRESULT; an empty string
 * means success.
 */
#include "somrun/wic.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdio>

#include "platform/text/windows_text.h"

namespace som::wic {
namespace {

// Holds one reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    // Released once, on destruction; copying is deleted so two Refs never release the same
    // pointer.
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // For a creation call to fill in; the Ref should still be empty, since a pointer already held
    // would be overwritten without Release.
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

std::string failed(const char* step, HRESULT result) {
    // 96 characters hold the short step names used here, for example "the imaging codecs: the
    // palette failed (0x80070057)"; snprintf truncates anything longer.
    char text[96];
    std::snprintf(text, sizeof text, "the imaging codecs: %s failed (0x%08lX)", step, static_cast<unsigned long>(result));
    return text;
}

// The factory, COM set up on this thread first (somrun codes on one thread).
HRESULT make_factory(IWICImagingFactory** factory) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means COM was already set up on this thread in another mode; COM is still
    // usable, so the factory is made anyway.
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) return com;
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory));
}

}  // namespace

std::string encode(Format format, const std::uint8_t* pixels, int width, int height, const Palette& palette,
                   std::vector<unsigned char>& bytes) {
    Ref<IWICImagingFactory> factory;
    HRESULT r = make_factory(factory.out());
    if (FAILED(r)) return failed("starting", r);

    WICColor colours[256];
    // Each entry is packed as opaque 0xAARRGGBB: r=0x12, g=0x34, b=0x56 gives 0xFF123456. All 256
    // entries are read, so `palette` must hold 256.
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xFF000000u | static_cast<WICColor>(palette[i].r) << 16 |
                     static_cast<WICColor>(palette[i].g) << 8 | palette[i].b;
    Ref<IWICPalette> wic_palette;
    if (FAILED(r = factory->CreatePalette(wic_palette.out())) ||
        FAILED(r = wic_palette->InitializeCustom(colours, 256)))
        return failed("the palette", r);

    Ref<IStream> stream;
    // TRUE: the stream frees its memory when it is released.
    if (FAILED(r = CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return failed("a stream in memory", r);
    Ref<IWICBitmapEncoder> encoder;
    const GUID& container = format == Format::png ? GUID_ContainerFormatPng : GUID_ContainerFormatGif;
    if (FAILED(r = factory->CreateEncoder(container, nullptr, encoder.out())) ||
        FAILED(r = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)))
        return failed("the encoder", r);
    // A GIF takes the palette on the container as well as on the frame.
    if (format == Format::gif && FAILED(r = encoder->SetPalette(wic_palette.get()))) return failed("the palette", r);

    Ref<IWICBitmapFrameEncode> frame;
    Ref<IPropertyBag2> options;
    if (FAILED(r = encoder->CreateNewFrame(frame.out(), options.out())) || FAILED(r = frame->Initialize(options.get())) ||
        FAILED(r = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
        return failed("the frame", r);
    // The indices themselves, not colours: the encoder must take them as they are.
    WICPixelFormatGUID pixel_format = GUID_WICPixelFormat8bppIndexed;
    if (FAILED(r = frame->SetPixelFormat(&pixel_format))) return failed("the pixel format", r);
    // SetPixelFormat may swap in the nearest format the encoder supports; any other format would
    // turn the indices into something else.
    if (pixel_format != GUID_WICPixelFormat8bppIndexed) return "the imaging codecs cannot code 8-bit palette pictures";
    if (FAILED(r = frame->SetPalette(wic_palette.get()))) return failed("the palette", r);
    // One byte a pixel and no row padding, so `pixels` must hold width × height bytes.
    const UINT stride = static_cast<UINT>(width);
    for (int y = 0; y < height; ++y) {
        auto* row = const_cast<BYTE*>(pixels + static_cast<std::size_t>(y) * stride);
        // One row per call; stride and buffer size are both one row.
        if (FAILED(r = frame->WritePixels(1, stride, stride, row))) return failed("writing the pixels", r);
    }
    if (FAILED(r = frame->Commit()) || FAILED(r = encoder->Commit())) return failed("finishing", r);

    STATSTG about{};
    if (FAILED(r = stream->Stat(&about, STATFLAG_NONAME))) return failed("the coded size", r);
    // The stream's size is everything the encoder wrote; the position is left at the end, so it is
    // sought back to the start before reading.
    bytes.resize(static_cast<std::size_t>(about.cbSize.QuadPart));
    const LARGE_INTEGER start{};
    ULONG got = 0;
    if (FAILED(r = stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(r = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got)))
        return failed("reading the coded bytes", r);
    if (got != bytes.size()) return "the imaging codecs gave fewer bytes than they said";
    return {};
}

std::string decode(const std::string& path, Image& image, Palette& palette) {
    const std::string cannot = "cannot read " + path + ": ";
    Ref<IWICImagingFactory> factory;
    HRESULT r = make_factory(factory.out());
    if (FAILED(r)) return cannot + failed("starting", r);
    Ref<IWICBitmapDecoder> decoder;
    r = factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                           decoder.out());
    // A Win32 error such as a missing file keeps its own reason; anything else means the codecs
    // could not read the file.
    if (FAILED(r)) return cannot + (HRESULT_FACILITY(r) == FACILITY_WIN32 ? reason(HRESULT_CODE(r)) : "not a picture the imaging codecs can read");
    Ref<IWICBitmapFrameDecode> frame;
    if (FAILED(r = decoder->GetFrame(0, frame.out()))) return cannot + failed("the first frame", r);
    WICPixelFormatGUID pixel_format{};
    // No conversion is done: only an 8-bit indexed frame is accepted.
    if (FAILED(r = frame->GetPixelFormat(&pixel_format)) || pixel_format != GUID_WICPixelFormat8bppIndexed)
        return cannot + "not an 8-bit palette picture";
    UINT width = 0, height = 0;
    if (FAILED(r = frame->GetSize(&width, &height))) return cannot + failed("the size", r);
    Ref<IWICPalette> wic_palette;
    WICColor colours[256] = {};
    UINT count = 0;
    if (FAILED(r = factory->CreatePalette(wic_palette.out())) || FAILED(r = frame->CopyPalette(wic_palette.get())) ||
        FAILED(r = wic_palette->GetColors(256, colours, &count)))
        return cannot + failed("the palette", r);
    // Cleared first, so entries past `count` stay zero.
    palette = {};
    for (UINT i = 0; i < count && i < 256; ++i)
        palette[i] = {static_cast<std::uint8_t>(colours[i] >> 16), static_cast<std::uint8_t>(colours[i] >> 8),
                      static_cast<std::uint8_t>(colours[i])};
    std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height);
    // Stride is the width and the buffer holds width × height bytes, so the rows are packed as
    // they are stored.
    if (FAILED(r = frame->CopyPixels(nullptr, width, static_cast<UINT>(pixels.size()), pixels.data())))
        return cannot + failed("the pixels", r);
    image = Image(static_cast<int>(width), static_cast<int>(height));
    // Copied index by index into the Image, which has its own layout.
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            image.set(static_cast<int>(x), static_cast<int>(y), pixels[static_cast<std::size_t>(y) * width + x]);
    return {};
}

}  // namespace som::wic

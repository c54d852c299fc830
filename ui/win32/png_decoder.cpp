/*
 * Decodes PNG bytes held in memory into 32-bit pixels through WIC: a factory, a memory stream over
 * the bytes, a decoder, its first frame, a conversion to 32bpp BGRA, and a copy into app::Pixels.
 * Each step that fails returns core::fail naming the step, with the HRESULT in hex where there is
 * one. Every interface is held in a ComPtr, so each return releases whatever was made so far,
 * later objects before earlier ones.
 */
#include "ui/win32/png_decoder.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <cstdio>
#include <string>

namespace ui::win32 {

namespace {

// Releases a COM interface with its owner.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // For a creating call's out parameter. It does not release a pointer already held, so each
    // ComPtr is filled once.
    Interface** out() { return &pointer_; }

private:
    Interface* pointer_ = nullptr;
};

std::string hresult_text(const char* what, HRESULT result) {
    char code[16];
    // E_FAIL, for one, reads "reading the image failed (0x80004005)".
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    return std::string(what) + " failed (" + code + ")";
}

}  // namespace

core::Result<app::Pixels> decode_png_with_wic(std::string_view bytes) {
    ComPtr<IWICImagingFactory> factory;
    HRESULT result =
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    if (FAILED(result)) {
        return core::fail(hresult_text("the imaging component", result));
    }
    ComPtr<IStream> stream;
    *stream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
    if (stream.get() == nullptr) {
        return core::fail("no memory for the image");
    }
    ComPtr<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                              WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(result)) {
        return core::fail(hresult_text("reading the image", result));
    }
    GUID format{};
    // A decoder that reports another container format is refused, so only PNG data gets through.
    if (FAILED(decoder->GetContainerFormat(&format)) || format != GUID_ContainerFormatPng) {
        return core::fail("not a PNG image");
    }
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame is read.
    result = decoder->GetFrame(0, frame.out());
    if (FAILED(result)) {
        return core::fail(hresult_text("reading the image", result));
    }
    ComPtr<IWICBitmapSource> converted;
    result = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.out());
    if (FAILED(result)) {
        return core::fail(hresult_text("converting the image", result));
    }
    UINT width = 0;
    UINT height = 0;
    result = converted->GetSize(&width, &height);
    if (FAILED(result)) {
        return core::fail(hresult_text("reading the image's size", result));
    }
    app::Pixels pixels;
    pixels.width = static_cast<int>(width);
    pixels.height = static_cast<int>(height);
    // A 3 by 2 image has 6 pixels, a stride of 3 * 4 = 12 bytes per row and a buffer of 24 bytes.
    pixels.argb.resize(static_cast<std::size_t>(width) * height);
    // Blue, green, red, alpha in memory: 0xAARRGGBB read as a little-endian word.
    result = converted->CopyPixels(nullptr, width * 4,
                                   static_cast<UINT>(pixels.argb.size() * sizeof(std::uint32_t)),
                                   reinterpret_cast<BYTE*>(pixels.argb.data()));
    if (FAILED(result)) {
        return core::fail(hresult_text("decoding the image", result));
    }
    return pixels;
}

}  // namespace ui::win32

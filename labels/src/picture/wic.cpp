// PNG, JPEG and GIF in the Windows build, through the Windows Imaging
// Component: the first frame, converted to 32-bit BGRA by the system and
// handed to the canvas a row at a time. The system's decoders may hold the
// whole picture while it is read, so the Windows build takes pictures of up
// to limits.maxPixels and does not shrink larger ones.
#include <windows.h>
#include <wincodec.h>

#include <cstdio>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

// A COM interface pointer, released when it goes.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (m_pointer != nullptr) m_pointer->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T** Out() { return &m_pointer; }
    T* operator->() const { return m_pointer; }
    T* Get() const { return m_pointer; }

private:
    T* m_pointer = nullptr;
};

// COM on this thread for as long as the decoder runs.
class ComScope {
public:
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_result;
};

bool Failed(HRESULT result, const char* format, std::string& error) {
    if (SUCCEEDED(result)) return false;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string reason;
    switch (result) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
        reason = "the system has no decoder for it";
        break;
    case E_OUTOFMEMORY:
        reason = "not enough memory";
        break;
    default:
        reason = "the system's decoder refuses it";
        break;
    }
    error = std::string("the ") + format + " is damaged or not supported: " + reason + " (" + code + ")";
    return true;
}

bool Decode(const Bytes& data, Canvas& canvas, const char* format, std::string& error) {
    ComScope com;
    Com<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()));
    if (Failed(result, format, error)) return false;
    Com<IWICStream> stream;
    if (Failed(factory->CreateStream(stream.Out()), format, error)) return false;
    // The stream only reads what it is given.
    result = stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    if (Failed(result, format, error)) return false;
    Com<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out());
    if (Failed(result, format, error)) return false;
    Com<IWICBitmapFrameDecode> frame;
    if (Failed(decoder->GetFrame(0, frame.Out()), format, error)) return false;
    UINT width = 0;
    UINT height = 0;
    if (Failed(frame->GetSize(&width, &height), format, error)) return false;
    if (canvas.ReductionFor(width, height, error) == 0) return false;
    if (static_cast<long long>(width) * height > canvas.Limits().maxPixels) {
        error = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels: the Windows build reads " + format + " pictures of up to " +
                PixelCount(canvas.Limits().maxPixels) + " pixels";
        return false;
    }
    if (!canvas.Start(width, height, error)) return false;
    Com<IWICFormatConverter> converter;
    if (Failed(factory->CreateFormatConverter(converter.Out()), format, error)) return false;
    result = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (Failed(result, format, error)) return false;
    const UINT stride = width * 4;
    std::vector<std::uint8_t> bgra(stride);
    std::vector<std::uint8_t> grey(width);
    for (UINT y = 0; y < height; ++y) {
        const WICRect row = {0, static_cast<INT>(y), static_cast<INT>(width), 1};
        if (Failed(converter->CopyPixels(&row, stride, stride, bgra.data()), format, error)) return false;
        for (UINT x = 0; x < width; ++x) {
            const std::uint8_t* p = &bgra[4 * x];
            grey[x] = OnPaper(GreyOf(p[2], p[1], p[0]), p[3]);
        }
        canvas.PutRow(static_cast<int>(y), grey.data());
    }
    return true;
}

}  // namespace

std::string SystemDecoderLimits(const PictureLimits& limits) {
    return "; this Windows build reads PNG, JPEG and GIF pictures of up to " + PixelCount(limits.maxPixels) +
           " pixels, without shrinking them";
}

bool DecodePng(const Bytes& data, Canvas& canvas, std::string& error) {
    return Decode(data, canvas, "PNG", error);
}
bool DecodeJpeg(const Bytes& data, Canvas& canvas, std::string& error) {
    return Decode(data, canvas, "JPEG", error);
}
bool DecodeGif(const Bytes& data, Canvas& canvas, std::string& error) {
    return Decode(data, canvas, "GIF", error);
}

}  // namespace picture
}  // namespace labels

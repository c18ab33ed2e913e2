/*
 * Decodes picture bytes with WIC into a GDI bitmap. decodePicture joins COM and makes the imaging
 * factory. decodeWithFactory chains a memory stream, a decoder, the first frame and a converter to
 * 32-bit BGR. copyIntoBitmap copies those pixels into a top-down DIB section, and loadLogo feeds
 * the program's stored logo through this path. Every step returns null on failure, and ComRef
 * releases each interface as its scope ends.
 */
#include "LogoPicture.h"

#include <wincodec.h>

#include "ResourceIds.h"

namespace
{

// Releases a COM interface when the scope ends.
template <typename Interface> class ComRef
{
  public:
    ComRef() = default;
    // Copying is deleted so that each pointer is released exactly once.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (pointer != nullptr)
            pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    // Hands the empty slot to a creating call; each ComRef here is filled once.
    Interface** out() { return &pointer; }
    Interface* get() const { return pointer; }

  private:
    Interface* pointer = nullptr;
};

HBITMAP copyIntoBitmap(IWICBitmapSource* source)
{
    UINT width = 0;
    UINT height = 0;
    // Zero width or height is refused before any bitmap is made.
    if (FAILED(source->GetSize(&width, &height)) || width == 0 || height == 0)
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // top-down, as WIC delivers rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    // Four bytes per pixel leaves no row padding: the 512-wide logo has 2048 bytes per row, and
    // 2048 * 384 = 786432 bytes in all.
    const UINT stride = width * 4;
    if (FAILED(source->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(pixels)))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

HBITMAP decodeWithFactory(IWICImagingFactory* factory, const void* bytes, std::size_t size)
{
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)),
                                            static_cast<DWORD>(size))))
        return nullptr;
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.out())))
        return nullptr;
    ComRef<IWICBitmapFrameDecode> frame;
    // Only frame 0 is used, so a picture with several frames shows its first.
    if (FAILED(decoder->GetFrame(0, frame.out())))
        return nullptr;
    ComRef<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR,
                                     WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    return copyIntoBitmap(converter.get());
}

} // namespace

HBITMAP decodePicture(const void* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    // The GUI thread may already have COM for the window's own needs; then this adds
    // nothing and removes nothing.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP bitmap = nullptr;
    {
        ComRef<IWICImagingFactory> factory;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(factory.out()))))
            bitmap = decodeWithFactory(factory.get(), bytes, size);
    }
    // S_FALSE also succeeds and must be balanced; a failed initialisation, such as one in a
    // different apartment mode, must not be undone.
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return bitmap;
}

HBITMAP loadLogo()
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_LOGO), RT_RCDATA);
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr)
        return nullptr;
    return decodePicture(LockResource(loaded), SizeofResource(module, found));
}

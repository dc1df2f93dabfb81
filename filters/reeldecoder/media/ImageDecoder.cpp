/*
 * Decodes one still-image sample into a video frame. Decode makes a Windows Imaging Component
 * factory for this call and passes it to DecodeImage. DecodeImage wraps the sample bytes in a
 * memory stream, lets the factory choose a decoder from those bytes, takes the first frame,
 * converts it to 32-bit BGRA and copies it into the frame. The key-frame flag is not used, because
 * each sample is decoded on its own.
 */
#include "ImageDecoder.h"

#include "ComScope.h"
#include "dshow/ComPtr.h"

namespace ReelMedia {

bool ImageDecoder::Decode(const uint8_t* data, size_t size, bool, VideoFrame& frame)
{
    ComScope com;
    DShow::ComPtr<IWICImagingFactory> factory;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.Address()))))
        return false;
    return DecodeImage(*factory.Get(), data, size, frame);
}

bool ImageDecoder::DecodeImage(IWICImagingFactory& factory, const uint8_t* data, size_t size,
                               VideoFrame& frame)
{
    // The stream takes a DWORD length, so empty samples and samples over 0x7FFFFFFF bytes are
    // refused before the cast.
    if (size == 0 || size > 0x7FFFFFFF)
        return false;
    DShow::ComPtr<IWICStream> stream;
    DShow::ComPtr<IWICBitmapDecoder> decoder;
    DShow::ComPtr<IWICBitmapFrameDecode> image;
    DShow::ComPtr<IWICBitmapSource> converted;
    // If any step of the chain fails, the function returns before CopyPixels, so the frame is not
    // written.
    if (FAILED(factory.CreateStream(stream.Address())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))) ||
        FAILED(factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                 decoder.Address())) ||
        FAILED(decoder->GetFrame(0, image.Address())) ||
        FAILED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, image.Get(), converted.Address())))
        return false;
    UINT width = 0, height = 0;
    if (FAILED(converted->GetSize(&width, &height)))
        return false;
    // A picture of another size than the description's is cut to the frame's size.
    WICRect area = {0, 0, static_cast<INT>(width < UINT(frame.Width()) ? width : frame.Width()),
                    static_cast<INT>(height < UINT(frame.Height()) ? height : frame.Height())};
    // The rows are copied Width*4 bytes apart from Row(0). For example, an 800x600 image copied
    // into a 640x480 frame gives an area of 640x480, a stride of 2560 and a buffer of 1228800
    // bytes.
    const UINT stride = static_cast<UINT>(frame.Width()) * 4;
    return SUCCEEDED(converted->CopyPixels(&area, stride, stride * area.Height,
                                           reinterpret_cast<BYTE*>(frame.Row(0))));
}

} // namespace ReelMedia

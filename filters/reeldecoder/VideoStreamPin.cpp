/*
 * Serves the movie's video track as uncompressed RGB frames. BuildMediaType describes a top-down
 * DIB of the pin's size and output depth, and DecideBufferSize asks for three buffers of that
 * image size. PrepareStreaming makes a DIB section, puts it in a memory DC and gives it to the
 * movie as its drawing port. FillSampleData moves the movie to the pin's position, lets it draw,
 * and copies the bitmap's bits into the sample. The bitmap, DC and port are made once and freed
 * only by the destructor.
 */
#include "VideoStreamPin.h"

#include <cstring>
#include <dvdmedia.h>
#include <uuids.h>

#include "MovieSourceFilter.h"

namespace ReelDecoder {
namespace {

// The offered format block: a VIDEOINFO with room for a full colour table.
constexpr ULONG kFormatBytes = 1128;
static_assert(sizeof(VIDEOINFO) <= kFormatBytes, "the format block holds a VIDEOINFO");

// Maps a bit depth to its uncompressed RGB subtype: 16 bits is offered as RGB555, and a depth
// outside the list gives GUID_NULL.
const GUID& SubtypeOf(int depth)
{
    switch (depth) {
    case 1: return MEDIASUBTYPE_RGB1;
    case 4: return MEDIASUBTYPE_RGB4;
    case 8: return MEDIASUBTYPE_RGB8;
    case 16: return MEDIASUBTYPE_RGB555;
    case 24: return MEDIASUBTYPE_RGB24;
    case 32: return MEDIASUBTYPE_RGB32;
    default: return GUID_NULL;
    }
}

} // namespace

VideoStreamPin::VideoStreamPin(HRESULT* result, MovieSourceFilter& filter, const wchar_t* name,
                               std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, int height, int width,
                               int colourDepth)
    : MovieStreamPin(result, filter, name, std::move(movie), trackIndex, MEDIATYPE_Video, MEDIASUBTYPE_RGB32,
                     FORMAT_VideoInfo),
      width_(width), height_(height), colourDepth_(OutputDepth(colourDepth))
{
}

VideoStreamPin::~VideoStreamPin()
{
    // The original bitmap goes back into the DC before the DC is deleted, so bitmap_ is selected
    // into no DC when it is deleted below.
    if (memoryDc_ != nullptr) {
        ::SelectObject(memoryDc_, previousBitmap_);
        ::DeleteDC(memoryDc_);
    }
    if (bitmap_ != nullptr)
        ::DeleteObject(bitmap_);
}

int VideoStreamPin::OutputDepth(int screenDepth)
{
    return ReelMedia::OffscreenPort::SupportsDepth(screenDepth) ? screenDepth : 32;
}

long VideoStreamPin::ImageSize(int width, int height, int depth)
{
    // Each row is width x depth bits rounded up to a whole 32-bit word: width 101 at 24 bits is
    // 2424 bits, (2424 + 31) >> 5 = 76 words = 304 bytes. A negative (top-down) height counts the
    // same.
    return (height < 0 ? -height : height) * (((width * depth + 31) >> 5) * 4);
}

HRESULT VideoStreamPin::BuildMediaType()
{
    static const BYTE zeroes[kFormatBytes] = {};
    if (!offeredType_.SetFormat(zeroes, kFormatBytes))
        return E_OUTOFMEMORY;
    auto* info = reinterpret_cast<VIDEOINFO*>(offeredType_.pbFormat);
    // AvgTimePerFrame is in 100-ns units, so 25 frames per second gives 400000; a frame rate of 0
    // leaves it 0.
    info->AvgTimePerFrame = frameRate_ != 0 ? 10000000LL / frameRate_ : 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width_;
    // A negative height makes the image top-down, as the DIB section in PrepareStreaming is, so
    // rows copy across in the same order.
    header.biHeight = -height_;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(colourDepth_);
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(ImageSize(width_, height_, colourDepth_));
    offeredType_.subtype = SubtypeOf(colourDepth_);
    offeredType_.bFixedSizeSamples = TRUE;
    offeredType_.lSampleSize = header.biSizeImage;
    return S_OK;
}

HRESULT VideoStreamPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested)
{
    DShow::Lock lock(owner_.StateLock());
    const AM_MEDIA_TYPE& type = CurrentMediaType();
    // The connected format must hold at least a VIDEOINFOHEADER before its image size is read.
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return E_FAIL;
    const long imageSize = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biSizeImage);
    requested->cBuffers = 3;
    requested->cbBuffer = imageSize;
    ALLOCATOR_PROPERTIES granted = {};
    const HRESULT result = allocator->SetProperties(requested, &granted);
    if (FAILED(result))
        return result;
    // Buffers smaller than one frame are refused, because FillSampleData would then copy only part
    // of the image.
    return granted.cbBuffer < imageSize ? E_FAIL : S_OK;
}

HRESULT VideoStreamPin::PrepareStreaming()
{
    if (prepared_)
        return S_OK; // once for the pin's life: the bitmap and port survive stops and restarts
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width_;
    info.header.biHeight = -height_;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(colourDepth_);
    bitmap_ = ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr)
        return E_OUTOFMEMORY;
    HDC screen = ::GetDC(nullptr);
    memoryDc_ = ::CreateCompatibleDC(screen);
    // The memory DC takes the screen's mapping mode. A failed DC is not an error; streaming goes
    // on without it.
    if (memoryDc_ != nullptr)
        ::SetMapMode(memoryDc_, ::GetMapMode(screen));
    ::ReleaseDC(nullptr, screen);
    if (memoryDc_ != nullptr)
        previousBitmap_ = ::SelectObject(memoryDc_, bitmap_);
    if (!port_.Attach(bitmap_, true))
        return E_FAIL;
    movie_->SetDrawingPort(&port_);
    prepared_ = true;
    return S_OK;
}

HRESULT VideoStreamPin::FillSampleData(IMediaSample*, BYTE* data, long bufferSize)
{
    if (media_ == nullptr || bits_ == nullptr)
        return 1;
    movie_->SetTime(position_);
    movie_->Service();
    // The bitmap holds one image; a larger buffer keeps its zeroed rest.
    const long imageSize = ImageSize(width_, height_, colourDepth_);
    const long copied = bufferSize < imageSize ? bufferSize : imageSize;
    std::memcpy(data, bits_, static_cast<size_t>(copied));
    dataLength_ = copied;
    // At least one unit, so that a rate above the time scale still moves the position on.
    const long frameUnits = frameRate_ != 0 ? timeScale_ / frameRate_ : duration_;
    sampleDuration_ = frameUnits > 0 ? frameUnits : 1;
    return 0;
}

} // namespace ReelDecoder

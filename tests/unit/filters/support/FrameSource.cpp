/*
 * Provides a test DirectShow source filter whose one output pin offers a single media type and
 * pushes a fixed list of frames, replayed a set number of times, copying each frame's times and
 * flags onto its sample. VideoType builds an uncompressed VIDEOINFOHEADER type whose image and
 * sample sizes come from FrameBytes. The stream's position resets when its thread starts playing,
 * so each run begins again at the first frame. FillBuffer returns S_FALSE once frames × repeat
 * samples have been sent.
 */
#include "FrameSource.h"

#include <cstring>

namespace FilterTests {

// A fixed class id identifying this test filter.
static const CLSID testSourceClsid = {0x5a1b0c11, 0x2f3e, 0x4d7a, {0x9b, 0x21, 0x6e, 0x0d, 0x42, 0x77, 0x10, 0xa1}};

DShow::MediaType VideoType(const GUID& subtype, int width, int height, WORD bitCount)
{
    VIDEOINFOHEADER format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = bitCount;
    format.bmiHeader.biCompression = BI_RGB;
    // Rows padded to four bytes: 320 × 240 at 24 bits gives rows of 960 bytes and 230400 bytes in
    // all.
    format.bmiHeader.biSizeImage = static_cast<DWORD>(FrameBytes(width, height, bitCount));
    // In 100-nanosecond units this is 40 ms per frame, 25 frames per second.
    format.AvgTimePerFrame = 400000;
    DShow::MediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = format.bmiHeader.biSizeImage;
    type.SetFormat(&format, sizeof(format));
    return type;
}

size_t FrameBytes(int width, int height, WORD bitCount)
{
    // Rounds each row up to a multiple of 4 bytes, e.g. width 5 at 24 bits: 15 → 16; a negative
    // (top-down) height counts by its magnitude.
    size_t stride = ((static_cast<size_t>(width) * bitCount / 8) + 3) & ~static_cast<size_t>(3);
    return stride * static_cast<size_t>(height < 0 ? -height : height);
}

class FrameSource::Stream : public DShow::SourceStream {
public:
    Stream(FrameSource& filter, const DShow::MediaType& type, std::vector<TestFrame> frames, int repeat)
        : SourceStream(L"Out", filter), type_(type), frames_(std::move(frames)), repeat_(repeat), next_(0)
    {
    }

    // Only the exact type given at construction is accepted.
    HRESULT CheckMediaType(const DShow::MediaType& type) override { return type_.Equals(type) ? S_OK : S_FALSE; }

    HRESULT GetMediaType(int position, DShow::MediaType& type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        // Position 0 is the only type offered.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        type = type_;
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override
    {
        requested->cBuffers = 2;
        requested->cbBuffer = static_cast<long>(type_.lSampleSize);
        ALLOCATOR_PROPERTIES actual;
        HRESULT result = allocator->SetProperties(requested, &actual);
        if (FAILED(result))
            return result;
        // Buffers smaller than one sample would be refused by FillBuffer anyway, so a short
        // allocation fails here.
        return actual.cbBuffer < requested->cbBuffer ? E_FAIL : S_OK;
    }

protected:
    HRESULT OnThreadStartPlay() override
    {
        next_ = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // An empty list ends the stream at once; otherwise it ends after every frame has gone out
        // repeat times.
        if (frames_.empty() || next_ >= frames_.size() * static_cast<size_t>(repeat_))
            return S_FALSE;
        // The modulo cycles the list: three frames repeated twice send frames 0, 1, 2, 0, 1, 2.
        const TestFrame& frame = frames_[next_ % frames_.size()];
        ++next_;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        size_t length = frame.bytes.size();
        // A frame larger than the sample buffer fails rather than overrunning it.
        if (length > static_cast<size_t>(sample->GetSize()))
            return E_FAIL;
        std::memcpy(data, frame.bytes.data(), length);
        sample->SetActualDataLength(static_cast<long>(length));
        REFERENCE_TIME start = frame.start;
        REFERENCE_TIME stop = frame.stop;
        // Frames without times pass null, so the sample carries no time at all.
        sample->SetTime(frame.hasTime ? &start : nullptr, frame.hasTime ? &stop : nullptr);
        LONGLONG mediaStart = frame.mediaStart;
        LONGLONG mediaStop = frame.mediaStop;
        sample->SetMediaTime(frame.hasMediaTime ? &mediaStart : nullptr, frame.hasMediaTime ? &mediaStop : nullptr);
        sample->SetSyncPoint(frame.syncPoint);
        sample->SetDiscontinuity(frame.discontinuity);
        sample->SetPreroll(frame.preroll);
        return S_OK;
    }

private:
    DShow::MediaType type_;
    std::vector<TestFrame> frames_;
    int repeat_;
    // Count of samples sent since play started, across all repeats.
    size_t next_;
};

FrameSource::FrameSource(const DShow::MediaType& type, std::vector<TestFrame> frames, int repeat)
    : SourceFilter(L"Frame source", nullptr, testSourceClsid),
      stream_(new Stream(*this, type, std::move(frames), repeat))
{
}

IPin* FrameSource::Output() { return stream_; }

} // namespace FilterTests

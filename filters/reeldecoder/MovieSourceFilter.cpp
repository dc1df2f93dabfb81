#include "MovieSourceFilter.h"

#include <cstring>
#include <new>

#include "AudioStreamPin.h"
#include "ReelDecoderIds.h"
#include "VideoStreamPin.h"

namespace ReelDecoder {

DShow::UnknownBase* MovieSourceFilter::CreateInstance(IUnknown* outer, HRESULT* result)
{
    MovieSourceFilter* filter = new (std::nothrow) MovieSourceFilter(outer);
    if (filter == nullptr && result != nullptr)
        *result = E_OUTOFMEMORY;
    return filter;
}

MovieSourceFilter::MovieSourceFilter(IUnknown* outer) : SourceFilter(nullptr, outer, CLSID_ReelDecoder)
{
    // The media layer needs no start-up: it is our own code, loaded with the filter.
}

HRESULT STDMETHODCALLTYPE MovieSourceFilter::QueryInterface(REFIID iid, void** object)
{
    return SourceFilter::QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE MovieSourceFilter::AddRef()
{
    return SourceFilter::AddRef();
}

ULONG STDMETHODCALLTYPE MovieSourceFilter::Release()
{
    return SourceFilter::Release();
}

HRESULT STDMETHODCALLTYPE MovieSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IFileSourceFilter)
        return DShow::GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return SourceFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE MovieSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    if (loaded_)
        return E_FAIL; // one file in a filter's life
    if (fileName == nullptr)
        return E_POINTER;
    std::wstring path;
    try {
        path = fileName;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DShow::Lock state(StateLock());
    const HRESULT opened = OpenMovie(path);
    if (FAILED(opened))
        return E_FAIL;
    fileName_ = std::move(path);
    loaded_ = true;
    return S_OK;
}

HRESULT MovieSourceFilter::OpenMovie(const std::wstring& path)
{
    DShow::Lock toolbox(toolboxLock_);
    std::shared_ptr<ReelMedia::Movie> movie(ReelMedia::Movie::Open(path).release());
    if (!movie)
        return E_FAIL;
    movie_ = movie;
    for (long i = 1; i <= movie_->TrackCount(); ++i) {
        MakeVideoPin(i); // within one track index, the video pin comes first
        MakeAudioPin(i);
    }
    return S_OK;
}

void MovieSourceFilter::MakeVideoPin(long i)
{
    ReelMedia::Track* track = movie_->IndexedTrackOfType(i, ReelMedia::kVideoMediaType);
    if (track == nullptr || track->GetMedia() == nullptr || videoPin_ != nullptr)
        return;
    // Move the box so that its top-left corner is (0, 0): the picture lands at the top left.
    ReelMedia::MovieBox box = movie_->GetBox();
    box = {0, 0, static_cast<int16_t>(box.bottom - box.top), static_cast<int16_t>(box.right - box.left)};
    movie_->SetBox(box);
    HDC screen = ::GetDC(nullptr);
    const int depth = ::GetDeviceCaps(screen, BITSPIXEL);
    ::ReleaseDC(nullptr, screen);
    const long rate = MovieStreamPin::FrameRateOf(track->GetMedia()->SampleCount(), movie_->TimeScale(),
                                                  movie_->Duration());
    if (rate == 0 || box.right <= 0 || box.bottom <= 0)
        return; // no frames to sample, or nothing to draw: a later video track may get the pin
    const std::wstring name = L"Video Pin " + std::to_wstring(i);
    HRESULT result = S_OK;
    videoPin_ = new (std::nothrow) VideoStreamPin(&result, *this, name.c_str(), movie_, i, box.bottom, box.right, depth);
}

void MovieSourceFilter::MakeAudioPin(long i)
{
    ReelMedia::Track* track = movie_->IndexedTrackOfType(i, ReelMedia::kSoundMediaType);
    if (track == nullptr || track->GetMedia() == nullptr || audioPin_ != nullptr)
        return; // no sound track there, or one in a format nothing here converts
    // The compression ID does not decide: muxers mark formats that convert at a fixed rate
    // with -2 as well (ffmpeg does for 'ima4' and 'lpcm'), and the media layer converts those.
    const ReelMedia::SoundDescription& sound = track->GetMedia()->Sound();
    const std::wstring name = L"Audio Pin " + std::to_wstring(i);
    HRESULT result = S_OK;
    audioPin_ = new (std::nothrow) AudioStreamPin(&result, *this, name.c_str(), movie_, i, sound.channels,
                                                  static_cast<int>(sound.sampleRate), sound.outputBits);
}

HRESULT STDMETHODCALLTYPE MovieSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*)
{
    if (fileName == nullptr)
        return E_POINTER;
    *fileName = nullptr;
    if (!loaded_)
        return S_OK;
    const size_t bytes = (fileName_.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, fileName_.c_str(), bytes);
        *fileName = copy;
    }
    return S_OK;
}

} // namespace ReelDecoder

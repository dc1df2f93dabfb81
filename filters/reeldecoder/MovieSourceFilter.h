#pragma once
// ReelDecoder's filter: a source that a host creates by its class id and hands a movie file
// through IFileSourceFilter. Load opens the movie with our media layer and makes a video pin
// for the first video track with usable media and a frame rate, and an audio pin for the first
// sound track whose format the media layer converts.
#include <memory>
#include <string>

#include "reeldecoder/media/Movie.h"

#include "dshow/CriticalSection.h"
#include "dshow/SourceFilter.h"

namespace ReelDecoder {

class AudioStreamPin;
class VideoStreamPin;

class MovieSourceFilter : public DShow::SourceFilter, public IFileSourceFilter {
public:
    static DShow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* result);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFileSourceFilter
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // Serialises the media layer's work: loading, and the pins' preparing and filling.
    DShow::CriticalSection& ToolboxLock() noexcept { return toolboxLock_; }

private:
    explicit MovieSourceFilter(IUnknown* outer);
    HRESULT OpenMovie(const std::wstring& path);
    void MakeVideoPin(long trackIndex);
    void MakeAudioPin(long trackIndex);

    DShow::CriticalSection toolboxLock_;
    bool loaded_ = false;
    std::wstring fileName_;
    std::shared_ptr<ReelMedia::Movie> movie_;
    VideoStreamPin* videoPin_ = nullptr; // owned by the source filter's pin list
    AudioStreamPin* audioPin_ = nullptr; // likewise
};

} // namespace ReelDecoder

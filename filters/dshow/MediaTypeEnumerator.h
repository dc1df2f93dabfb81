/*
 * Declares the media type enumerator. Its count starts at 1 in the constructor, and its private
 * destructor means only Release can delete it. position_ is the index of the next type to ask the
 * pin for.
 */
#pragma once
// IEnumMediaTypes over the types a pin offers (BasePin::GetMediaType).
#include <windows.h>
#include <dshow.h>

namespace DShow {

class BasePin;

class MediaTypeEnumerator : public IEnumMediaTypes {
public:
    MediaTypeEnumerator(BasePin& pin, ULONG position);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;

private:
    virtual ~MediaTypeEnumerator();

    volatile LONG references_;
    BasePin& pin_;
    ULONG position_;
};

} // namespace DShow

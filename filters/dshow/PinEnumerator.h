/*
 * Declares the pin enumerator. It is reference counted from 1 in the constructor and deleted only
 * through Release, because its destructor is private. position_ is the index of the next pin to
 * return.
 */
#pragma once
// IEnumPins over a filter's pins, in the filter's pin order.
#include "ComPtr.h"

#include <windows.h>
#include <dshow.h>

namespace DShow {

class BaseFilter;

class PinEnumerator : public IEnumPins {
public:
    PinEnumerator(BaseFilter& filter, ULONG position);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override;

private:
    virtual ~PinEnumerator();

    volatile LONG references_;
    BaseFilter& filter_;
    ULONG position_;
};

} // namespace DShow

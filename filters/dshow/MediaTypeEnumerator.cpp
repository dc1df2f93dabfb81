/*
 * Implements IEnumMediaTypes as a cursor over a pin's offered types. Each Next or Skip step asks
 * BasePin::GetMediaType for the type at the current position, so nothing is cached and every call
 * sees what the pin answers at that moment. The enumerator holds a reference on its pin and counts
 * itself in ModuleLock from construction until the last Release deletes it.
 */
#include "MediaTypeEnumerator.h"

#include "BasePin.h"
#include "MediaType.h"
#include "ModuleLock.h"

#include <new>

namespace DShow {

MediaTypeEnumerator::MediaTypeEnumerator(BasePin& pin, ULONG position)
    : references_(1), pin_(pin), position_(position)
{
    pin_.AddRef();
    ModuleLock::AddObject();
}

MediaTypeEnumerator::~MediaTypeEnumerator()
{
    pin_.Release();
    ModuleLock::RemoveObject();
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
        *object = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MediaTypeEnumerator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE MediaTypeEnumerator::Release()
{
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched)
{
    if (types == nullptr)
        return E_POINTER;
    if (fetched == nullptr && count > 1)
        return E_INVALIDARG;
    ULONG done = 0;
    while (done < count) {
        MediaType type;
        // Any answer other than S_OK, including S_FALSE past the last type, ends the batch, and
        // position_ stays on the type that was not fetched.
        if (pin_.GetMediaType(static_cast<int>(position_), type) != S_OK)
            break;
        types[done] = type.CreateTaskMemCopy();
        // When the copy cannot be allocated the loop stops without advancing. For example, if 3
        // are asked for and only 2 copies succeed, *fetched is 2 and the result is S_FALSE.
        if (types[done] == nullptr)
            break;
        ++done;
        ++position_;
    }
    if (fetched != nullptr)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count)
{
    for (ULONG skipped = 0; skipped < count; ++skipped) {
        MediaType type;
        if (pin_.GetMediaType(static_cast<int>(position_), type) != S_OK)
            return S_FALSE;
        ++position_;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset()
{
    position_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** copy)
{
    if (copy == nullptr)
        return E_POINTER;
    *copy = new (std::nothrow) MediaTypeEnumerator(pin_, position_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace DShow

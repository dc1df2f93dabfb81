/*
 * Implements IEnumPins as a cursor over the filter's pins. Next asks BaseFilter::PinAt for each
 * index in turn and stops at the first null, so pins are read live rather than copied at creation.
 * The enumerator keeps a reference on the filter and counts itself in ModuleLock for its lifetime.
 * A clone shares the filter and starts at the same position.
 */
#include "PinEnumerator.h"

#include "BaseFilter.h"
#include "BasePin.h"
#include "ModuleLock.h"

#include <new>

namespace DShow {

PinEnumerator::PinEnumerator(BaseFilter& filter, ULONG position)
    : references_(1), filter_(filter), position_(position)
{
    // The enumerator keeps the filter, and so its pins, alive.
    filter_.AddRef();
    ModuleLock::AddObject();
}

PinEnumerator::~PinEnumerator()
{
    filter_.Release();
    ModuleLock::RemoveObject();
}

HRESULT STDMETHODCALLTYPE PinEnumerator::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumPins) {
        *object = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PinEnumerator::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE PinEnumerator::Release()
{
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched)
{
    if (pins == nullptr)
        return E_POINTER;
    if (fetched == nullptr && count > 1)
        return E_INVALIDARG;
    ULONG done = 0;
    while (done < count) {
        BasePin* pin = filter_.PinAt(static_cast<int>(position_));
        if (pin == nullptr)
            break;
        pins[done] = pin;
        // Each pin handed out carries its own reference, which the caller must release.
        pin->AddRef();
        ++done;
        ++position_;
    }
    if (fetched != nullptr)
        *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count)
{
    ULONG available = static_cast<ULONG>(filter_.PinCount());
    // Unlike Next, Skip clamps against PinCount. For example, with 2 pins, position 1 and count 5,
    // position becomes 2 and S_FALSE is returned.
    if (position_ + count > available) {
        position_ = available;
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset()
{
    position_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** copy)
{
    if (copy == nullptr)
        return E_POINTER;
    *copy = new (std::nothrow) PinEnumerator(filter_, position_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace DShow

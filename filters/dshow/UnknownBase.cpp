#include "UnknownBase.h"

#include "ModuleLock.h"

namespace DShow {

UnknownBase::UnknownBase(IUnknown* outer) noexcept
    : outer_(outer != nullptr ? outer : InnerUnknown()), references_(0)
{
    ModuleLock::AddObject();
}

UnknownBase::~UnknownBase() { ModuleLock::RemoveObject(); }

HRESULT STDMETHODCALLTYPE UnknownBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown)
        return GetInterface(InnerUnknown(), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE UnknownBase::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE UnknownBase::NonDelegatingRelease()
{
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) {
        // A destructor that hands out and releases a reference to itself must not come
        // back here and delete the object twice.
        references_ = 1;
        delete this;
    }
    return static_cast<ULONG>(remaining);
}

HRESULT GetInterface(IUnknown* unknown, void** object) noexcept
{
    if (object == nullptr)
        return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}

} // namespace DShow

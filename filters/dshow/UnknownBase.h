#pragma once
// The non-delegating IUnknown every aggregatable object of the filters derives from.
//
// COM aggregation needs two IUnknowns: the object's public interfaces delegate
// QueryInterface, AddRef and Release to the outer unknown (the aggregating object, or the
// object's own non-delegating unknown when it stands alone), while the outer object talks
// to the inner one through the non-delegating methods below. INonDelegatingUnknown has
// IUnknown's layout, so a pointer to it can be handed out as the inner IUnknown.
#include <unknwn.h>

namespace DShow {

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class UnknownBase : public INonDelegatingUnknown {
public:
    // `outer` is the aggregating object, or null when the object stands alone.
    explicit UnknownBase(IUnknown* outer) noexcept;
    virtual ~UnknownBase();
    UnknownBase(const UnknownBase&) = delete;
    UnknownBase& operator=(const UnknownBase&) = delete;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The unknown the public interfaces delegate to.
    IUnknown* Outer() const noexcept { return outer_; }
    IUnknown* InnerUnknown() noexcept { return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)); }

private:
    IUnknown* outer_;
    volatile LONG references_;
};

// Stores `unknown` in `*object` with a new reference: the tail of every QueryInterface.
HRESULT GetInterface(IUnknown* unknown, void** object) noexcept;

} // namespace DShow

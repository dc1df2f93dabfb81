#pragma once
// Move-only owner of one COM interface reference, for the filters.
//
// The filters are a house of their own and do not include the client's helpers, so the
// base layer keeps this owner. Adopting constructor and Reset take a reference the caller
// already holds; Share adds one (AddRef) to a pointer owned elsewhere.
#include <unknwn.h>

namespace DShow {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept : pointer_(nullptr) {}
    explicit ComPtr(T* adopted) noexcept : pointer_(adopted) {}
    ~ComPtr() { Reset(); }

    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(other.Release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    static ComPtr Share(T* shared) noexcept
    {
        if (shared != nullptr)
            shared->AddRef();
        return ComPtr(shared);
    }

    T* Get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // For out-parameters: drops the current reference first so nothing leaks.
    T** Address() noexcept
    {
        Reset();
        return &pointer_;
    }

    T* Release() noexcept
    {
        T* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }

    void Reset(T* adopted = nullptr) noexcept
    {
        T* previous = pointer_;
        pointer_ = adopted;
        if (previous != nullptr)
            previous->Release();
    }

    // Hands out a new reference through an out-parameter (the COM getter convention).
    HRESULT CopyTo(T** out) const noexcept
    {
        if (out == nullptr)
            return E_POINTER;
        *out = pointer_;
        if (pointer_ != nullptr)
            pointer_->AddRef();
        return S_OK;
    }

    template <typename U>
    HRESULT QueryInterface(REFIID iid, ComPtr<U>& result) const noexcept
    {
        if (pointer_ == nullptr) {
            result.Reset();
            return E_POINTER;
        }
        return pointer_->QueryInterface(iid, reinterpret_cast<void**>(result.Address()));
    }

private:
    T* pointer_;
};

} // namespace DShow

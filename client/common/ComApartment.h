#pragma once
// COM for the calling thread, in a single-threaded apartment, while the object lives.
#include <objbase.h>

namespace Common {

class ComApartment {
public:
    ComApartment() noexcept : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    // Every successful initialisation is paired, S_FALSE (already initialised) included; a
    // failed one (another apartment model on this thread) must not be undone.
    ~ComApartment()
    {
        if (initialised_)
            ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

} // namespace Common

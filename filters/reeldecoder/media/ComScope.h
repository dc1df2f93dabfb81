#pragma once
// COM on the decoding thread for the length of one call.
#include <objbase.h>

namespace ReelMedia {

// Makes COM usable on the calling thread for one scope, when it is not already.
class ComScope {
public:
    ComScope() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

} // namespace ReelMedia

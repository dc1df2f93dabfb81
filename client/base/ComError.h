#pragma once
// A failing COM call, raised where a chain of such calls is given up as a whole (loading and
// reading a description); whoever catches it logs the system's text for the error.
#include "Log.h"

#include <windows.h>

#include <string>

class ComError {
public:
    explicit ComError(HRESULT result) : result_(result) {}
    std::wstring Message() const { return Log::ErrorText(static_cast<DWORD>(result_)); }

private:
    HRESULT result_;
};

inline void ThrowIfFailed(HRESULT result)
{
    if (FAILED(result))
        throw ComError(result);
}

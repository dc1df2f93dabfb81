#pragma once
// A source filter: no input, one or more SourceStream output pins that it owns.
//
// Each SourceStream registers itself with its filter when constructed; the filter deletes
// its streams when it is destroyed. The filter lock is the filter's own.
#include "BaseFilter.h"

#include <vector>

namespace DShow {

class SourceStream;

class SourceFilter : public BaseFilter {
public:
    SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
    ~SourceFilter() override;

    int PinCount() override;
    BasePin* PinAt(int index) override;

    // Called by a SourceStream's constructor.
    void AddStream(SourceStream* stream);
    CriticalSection& StateLock() noexcept { return stateLock_; }

private:
    CriticalSection stateLock_;
    std::vector<SourceStream*> streams_;
};

} // namespace DShow

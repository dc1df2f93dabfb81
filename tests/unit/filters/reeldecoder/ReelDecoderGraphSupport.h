#pragma once
// ReelDecoder in the tests' graphs: created by its class id, a movie loaded, its pins by name.
#include <string>
#include <vector>

#include "support/PlatformFilters.h"

namespace ReelDecoderTests {

DShow::ComPtr<IBaseFilter> CreateReelDecoder();
HRESULT LoadMovie(IBaseFilter* filter, const std::string& name);
std::vector<std::wstring> PinNames(IBaseFilter* filter);
// The output pin whose name begins with `prefix`; null when there is none.
DShow::ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::wstring& prefix);

} // namespace ReelDecoderTests

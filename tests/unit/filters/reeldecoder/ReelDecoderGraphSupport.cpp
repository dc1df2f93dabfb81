/*
 * Test helpers that create ReelDecoder by its class id and load a fixture into it through
 * IFileSourceFilter, resolving names with MovieFixtures::Path. PinNames and PinNamed walk the
 * filter's pins with IEnumPins.
 */
#include "ReelDecoderGraphSupport.h"

#include "MovieFixtures.h"
#include "reeldecoder/ReelDecoderIds.h"

namespace ReelDecoderTests {

// Gives an empty pointer when creation fails, for example when the class is not registered.
DShow::ComPtr<IBaseFilter> CreateReelDecoder()
{
    DShow::ComPtr<IBaseFilter> filter;
    ::CoCreateInstance(CLSID_ReelDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       reinterpret_cast<void**>(filter.Address()));
    return filter;
}

HRESULT LoadMovie(IBaseFilter* filter, const std::string& name)
{
    DShow::ComPtr<IFileSourceFilter> source;
    // E_NOINTERFACE marks a filter that cannot load files; any Load failure's HRESULT is passed
    // back unchanged.
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.Address()))))
        return E_NOINTERFACE;
    return source->Load(MovieFixtures::Path(name).c_str(), nullptr);
}

std::vector<std::wstring> PinNames(IBaseFilter* filter)
{
    std::vector<std::wstring> names;
    DShow::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Address());
    DShow::ComPtr<IPin> pin;
    while (pins->Next(1, pin.Address(), nullptr) == S_OK) {
        PIN_INFO info = {};
        pin->QueryPinInfo(&info);
        names.push_back(info.achName);
        // QueryPinInfo adds a reference to the owning filter, which must be released or the filter
        // leaks.
        if (info.pFilter != nullptr)
            info.pFilter->Release();
    }
    return names;
}

DShow::ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::wstring& prefix)
{
    DShow::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Address());
    DShow::ComPtr<IPin> pin;
    while (pins->Next(1, pin.Address(), nullptr) == S_OK) {
        PIN_INFO info = {};
        pin->QueryPinInfo(&info);
        if (info.pFilter != nullptr)
            info.pFilter->Release();
        // A prefix match, because pin names end in a track index, as in "Video Pin 1".
        if (std::wstring(info.achName).compare(0, prefix.size(), prefix) == 0)
            return pin;
    }
    return DShow::ComPtr<IPin>();
}

} // namespace ReelDecoderTests

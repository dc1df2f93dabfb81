/*
 * Writes and removes the registry entries of each template in a class table. RegistryKey owns one
 * opened HKEY and closes it on destruction. WriteClassKey and the mapper helpers run their steps
 * in order and stop at the first failure. The mapper helpers prefer IFilterMapper2 and fall back
 * to IFilterMapper when it cannot be created. Both public functions hold a COM apartment for their
 * whole run.
 */
#include "FilterRegistration.h"

#include "ComPtr.h"

#include <objbase.h>

#include <string>

namespace DShow {

namespace {

// Create stores the handle it opens; the destructor closes it.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    LSTATUS Create(HKEY parent, const std::wstring& path)
    {
        // Opens the key if it exists, otherwise creates it, with write access only.
        return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr);
    }
    LSTATUS SetText(const wchar_t* name, const std::wstring& value)
    {
        // The size counts the terminating null: "Both" is (4 + 1) * 2 = 10 bytes.
        return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// COM for the mapper calls: regsvr32 may call us without an apartment.
class ApartmentForCall {
public:
    // S_FALSE (already initialized on this thread) also counts as success and is balanced by
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE is not.
    ApartmentForCall() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ApartmentForCall()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ApartmentForCall(const ApartmentForCall&) = delete;
    ApartmentForCall& operator=(const ApartmentForCall&) = delete;

private:
    HRESULT result_;
};

std::wstring ClassKeyPath(const CLSID& clsid)
{
    wchar_t text[40] = {};
    // Forty characters hold the 38-character braced GUID string plus its null.
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

HRESULT WriteClassKey(const FilterTemplate& entry, const wchar_t* modulePath)
{
    std::wstring path = ClassKeyPath(*entry.clsid);
    RegistryKey classKey;
    LSTATUS status = classKey.Create(HKEY_CLASSES_ROOT, path);
    // Each step runs only after the one before it succeeded; HRESULT_FROM_WIN32(ERROR_SUCCESS) is
    // S_OK.
    if (status == ERROR_SUCCESS)
        status = classKey.SetText(nullptr, entry.name);
    RegistryKey server;
    // If the class key could not be created, this step is skipped, so a null parent handle is
    // never used.
    if (status == ERROR_SUCCESS)
        status = server.Create(classKey.Get(), L"InprocServer32");
    if (status == ERROR_SUCCESS)
        status = server.SetText(nullptr, modulePath);
    if (status == ERROR_SUCCESS)
        status = server.SetText(L"ThreadingModel", L"Both");
    return HRESULT_FROM_WIN32(status);
}

HRESULT DeleteClassKey(const FilterTemplate& entry)
{
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(*entry.clsid).c_str());
    // An absent key counts as removed, so unregistering twice still succeeds.
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(status);
}

HRESULT RegisterWithOldMapper(const FilterTemplate& entry)
{
    ComPtr<IFilterMapper> mapper;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                      reinterpret_cast<void**>(mapper.Address()));
    if (FAILED(result))
        return result;
    const FilterSetup& setup = *entry.setup;
    // Registers the filter, then each pin, then each type of that pin; every loop stops at the
    // first failure.
    result = mapper->RegisterFilter(*entry.clsid, setup.displayName, setup.merit);
    for (UINT index = 0; SUCCEEDED(result) && index < setup.pinCount; ++index) {
        const REGFILTERPINS& pin = setup.pins[index];
        result = mapper->RegisterPin(*entry.clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                     *pin.clsConnectsToFilter, pin.strConnectsToPin);
        for (UINT type = 0; SUCCEEDED(result) && type < pin.nMediaTypes; ++type)
            result = mapper->RegisterPinType(*entry.clsid, pin.strName, *pin.lpMediaType[type].clsMajorType,
                                             *pin.lpMediaType[type].clsMinorType);
    }
    return result;
}

HRESULT RegisterWithMapper(const FilterTemplate& entry)
{
    ComPtr<IFilterMapper2> mapper;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void**>(mapper.Address()));
    // Without IFilterMapper2 the older interface takes over the whole registration.
    if (FAILED(result))
        return RegisterWithOldMapper(entry);
    REGFILTER2 filter = {};
    // Version 1 means rgPins is read as the REGFILTERPINS array from the setup.
    filter.dwVersion = 1;
    filter.dwMerit = entry.setup->merit;
    filter.cPins = entry.setup->pinCount;
    filter.rgPins = entry.setup->pins;
    return mapper->RegisterFilter(*entry.clsid, entry.setup->displayName, nullptr, &CLSID_LegacyAmFilterCategory,
                                  nullptr, &filter);
}

HRESULT UnregisterWithMapper(const FilterTemplate& entry)
{
    ComPtr<IFilterMapper2> mapper;
    // Same order as registration: IFilterMapper2 first, then IFilterMapper.
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                   reinterpret_cast<void**>(mapper.Address()))))
        return mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *entry.clsid);
    ComPtr<IFilterMapper> oldMapper;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                      reinterpret_cast<void**>(oldMapper.Address()));
    if (FAILED(result))
        return result;
    return oldMapper->UnregisterFilter(*entry.clsid);
}

} // namespace

HRESULT RegisterTemplates(const TemplateTable& table, const wchar_t* modulePath)
{
    ApartmentForCall apartment;
    for (std::size_t index = 0; index < table.count; ++index) {
        const FilterTemplate& entry = table.entries[index];
        HRESULT result = WriteClassKey(entry, modulePath);
        // Templates without setup get only the COM class key.
        if (SUCCEEDED(result) && entry.setup != nullptr)
            result = RegisterWithMapper(entry);
        // Stops at the first failing template; templates before it stay registered.
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

HRESULT UnregisterTemplates(const TemplateTable& table)
{
    ApartmentForCall apartment;
    HRESULT first = S_OK;
    for (std::size_t index = 0; index < table.count; ++index) {
        const FilterTemplate& entry = table.entries[index];
        // Everything is removed even when one step fails; the first failure is reported.
        HRESULT mapped = entry.setup != nullptr ? UnregisterWithMapper(entry) : S_OK;
        HRESULT deleted = DeleteClassKey(entry);
        // Within one template a mapper failure is reported ahead of a key failure; later failures
        // are dropped.
        if (SUCCEEDED(first))
            first = FAILED(mapped) ? mapped : deleted;
    }
    return first;
}

} // namespace DShow

// The four exports of a filter DLL, over the DLL's class table (ModuleTemplates).
//
// Compiled into each filter DLL rather than the base library, so that the exports are the
// DLL's own; the DLL's .def file exports them under their plain names, which regsvr32 and
// CoCreateInstance look for.
#include "ClassFactory.h"
#include "FilterRegistration.h"
#include "FilterTemplate.h"

#include <objbase.h>

#include <string>
#include <vector>

namespace {

// The full path of this DLL, found from the address of one of its own functions.
std::wstring ThisModulePath()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModulePath), &module);
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size())
            return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return DShow::GetClassObjectFromTable(DShow::ModuleTemplates(), clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return DShow::CanUnloadModule(); }

STDAPI DllRegisterServer()
{
    std::wstring path = ThisModulePath();
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    return DShow::RegisterTemplates(DShow::ModuleTemplates(), path.c_str());
}

STDAPI DllUnregisterServer() { return DShow::UnregisterTemplates(DShow::ModuleTemplates()); }

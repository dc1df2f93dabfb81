#pragma once
// One entry of a filter DLL's class table: what the class factory creates and what
// registration writes, for one CLSID.
#include "UnknownBase.h"

#include <windows.h>
#include <dshow.h>

#include <cstddef>

namespace DShow {

// The filter mapper's view of a filter: display name, merit and pins.
struct FilterSetup {
    const wchar_t* displayName;
    DWORD merit;
    UINT pinCount;
    const REGFILTERPINS* pins;
};

// Creates an object aggregated by `outer` (or standing alone); sets `*result` to a failure
// when construction failed, after which the caller deletes the object.
using CreateFunction = UnknownBase* (*)(IUnknown* outer, HRESULT* result);

struct FilterTemplate {
    const wchar_t* name;       // the COM class name (the CLSID key's default value)
    const CLSID* clsid;
    CreateFunction create;
    const FilterSetup* setup;  // null: the class is not registered with the filter mapper
};

struct TemplateTable {
    const FilterTemplate* entries;
    std::size_t count;
};

// The class table of the DLL; each filter DLL defines it once (see DllEntryPoints.cpp).
const TemplateTable& ModuleTemplates();

} // namespace DShow

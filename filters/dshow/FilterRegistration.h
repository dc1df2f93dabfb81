#pragma once
// Self-registration of a filter DLL: the COM class keys and the filter mapper's entry.
//
// Registering writes, for each template, HKCR\CLSID\{clsid} (default value: the class
// name) with InprocServer32 (default: the DLL's path; ThreadingModel "Both"), then
// registers the filter with the filter mapper (IFilterMapper2 in the legacy filter
// category, else IFilterMapper). Unregistering removes the mapper's entry and the class
// key with everything below it.
#include "FilterTemplate.h"

namespace DShow {

HRESULT RegisterTemplates(const TemplateTable& table, const wchar_t* modulePath);
HRESULT UnregisterTemplates(const TemplateTable& table);

} // namespace DShow

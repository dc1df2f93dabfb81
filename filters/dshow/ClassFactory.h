#pragma once
// The class factory handed out by DllGetClassObject for one template of the table.
#include "FilterTemplate.h"

#include <objbase.h>

namespace DShow {

class ClassFactory : public IClassFactory {
public:
    explicit ClassFactory(const FilterTemplate& entry);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    virtual ~ClassFactory();

    volatile LONG references_;
    const FilterTemplate& entry_;
};

// DllGetClassObject over a table: a factory for `clsid`, or CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObjectFromTable(const TemplateTable& table, REFCLSID clsid, REFIID iid, void** object);
// DllCanUnloadNow: S_OK when no object and no server lock is left.
HRESULT CanUnloadModule();

} // namespace DShow

/*
 * Serves COM class objects for the DLL's template table. GetClassObjectFromTable finds the
 * template for a CLSID and hands out a new ClassFactory that keeps a reference to that entry.
 * CreateInstance runs the entry's create function and then asks the new object for the requested
 * interface through its non-delegating methods. Each factory counts as a live object in ModuleLock
 * from construction to destruction, which CanUnloadModule checks together with server locks.
 */
#include "ClassFactory.h"

#include "ModuleLock.h"

#include <new>

namespace DShow {

// The count starts at one: that is the reference GetClassObjectFromTable hands to its caller
// without calling AddRef.
ClassFactory::ClassFactory(const FilterTemplate& entry) : references_(1), entry_(entry)
{
    ModuleLock::AddObject();
}

ClassFactory::~ClassFactory() { ModuleLock::RemoveObject(); }

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE ClassFactory::Release()
{
    LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // An aggregating object may only ask for the inner IUnknown.
    if (outer != nullptr && iid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT result = S_OK;
    // The create function reports failure in two ways: null means nothing was built (reported as
    // out of memory); a failed result means an object exists but must be deleted here.
    UnknownBase* created = entry_.create(outer, &result);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(result)) {
        delete created;
        return result;
    }
    // The temporary reference keeps the object alive through a failing QueryInterface.
    created->NonDelegatingAddRef();
    result = created->NonDelegatingQueryInterface(iid, object);
    // Drops the temporary reference, leaving only the one QueryInterface handed out, if it
    // succeeded.
    created->NonDelegatingRelease();
    return result;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock)
{
    ModuleLock::LockServer(lock != FALSE);
    return S_OK;
}

HRESULT GetClassObjectFromTable(const TemplateTable& table, REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The interface is checked before the table search, so an unsupported interface gives
    // E_NOINTERFACE even for an unknown CLSID.
    if (iid != IID_IUnknown && iid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (std::size_t index = 0; index < table.count; ++index) {
        const FilterTemplate& entry = table.entries[index];
        // The first entry with a matching CLSID wins; later duplicates are never reached.
        if (*entry.clsid != clsid)
            continue;
        ClassFactory* factory = new (std::nothrow) ClassFactory(entry);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        *object = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadModule() { return ModuleLock::CanUnload() ? S_OK : S_FALSE; }

} // namespace DShow

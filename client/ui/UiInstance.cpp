/*
 * Returns the module instance whose resources the interface loads.
 */
#include "UiInstance.h"

#include "base/AppModule.h"

HINSTANCE UiInstance()
{
    const HINSTANCE instance = g_appModule.Instance();
    return instance != nullptr ? instance : ::GetModuleHandleW(nullptr);
}

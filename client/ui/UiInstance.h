#pragma once
// The module whose resources the user interface shows: the application module's instance, or
// the running program's when the module was not initialised (test programs).
#include <windows.h>

HINSTANCE UiInstance();

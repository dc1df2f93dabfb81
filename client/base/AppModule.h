#pragma once
// The application module: the instance that the GUI layer's windows and resources belong to.
#include <windows.h>

class AppModule {
public:
    HRESULT Init(HINSTANCE instance);
    void Term();
    HINSTANCE Instance() const { return instance_; }

private:
    HINSTANCE instance_ = nullptr;
};

extern AppModule g_appModule;

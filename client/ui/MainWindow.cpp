#include "MainWindow.h"

#include <atomic>

namespace {

// Set on the entry thread, read on the checking and download threads.
std::atomic<HWND> g_mainWindow{nullptr};

} // namespace

void SetMainWindow(HWND window)
{
    g_mainWindow = window;
}

HWND MainWindow()
{
    return g_mainWindow;
}

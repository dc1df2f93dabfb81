#pragma once
// The client's main window while one is shown (the wizard's frame): the owner of dialogs that
// other threads raise, such as the credentials dialog.
#include <windows.h>

void SetMainWindow(HWND window);
// Null while no main window is shown.
HWND MainWindow();

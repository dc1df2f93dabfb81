#pragma once
// Messages between the wizard's frame, its pages and the tray icon (the download's progress
// messages are the session's and the transfer's).
#include <windows.h>

const UINT WM_APP_PAGE_READY = WM_APP + 0;     // sent by a page when made; wParam the page window
const UINT WM_APP_START_DOWNLOAD = WM_APP + 1; // posted by the download page to itself
const UINT WM_APP_PAGE_FLAGS = WM_APP + 6;     // sent to a page; it answers its page flags
const UINT WM_APP_CLOSE_WIZARD = WM_APP + 100; // sent to the frame to end the wizard
const UINT WM_APP_TRAY = WM_USER + 100;        // tray icon notice; wParam icon id, lParam mouse message

// The command that ends the wizard when the installing thread is done.
const WORD ID_WIZARD_CLOSE = 8;

// The wizard's own buttons.
const int ID_WIZARD_BACK = 0x3023;
const int ID_WIZARD_NEXT = 0x3024;
const int ID_WIZARD_FINISH = 0x3025;

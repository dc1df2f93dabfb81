#pragma once
// A one-off message to the user in the message-only window, owned by `owner` (may be null);
// returns when the user has closed it.
#include <windows.h>

#include <string>

void ShowMessageOnly(HWND owner, const std::wstring& text);

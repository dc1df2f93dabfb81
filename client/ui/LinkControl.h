#pragma once
// A clickable link in a window: the common controls' SysLink, or where that class is missing a
// static control drawn as a link. A click opens the address through the shell.
#include "common/UniqueHandle.h"

#include <windows.h>

#include <string>

class LinkControl {
public:
    LinkControl() = default;
    ~LinkControl();
    LinkControl(const LinkControl&) = delete;
    LinkControl& operator=(const LinkControl&) = delete;

    // Made once in `parent` with the link's text (without markup); later calls only move it.
    void Place(HWND parent, const RECT& area, const std::wstring& text, const std::wstring& address);
    void Hide();
    HWND Window() const { return window_; }
    // The parent passes its WM_NOTIFY and WM_COMMAND here; true when the link was clicked.
    bool HandleParentMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Create(HWND parent, const std::wstring& text);
    void Open() const;

    HWND window_ = nullptr;
    bool sysLink_ = false;
    std::wstring address_;
    Common::UniqueFont underlined_;
};

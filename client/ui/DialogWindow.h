#pragma once
// A modal dialog over a dialog resource: derived classes fill its controls when it starts and
// answer its messages.
#include <windows.h>

class DialogWindow {
public:
    explicit DialogWindow(UINT templateId);
    virtual ~DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Shows the dialog owned by `owner` (may be null) until it ends; its result.
    INT_PTR DoModal(HWND owner);
    HWND Window() const { return window_; }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Messages not handled (handled stays false) get the dialog's default behaviour.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void End(INT_PTR result) { ::EndDialog(window_, result); }
    HWND Item(int id) const { return ::GetDlgItem(window_, id); }

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    HWND window_ = nullptr;
};

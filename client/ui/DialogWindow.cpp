/*
 * Runs a dialog resource modally and ties it to its C++ object. DoModal hands `this` to
 * DialogBoxParamW, Procedure keeps it in the dialog's user slot from WM_INITDIALOG on, and passes
 * each later message to the virtual HandleMessage.
 */
#include "DialogWindow.h"

#include "UiInstance.h"

DialogWindow::DialogWindow(UINT templateId) : templateId_(templateId) {}

INT_PTR DialogWindow::DoModal(HWND owner)
{
    return ::DialogBoxParamW(UiInstance(), MAKEINTRESOURCEW(templateId_), owner, Procedure,
                             reinterpret_cast<LPARAM>(this));
}

INT_PTR DialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    // OK and Cancel end the dialog with their own id, which becomes DoModal's result.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        End(LOWORD(wParam));
        handled = true;
    }
    return 0;
}

INT_PTR CALLBACK DialogWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before WM_INITDIALOG find no object in the user slot and get the default
    // behaviour.
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<DialogWindow*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->window_ = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (dialog == nullptr)
        return FALSE;
    bool handled = false;
    const INT_PTR result = dialog->HandleMessage(message, wParam, lParam, handled);
    // Cleared after the last message, so Window() is null once the dialog is gone.
    if (message == WM_NCDESTROY)
        dialog->window_ = nullptr;
    return handled ? result : FALSE;
}

#pragma once
// One page of a property sheet over a dialog resource. The page keeps the texts the sheet
// shows for it; its window exists from the first time it is shown.
#include <windows.h>

#include <commctrl.h>

#include <string>

class PropertyPage {
public:
    explicit PropertyPage(UINT templateId);
    virtual ~PropertyPage() = default;
    PropertyPage(const PropertyPage&) = delete;
    PropertyPage& operator=(const PropertyPage&) = delete;

    void SetTitle(const std::wstring& title) { title_ = title; }
    void SetHeader(const std::wstring& title, const std::wstring& subtitle);
    // An outer page of a wizard: no header band, the side picture instead.
    void HideHeader() { hideHeader_ = true; }
    bool HeaderHidden() const { return hideHeader_; }
    const std::wstring& HeaderTitle() const { return headerTitle_; }
    const std::wstring& HeaderSubtitle() const { return headerSubtitle_; }
    DWORD Flags() const;

    // What the sheet needs to create the page; valid while the page lives.
    PROPSHEETPAGEW Descriptor();
    HWND Window() const { return window_; }
    HWND Sheet() const { return window_ ? ::GetParent(window_) : nullptr; }

protected:
    // Runs once, when the page is first shown.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Runs each time the page becomes the current one; false refuses it.
    virtual bool OnSetActive() { return true; }
    // The Finish button; false keeps the sheet open.
    virtual bool OnWizardFinish() { return true; }
    // Messages not handled (handled stays false) get the dialog's default behaviour.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    HWND Item(int id) const { return ::GetDlgItem(window_, id); }
    HWND SheetButton(int id) const { return ::GetDlgItem(Sheet(), id); }
    void SetWizardButtons(DWORD buttons) const;
    void SetItemText(int id, const std::wstring& text) const;
    // The answer of a dialog procedure that carries a value (notifications).
    INT_PTR Answer(LONG_PTR value) const;

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Notify(const NMHDR& header, bool& handled);

    UINT templateId_;
    std::wstring title_;
    std::wstring headerTitle_;
    std::wstring headerSubtitle_;
    bool hideHeader_ = false;
    HWND window_ = nullptr;
};

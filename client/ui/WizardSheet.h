#pragma once
// The property-sheet frame in wizard mode (Wizard97: a side picture on outer pages, a header
// band on inner ones). It runs its own message loop while its owner is disabled, and sees its
// own window's messages through a subclass before the sheet does.
#include "PropertyPage.h"

#include <windows.h>

#include <vector>

class WizardSheet {
public:
    WizardSheet() = default;
    virtual ~WizardSheet();
    WizardSheet(const WizardSheet&) = delete;
    WizardSheet& operator=(const WizardSheet&) = delete;

    // Pages are shown in the order added; they must outlive the run.
    void AddPage(PropertyPage& page) { pages_.push_back(&page); }
    // Both stay owned by the caller; null leaves the place plain.
    void SetPictures(HBITMAP header, HBITMAP sideBitmap);
    // Shows the sheet and returns when it has ended.
    void RunModal(HWND owner);
    // Ends the message loop of the run.
    void EndWizard();
    HWND Window() const { return window_; }
    bool Ended() const { return ended_; }

    void RemovePage(PropertyPage& page);
    void ShowPage(PropertyPage& page);
    void PressButton(int button) const { ::PostMessageW(window_, PSM_PRESSBUTTON, button, 0); }
    PropertyPage* CurrentPage() const;

protected:
    // The window exists, before it is first shown.
    virtual void OnSheetCreated() {}
    // Messages of the sheet window; those not handled (handled stays false) go to the sheet.
    virtual LRESULT HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // The sheet's own handling of a message, for handlers that add to it.
    LRESULT CallSheet(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);
    static LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self);
    void Attach(HWND window);
    void PumpUntilEnded();

    std::vector<PropertyPage*> pages_;
    HBITMAP header_ = nullptr;
    HBITMAP sideBitmap_ = nullptr;
    HWND window_ = nullptr;
    bool ended_ = false;
};

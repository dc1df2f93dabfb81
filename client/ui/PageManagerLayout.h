#pragma once
// The frame the update wizard, the message-only window and the schedule-only window share: the
// pictures, title and icons, the link under the pages, the tray icon, the cancel confirmation,
// the critical-update form and the hidden run in the tray during a background check.
#include "CTrayNotifyIcon.h"
#include "LinkControl.h"
#include "WizardBase.h"
#include "common/Object.h"
#include "common/UniqueHandle.h"

#include <windows.h>

#include <string>

class PageManagerLayout : public WizardBase<PageManagerLayout>, public Object {
public:
    PageManagerLayout();
    ~PageManagerLayout() override;

    // Shows the wizard, owned by `owner` (may be null), and returns when it has ended.
    void DoModal(HWND owner);
    bool HiddenInTray() const { return hiddenInTray_; }

protected:
    LRESULT HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnSheetCreated() override;
    // Whether the current page shows the header band (it answers WM_APP_PAGE_FLAGS).
    virtual bool PageShowsHeader() const;
    // A page was made (WM_APP_PAGE_READY); the first one completes the frame.
    virtual void OnPageReady(HWND page);
    // WM_APP_CLOSE_WIZARD.
    virtual void OnCloseRequest();
    // Leaves the hidden state: shown, restored, in front.
    void ShowFromTray();
    void ShowBalloon(const std::wstring& text);

private:
    void InitialiseFrame();
    void CentreAndShow();
    void PlaceLink();
    void PaintHeader() const;
    bool OnCancel();
    void OnClose();
    void MinimiseToTray();
    void AskForScheduler();
    void DisableCloseForCriticalUpdate() const;

    LinkControl link_;
    CTrayNotifyIcon tray_;
    Common::UniqueBitmap headerPicture_;
    Common::UniqueBitmap sidePicture_;
    Common::UniqueIcon largeIcon_;
    Common::UniqueIcon smallIcon_;
    bool initialised_ = false;
    bool centred_ = false;
    bool hiddenInTray_ = false;
    bool linkShown_ = false;
};

/*
 * Shows the licence text with an accept and a decline button. Next is offered only while accept is
 * chosen. choice_ starts as Decline, so the decline button is checked when the page is first made.
 */
#include "License.h"

#include "UiResources.h"
#include "base/ScreenTexts.h"
#include "items/UpdateItems.h"
#include "items/Variables.h"

License::License() : GeneralPages<License>(IDD_LICENSE_PAGE) {}

BOOL License::OnInitDialog()
{
    g_updateItems.RunPhase(L"OnLicenseAgreementScreen");
    NotifyReady();
    SetItemText(IDC_LICENSE_TEXT, ChooseMessageText(g_screenTexts.license, 0));
    SetItemText(IDC_LICENSE_ACCEPT, LoadMessageText(IDS_LICENSE_ACCEPT));
    SetItemText(IDC_LICENSE_DECLINE, LoadMessageText(IDS_LICENSE_DECLINE));
    SetItemText(IDC_LICENSE_QUESTION, LoadMessageText(IDS_LICENSE_QUESTION));
    ::CheckRadioButton(Window(), IDC_LICENSE_ACCEPT, IDC_LICENSE_DECLINE,
                       choice_ == Accept ? IDC_LICENSE_ACCEPT : IDC_LICENSE_DECLINE);
    return TRUE;
}

// The window menu is left as it is: a critical update keeps Close greyed here.
bool License::OnSetActive()
{
    // Read from the buttons again each time the page becomes current, for example after coming
    // back from the next page.
    choice_ = ::IsDlgButtonChecked(Window(), IDC_LICENSE_ACCEPT) == BST_CHECKED ? Accept : Decline;
    OfferButtons();
    return true;
}

void License::OfferButtons() const
{
    // Back is always offered; Next only after the licence is accepted.
    SetWizardButtons(choice_ == Accept ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

INT_PTR License::HandlePageMessage(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return 0;
    // Clicks on other buttons stay unhandled.
    if (LOWORD(wParam) == IDC_LICENSE_ACCEPT)
        choice_ = Accept;
    else if (LOWORD(wParam) == IDC_LICENSE_DECLINE)
        choice_ = Decline;
    else
        return 0;
    OfferButtons();
    handled = true;
    return 0;
}

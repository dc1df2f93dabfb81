#pragma once
// The licence page: the update's licence text, to be accepted before the download.
#include "GeneralPages.h"

class License : public GeneralPages<License> {
public:
    License();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    enum Choice { Accept = 0, Decline = 1 };

    void OfferButtons() const;

    Choice choice_ = Decline;
};

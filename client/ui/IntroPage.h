#pragma once
// The checking page and the welcome page: the title, a text, and the release notes when the
// update gives some.
#include "GeneralPages.h"

#include <string>

class IntroPage : public GeneralPages<IntroPage> {
public:
    // `phase` is reached when the page is first shown; empty for the checking page.
    IntroPage(const std::wstring& phase, bool checking);

    // Set before the page is first shown.
    void SetTexts(const std::wstring& intro, const std::wstring& reason);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;

private:
    void ShowReason();

    std::wstring phase_;
    bool checking_;
    std::wstring intro_;
    std::wstring reason_;
};

#pragma once
// The files-ready page (all files are here; close the main application, choose whether it
// restarts) and its updating variant shown while the installation runs.
#include "GeneralPages.h"

#include <string>

class FinalPage : public GeneralPages<FinalPage> {
public:
    // `phase` is reached when the page is first shown; empty for the updating variant.
    FinalPage(const std::wstring& phase, bool updating);

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void ShowRestartChoice();
    void MakeNextLookLikeFinish() const;

    std::wstring phase_;
    bool updating_;
    std::wstring text_;
};

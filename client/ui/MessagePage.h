#pragma once
// The message page: one text (a result of the check, an error, the note after an update) and
// the Finish button alone.
#include "GeneralPages.h"

#include <string>

class MessagePage : public GeneralPages<MessagePage> {
public:
    MessagePage();

    // Set before the page becomes current.
    void SetText(const std::wstring& text) { text_ = text; }

protected:
    bool OnSetActive() override;

private:
    std::wstring text_;
};

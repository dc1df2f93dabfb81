#pragma once
// The wizard's frame with a single message page: a one-off message such as an error or the
// note after a silent update.
#include "MessagePage.h"
#include "PageManagerLayout.h"

#include <string>

class PageMessageOnly : public PageManagerLayout {
public:
    explicit PageMessageOnly(const std::wstring& text);

private:
    MessagePage messagePage_;
};

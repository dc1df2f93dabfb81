/*
 * Sets up the frame with one message page that has no header band and shows the given text.
 */
#include "PageMessageOnly.h"

#include "UiResources.h"
#include "items/Variables.h"

PageMessageOnly::PageMessageOnly(const std::wstring& text)
{
    messagePage_.SetTitle(LoadMessageText(IDS_WINDOW_TITLE));
    messagePage_.HideHeader();
    messagePage_.SetText(text);
    AddPage(messagePage_);
}

/*
 * Shows `text` in a modal PageMessageOnly dialog until closed.
 */
#include "MessageOnly.h"

#include "PageMessageOnly.h"

void ShowMessageOnly(HWND owner, const std::wstring& text)
{
    PageMessageOnly window(text);
    window.DoModal(owner);
}

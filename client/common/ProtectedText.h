#pragma once
// Text protected for the current user on this machine (the platform's data protection, user
// scope) and carried as base64, so that it can stand in a text file.
#include <string>

namespace Common {

// `purpose` is mixed into the protection: a value protected for one purpose does not
// unprotect for another. Empty when the text cannot be protected.
std::wstring ProtectText(const std::wstring& text, const std::wstring& purpose);

// False for a value that was not protected by this user on this machine for `purpose`, or was
// changed since: such a value must be treated as absent.
bool UnprotectText(const std::wstring& stored, const std::wstring& purpose, std::wstring& text);

} // namespace Common

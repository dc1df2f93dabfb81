/*
 * Thin wrappers over the system's string comparison and code-page conversion, plus a few plain
 * string helpers. Comparisons that ignore case go through the system in ordinal or
 * invariant-locale form; the ASCII helpers compare code units directly.
 */
#include "Text.h"

#include <windows.h>

namespace Common {

namespace {

int Length(const std::wstring& text)
{
    return static_cast<int>(text.size());
}

int CompareOrdinalIgnoringCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    // TRUE ignores case; the result is a CSTR_ value, or zero on failure, which never equals
    // CSTR_EQUAL.
    return ::CompareStringOrdinal(a, aLength, b, bLength, TRUE);
}

wchar_t AsciiLower(wchar_t unit)
{
    return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

} // namespace

bool EqualsOrdinalIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return CompareOrdinalIgnoringCase(a.c_str(), Length(a), b.c_str(), Length(b)) == CSTR_EQUAL;
}

bool StartsWithOrdinalIgnoringCase(const std::wstring& text, const std::wstring& prefix)
{
    // The size test comes first, so only the first prefix-length units of text are compared.
    return text.size() >= prefix.size() &&
           CompareOrdinalIgnoringCase(text.c_str(), Length(prefix), prefix.c_str(), Length(prefix)) == CSTR_EQUAL;
}

bool OrdinalLessIgnoringCase::operator()(const std::wstring& a, const std::wstring& b) const
{
    return CompareOrdinalIgnoringCase(a.c_str(), Length(a), b.c_str(), Length(b)) == CSTR_LESS_THAN;
}

bool EqualsInvariantIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // A length of -1 stops at the first zero unit, so text after an embedded zero is ignored.
    return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b)
{
    // Strings of different lengths are never equal, even when they differ only by case.
    if (a.size() != b.size())
        return false;
    for (std::wstring::size_type at = 0; at < a.size(); ++at) {
        if (AsciiLower(a[at]) != AsciiLower(b[at]))
            return false;
    }
    return true;
}

std::wstring AsciiLowerCase(std::wstring text)
{
    for (wchar_t& unit : text)
        unit = AsciiLower(unit);
    return text;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    if (what.empty())
        return;
    // For "aa", with "a" replaced by "ab": the first "a" becomes "ab" ("aba"), the search resumes
    // at 2 and finds the second "a", which also becomes "ab" ("abab"), and the search from 4 finds
    // nothing.
    for (std::wstring::size_type at = text.find(what); at != std::wstring::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring FromAnsi(const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int length = static_cast<int>(bytes.size());
    // The first call only counts the units needed; the second fills the string.
    const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring text(static_cast<std::wstring::size_type>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, &text[0], units);
    return text;
}

std::wstring FolderOf(const std::wstring& path)
{
    // "C:\dir\app.exe" gives "C:\dir\", with its trailing separator kept.
    const std::wstring::size_type lastSeparator = path.find_last_of(L"\\/");
    return lastSeparator == std::wstring::npos ? std::wstring() : path.substr(0, lastSeparator + 1);
}

std::wstring HostPathFolder(const std::wstring& hostPath)
{
    // A "/" is used before any "\", so "a\b/c" gives "a\b".
    std::wstring::size_type cut = hostPath.rfind(L'/');
    if (cut == std::wstring::npos)
        cut = hostPath.rfind(L'\\');
    return cut == std::wstring::npos ? hostPath : hostPath.substr(0, cut);
}

} // namespace Common

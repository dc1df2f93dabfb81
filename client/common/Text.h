#pragma once
// String helpers shared by every layer: letter case, prefixes, replacement, the ANSI code page
// and the folder part of a path. Look here before writing one of these again.
#include <string>

namespace Common {

// Letter case as the file system sees it: unit by unit, each upper-cased by the system's table,
// no linguistic rules. For file and device names and paths.
bool EqualsOrdinalIgnoringCase(const std::wstring& a, const std::wstring& b);
bool StartsWithOrdinalIgnoringCase(const std::wstring& text, const std::wstring& prefix);

// An order for sets and maps of paths in which names differing only in letter case are one.
struct OrdinalLessIgnoringCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

// Linguistic equality in the invariant locale, ignoring letter case: characters the system
// sorts as nothing (a soft hyphen) count for nothing, whatever the user's language. For words
// and names a person typed: command words, the description's values, program names.
bool EqualsInvariantIgnoringCase(const std::wstring& a, const std::wstring& b);

// Only A-Z and a-z are matched across case; every other unit must be the same. For the fixed
// keywords of the description ("True", directory tags, variable types), read as the C
// library's default locale reads them.
bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b);
std::wstring AsciiLowerCase(std::wstring text);

// Exact, case-sensitive prefix test.
bool StartsWith(const std::wstring& text, const std::wstring& prefix);

// Replaces every occurrence of `what`; the search goes on after the inserted text, so a
// replacement that contains `what` is not replaced again. An empty `what` changes nothing.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with);

// The bytes as text of the ANSI code page; empty when they cannot be converted.
std::wstring FromAnsi(const std::string& bytes);

// The folder part of a file path: up to and including its last "\" or "/"; empty when it has
// none.
std::wstring FolderOf(const std::wstring& path);

// The folder part of a server's host path, without its separator: up to its last "/", else
// its last "\", else the whole host path (a host without a path).
std::wstring HostPathFolder(const std::wstring& hostPath);

} // namespace Common

#pragma once
// Which programs the permission manager serves: only the deployment's own client.
#include <windows.h>

#include <string>
#include <vector>

namespace PermissionManager {

class CallerCheck {
public:
    // The executables whose processes are served (the client, the elevated copy).
    explicit CallerCheck(std::vector<std::wstring> allowedPrograms);

    // Whether the program at `imagePath` is one of the allowed files: the same file, not a
    // copy of it and not another file of the same name.
    bool AllowsProgram(const std::wstring& imagePath) const;

    // The caller of a connected pipe instance. False when the system names a program that is
    // not allowed, or names none; true when the system cannot tell (before Windows Vista).
    bool AllowsClientOf(HANDLE pipe, std::wstring& callerImage) const;

private:
    std::vector<std::wstring> allowedPrograms_;
};

// Whether two paths name the same file (volume and file index), as opened now.
bool IsSameFile(const std::wstring& first, const std::wstring& second);

} // namespace PermissionManager

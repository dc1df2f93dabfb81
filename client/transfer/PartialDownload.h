#pragma once
// The note a transfer that ended short leaves beside its partial file ("<file>.part-info"), so
// that the next run can ask for the rest: which remote file it is, with the size and CRC the
// file list gave it, and the validator of the version its first part came from.
#include <windows.h>

#include <string>

class PartialDownload {
public:
    explicit PartialDownload(const std::wstring& localPath);

    // The validator of the partial file kept for this very file; empty when there is none,
    // or when the note was left for another file or another version of the file list.
    std::wstring Validator(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc) const;
    bool Save(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc,
              const std::wstring& validator) const;
    void Remove() const;

private:
    std::wstring Text(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc,
                      const std::wstring& validator) const;

    std::wstring infoPath_;
};

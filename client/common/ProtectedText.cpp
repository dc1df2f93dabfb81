/*
 * Protects and unprotects text for the current user with the platform's data protection, using the
 * purpose string as extra entropy. Results travel as base64 on one line, so they fit in a text
 * element.
 */
#include "ProtectedText.h"

#include <windows.h>

#include <wincrypt.h>

#include <vector>

namespace Common {

namespace {

// Frees what the data protection functions allocate.
class LocalBlob {
public:
    // Zero-initialised, so after a failed call the pointer is null and the destructor frees
    // nothing.
    LocalBlob() : blob_() {}
    ~LocalBlob() { ::LocalFree(blob_.pbData); }
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    DATA_BLOB* Address() { return &blob_; }
    const BYTE* Data() const { return blob_.pbData; }
    DWORD Size() const { return blob_.cbData; }

private:
    DATA_BLOB blob_;
};

DATA_BLOB BlobOf(const std::wstring& text)
{
    DATA_BLOB blob;
    // Points into the string's own storage; the string must outlive the call, and the data is only
    // read.
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()));
    // A byte count: each UTF-16 unit is two bytes, so "ab" gives 4.
    blob.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    return blob;
}

std::wstring Base64(const BYTE* data, DWORD size)
{
    // NOCRLF keeps the base64 on one line.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    // The first call only asks for the size, including the terminator; the second sets length to
    // the count without it.
    if (!::CryptBinaryToStringW(data, size, flags, nullptr, &length) || length == 0)
        return std::wstring();
    std::vector<wchar_t> text(length);
    if (!::CryptBinaryToStringW(data, size, flags, text.data(), &length))
        return std::wstring();
    return std::wstring(text.data(), length);
}

bool FromBase64(const std::wstring& text, std::vector<BYTE>& bytes)
{
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    if (!::CryptStringToBinaryW(text.c_str(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    return ::CryptStringToBinaryW(text.c_str(), length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                                  nullptr) != FALSE;
}

} // namespace

std::wstring ProtectText(const std::wstring& text, const std::wstring& purpose)
{
    DATA_BLOB input = BlobOf(text);
    DATA_BLOB entropy = BlobOf(purpose);
    LocalBlob output;
    // UI_FORBIDDEN: a call that needs a prompt fails and returns an empty text.
    if (!::CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            output.Address()))
        return std::wstring();
    return Base64(output.Data(), output.Size());
}

bool UnprotectText(const std::wstring& stored, const std::wstring& purpose, std::wstring& text)
{
    std::vector<BYTE> bytes;
    // Both an empty stored value and one that decodes to no bytes count as absent.
    if (stored.empty() || !FromBase64(stored, bytes) || bytes.empty())
        return false;
    DATA_BLOB input;
    input.pbData = bytes.data();
    input.cbData = static_cast<DWORD>(bytes.size());
    DATA_BLOB entropy = BlobOf(purpose);
    LocalBlob output;
    if (!::CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              output.Address()))
        return false;
    // Protected texts are UTF-16: an odd byte count is not one of ours.
    if (output.Size() % sizeof(wchar_t) != 0)
        return false;
    text.assign(reinterpret_cast<const wchar_t*>(output.Data()), output.Size() / sizeof(wchar_t));
    ::SecureZeroMemory(const_cast<BYTE*>(output.Data()), output.Size());
    return true;
}

} // namespace Common

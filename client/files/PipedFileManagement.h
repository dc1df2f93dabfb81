#pragma once
// The file manager that has the permission manager do every operation: each one is a request
// on the permission manager's pipe, served there with administrative rights.
#include "IClientFileManager.h"
#include "common/UniqueHandle.h"

#include <cstdint>

namespace PermissionManager {

class PipedFileManagement : public IClientFileManager {
public:
    // Connects to this deployment's permission manager.
    PipedFileManagement();
    // Connects to the pipe of the given name (tests, and deployments other than the record's).
    explicit PipedFileManagement(const std::wstring& pipeName);
    ~PipedFileManagement() override;
    PipedFileManagement(const PipedFileManagement&) = delete;
    PipedFileManagement& operator=(const PipedFileManagement&) = delete;

    bool Connected() const;
    // Ends an activated permission manager; false when the request could not be sent.
    bool SendBye();

    BOOL Open(const std::wstring& path, DWORD desiredAccess, DWORD creationDisposition,
              DWORD flagsAndAttributes) override;
    BOOL Write(const void* data, DWORD count) override;
    DWORD Read(void* buffer, DWORD count) override;
    BOOL Close() override;
    BOOL MakeDirectories(const std::wstring& folderPath) override;
    BOOL CopyTo(const std::wstring& existingPath, const std::wstring& newPath) override;
    BOOL MoveTo(const std::wstring& existingPath, const std::wstring& newPath) override;
    BOOL RemoveFile(const std::wstring& path) override;
    BOOL RemoveTree(const std::wstring& path) override;
    DWORD GetAttributes(const std::wstring& path) override;
    BOOL SetAttributes(const std::wstring& path, DWORD attributes) override;
    void SetTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) override;
    BOOL ApplyRegistryAction(const std::wstring& keyPath, const std::wstring& valueName,
                             const std::wstring& action) override;
    std::wstring QueryRegistryValue(const std::wstring& valuePath, const std::wstring& type) override;
    BOOL RegisterComServer(const std::wstring& dllPath) override;
    LONG ExtractZip(const std::wstring& archivePath, const std::wstring& targetFolder) override;

private:
    void Connect(const std::wstring& pipeName);
    bool Greet();
    // Sends the code and its payload and reads a reply of exactly `replySize` bytes; a
    // connection that fails on the way is given up, so every later request fails at once.
    bool Exchange(uint32_t code, const void* payload, DWORD payloadSize, void* reply, DWORD replySize);
    bool Send(const void* data, DWORD size);
    bool Receive(void* data, DWORD size);
    bool BooleanRequest(uint32_t code, const void* payload, DWORD payloadSize);
    BOOL PathRequest(uint32_t code, const std::wstring& path);
    BOOL TwoPathRequest(uint32_t code, const std::wstring& existingPath, const std::wstring& newPath);
    // Sends up to `most` write requests for the data from `next` on and advances it; the
    // number sent, 0 when the connection failed.
    DWORD SendWrites(const BYTE*& next, const BYTE* end, DWORD most);
    bool ReceiveWriteReplies(DWORD count, bool& allWritten);
    // One read reply: its count word, then that many bytes into `into`.
    DWORD ReceiveRead(BYTE* into, DWORD asked);
    void Disconnect();

    Common::UniqueFile pipe_;
    uint32_t fileId_ = 0;
};

} // namespace PermissionManager

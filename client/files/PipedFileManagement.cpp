#include "PipedFileManagement.h"

#include "PipeProtocol.h"
#include "ZipExtraction.h"

#include "common/FixedText.h"
#include "record/ConfigRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace PermissionManager {

namespace {

const int kGreetingRounds = 3;
const int kConnectAttempts = 100;
const DWORD kBusyWaitMs = 1000;
const DWORD kMissingWaitMs = 10;
const char kHello[5] = {'h', 'e', 'l', 'l', 'o'};
// Write requests sent back to back before their replies are read; two batches at most are
// unanswered (their 4-byte replies are far within the server's 1024-byte output buffer).
const DWORD kWritesPerBatch = 8;
// Read requests of 12 bytes sent together: far within the server's 8192-byte input buffer.
const std::size_t kReadsInFlight = 16;

} // namespace

PipedFileManagement::PipedFileManagement()
{
    Connect(Wire::PipeName(g_configRecord.deploymentNumber));
}

PipedFileManagement::PipedFileManagement(const std::wstring& pipeName)
{
    Connect(pipeName);
}

PipedFileManagement::~PipedFileManagement()
{
    Close();
}

void PipedFileManagement::Connect(const std::wstring& pipeName)
{
    for (int attempt = 0; attempt < kConnectAttempts && !pipe_; ++attempt) {
        pipe_.Reset(::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
        if (pipe_)
            break;
        // Every instance may be taken, or (under Wine) none listening, for the moment the server
        // needs to make the next one; a server that was never there is not waited for long.
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_BUSY)
            ::WaitNamedPipeW(pipeName.c_str(), kBusyWaitMs);
        else if (error == ERROR_FILE_NOT_FOUND)
            ::Sleep(kMissingWaitMs);
        else
            break;
    }
    if (pipe_ && !Greet())
        Disconnect();
}

bool PipedFileManagement::Greet()
{
    for (int round = 0; round < kGreetingRounds && pipe_; ++round) {
        char answer[sizeof kHello] = {};
        Wire::HelloRequest hello;
        std::memcpy(hello.text, kHello, sizeof kHello);
        if (Exchange(Wire::Hello, &hello, sizeof hello, answer, sizeof answer) &&
            std::memcmp(answer, kHello, sizeof kHello) == 0)
            return true;
    }
    return false;
}

bool PipedFileManagement::Connected() const
{
    return static_cast<bool>(pipe_);
}

void PipedFileManagement::Disconnect()
{
    pipe_.Reset();
    fileId_ = 0;
}

bool PipedFileManagement::Send(const void* data, DWORD size)
{
    DWORD written = 0;
    if (pipe_ && ::WriteFile(pipe_.Get(), data, size, &written, nullptr) && written == size)
        return true;
    Disconnect();
    return false;
}

bool PipedFileManagement::Receive(void* data, DWORD size)
{
    BYTE* at = static_cast<BYTE*>(data);
    while (size > 0) {
        DWORD got = 0;
        if (!pipe_ || !::ReadFile(pipe_.Get(), at, size, &got, nullptr) || got == 0) {
            Disconnect();
            return false;
        }
        at += got;
        size -= got;
    }
    return true;
}

bool PipedFileManagement::Exchange(uint32_t code, const void* payload, DWORD payloadSize, void* reply,
                                   DWORD replySize)
{
    // Code and payload in one write: the server reads the stream by the sizes the code gives.
    std::vector<BYTE> request(sizeof code + payloadSize);
    std::memcpy(request.data(), &code, sizeof code);
    if (payloadSize > 0)
        std::memcpy(request.data() + sizeof code, payload, payloadSize);
    return Send(request.data(), static_cast<DWORD>(request.size())) && (replySize == 0 || Receive(reply, replySize));
}

bool PipedFileManagement::BooleanRequest(uint32_t code, const void* payload, DWORD payloadSize)
{
    uint32_t result = 0;
    return Exchange(code, payload, payloadSize, &result, sizeof result) && result != 0;
}

BOOL PipedFileManagement::PathRequest(uint32_t code, const std::wstring& path)
{
    Wire::PathRequest request;
    // A path cut to its field would name another file: such a path is refused, never sent.
    if (!Common::StoreFieldText(request.path, path))
        return FALSE;
    return BooleanRequest(code, &request, sizeof request) ? TRUE : FALSE;
}

BOOL PipedFileManagement::TwoPathRequest(uint32_t code, const std::wstring& existingPath, const std::wstring& newPath)
{
    Wire::TwoPathRequest request = {};
    if (!Common::StoreFieldText(request.existingPath, existingPath) || !Common::StoreFieldText(request.newPath, newPath))
        return FALSE;
    return BooleanRequest(code, &request, sizeof request) ? TRUE : FALSE;
}

BOOL PipedFileManagement::Open(const std::wstring& path, DWORD desiredAccess, DWORD creationDisposition,
                               DWORD flagsAndAttributes)
{
    // As the standard back end does: the earlier file is closed, so the server does not hold
    // it open (and unmovable) until the connection ends.
    Close();
    Wire::OpenRequest request;
    request.access = desiredAccess;
    request.disposition = creationDisposition;
    request.flags = flagsAndAttributes;
    if (!Common::StoreFieldText(request.path, path))
        return FALSE;
    uint32_t fileId = 0;
    if (!Exchange(Wire::OpenFile, &request, sizeof request, &fileId, sizeof fileId) || fileId == 0)
        return FALSE;
    fileId_ = fileId;
    return TRUE;
}

DWORD PipedFileManagement::SendWrites(const BYTE*& next, const BYTE* end, DWORD most)
{
    DWORD sent = 0;
    std::vector<BYTE> request;
    for (; sent < most && next < end; ++sent) {
        // Code, file id and data in one write: the server takes the data as what one read of at
        // most 8192 bytes returns, and every request but a call's last carries a full 8192.
        const DWORD chunk = static_cast<DWORD>(std::min<std::ptrdiff_t>(end - next, Wire::kMaxTransfer));
        const uint32_t header[2] = {Wire::WriteFile, fileId_};
        request.assign(reinterpret_cast<const BYTE*>(header), reinterpret_cast<const BYTE*>(header) + sizeof header);
        request.insert(request.end(), next, next + chunk);
        if (!Send(request.data(), static_cast<DWORD>(request.size())))
            return 0;
        next += chunk;
    }
    return sent;
}

bool PipedFileManagement::ReceiveWriteReplies(DWORD count, bool& allWritten)
{
    std::vector<uint32_t> results(count);
    if (!Receive(results.data(), count * sizeof(uint32_t)))
        return false;
    for (uint32_t result : results)
        allWritten = allWritten && result != 0;
    return true;
}

BOOL PipedFileManagement::Write(const void* data, DWORD count)
{
    if (count == 0)
        return TRUE;
    if (fileId_ == 0)
        return FALSE;
    // Larger writes go as several requests, sent back to back in batches rather than one round
    // trip each. At most two batches are unanswered, so the server's replies always fit in its
    // output buffer and it never stops reading while this side is still sending. The first
    // failed request fails the call; no further request is sent, but the replies of those
    // already sent are read so that the connection stays in step.
    const BYTE* next = static_cast<const BYTE*>(data);
    const BYTE* const end = next + count;
    DWORD unanswered = 0;
    bool allWritten = true;
    while ((allWritten && next < end) || unanswered > 0) {
        if (allWritten && next < end && unanswered <= kWritesPerBatch) {
            const DWORD sent = SendWrites(next, end, kWritesPerBatch);
            if (sent == 0)
                return FALSE;
            unanswered += sent;
            continue;
        }
        const DWORD replies = std::min(unanswered, kWritesPerBatch);
        if (!ReceiveWriteReplies(replies, allWritten))
            return FALSE;
        unanswered -= replies;
    }
    return allWritten ? TRUE : FALSE;
}

DWORD PipedFileManagement::ReceiveRead(BYTE* into, DWORD asked)
{
    uint32_t got = 0;
    if (!Receive(&got, sizeof got))
        return 0;
    // A server that announces more than was asked for is not believed.
    if (got > asked) {
        Disconnect();
        return 0;
    }
    return got == 0 || Receive(into, got) ? got : 0;
}

DWORD PipedFileManagement::Read(void* buffer, DWORD count)
{
    if (fileId_ == 0)
        return 0;
    // Up to kReadsInFlight requests go out in one write (they are small enough to fit the
    // server's input buffer at once), then their replies are read in order. Every reply's data
    // follows the previous reply's in the file, so it is placed right after it even when that
    // one came short; a short reply ends the call after its window.
    BYTE* const at = static_cast<BYTE*>(buffer);
    DWORD total = 0;
    DWORD requested = 0;
    bool shortReply = false;
    while (!shortReply && requested < count && pipe_) {
        std::vector<Wire::ReadRequest> window;
        for (DWORD planned = requested; window.size() < kReadsInFlight && planned < count;) {
            const DWORD asked = std::min<DWORD>(count - planned, Wire::kMaxTransfer);
            window.push_back({fileId_, asked});
            planned += asked;
        }
        std::vector<BYTE> requests;
        for (const Wire::ReadRequest& request : window) {
            const uint32_t code = Wire::ReadFile;
            requests.insert(requests.end(), reinterpret_cast<const BYTE*>(&code),
                            reinterpret_cast<const BYTE*>(&code) + sizeof code);
            requests.insert(requests.end(), reinterpret_cast<const BYTE*>(&request),
                            reinterpret_cast<const BYTE*>(&request) + sizeof request);
        }
        if (!Send(requests.data(), static_cast<DWORD>(requests.size())))
            break;
        for (const Wire::ReadRequest& request : window) {
            const DWORD got = ReceiveRead(at + total, request.count);
            total += got;
            requested += request.count;
            shortReply = shortReply || got < request.count;
        }
    }
    return total;
}

BOOL PipedFileManagement::Close()
{
    if (fileId_ == 0)
        return TRUE;
    Wire::FileIdRequest request = {fileId_};
    uint32_t result = 0;
    const bool sent = Exchange(Wire::CloseFile, &request, sizeof request, nullptr, 0);
    fileId_ = 0;
    return sent && Receive(&result, sizeof result) && result != 0 ? TRUE : FALSE;
}

BOOL PipedFileManagement::MakeDirectories(const std::wstring& folderPath)
{
    return PathRequest(Wire::MakeDirectories, folderPath);
}

BOOL PipedFileManagement::CopyTo(const std::wstring& existingPath, const std::wstring& newPath)
{
    return TwoPathRequest(Wire::CopyFile, existingPath, newPath);
}

BOOL PipedFileManagement::MoveTo(const std::wstring& existingPath, const std::wstring& newPath)
{
    return TwoPathRequest(Wire::MoveFile, existingPath, newPath);
}

BOOL PipedFileManagement::RemoveFile(const std::wstring& path)
{
    return PathRequest(Wire::RemoveFile, path);
}

BOOL PipedFileManagement::RemoveTree(const std::wstring& path)
{
    return PathRequest(Wire::RemoveTree, path);
}

DWORD PipedFileManagement::GetAttributes(const std::wstring& path)
{
    Wire::PathRequest request;
    uint32_t attributes = INVALID_FILE_ATTRIBUTES;
    if (!Common::StoreFieldText(request.path, path) ||
        !Exchange(Wire::GetAttributes, &request, sizeof request, &attributes, sizeof attributes))
        return INVALID_FILE_ATTRIBUTES;
    return attributes;
}

BOOL PipedFileManagement::SetAttributes(const std::wstring& path, DWORD attributes)
{
    Wire::SetAttributesRequest request;
    request.attributes = attributes;
    if (!Common::StoreFieldText(request.path, path))
        return FALSE;
    return BooleanRequest(Wire::SetAttributes, &request, sizeof request) ? TRUE : FALSE;
}

void PipedFileManagement::SetTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    if (fileId_ == 0)
        return;
    const FILETIME none = {};
    Wire::SetTimesRequest request;
    request.creation = creation ? *creation : none;
    request.lastAccess = lastAccess ? *lastAccess : none;
    request.lastWrite = lastWrite ? *lastWrite : none;
    request.fileId = fileId_;
    uint32_t ignored = 0;
    Exchange(Wire::SetTimes, &request, sizeof request, &ignored, sizeof ignored);
}

BOOL PipedFileManagement::ApplyRegistryAction(const std::wstring& keyPath, const std::wstring& valueName,
                                              const std::wstring& action)
{
    Wire::RegistryActionRequest request;
    if (!Common::StoreFieldText(request.keyPath, keyPath) || !Common::StoreFieldText(request.valueName, valueName) ||
        !Common::StoreFieldText(request.action, action))
        return FALSE;
    return BooleanRequest(Wire::RegistryAction, &request, sizeof request) ? TRUE : FALSE;
}

std::wstring PipedFileManagement::QueryRegistryValue(const std::wstring& valuePath, const std::wstring& type)
{
    Wire::QueryRegistryRequest request;
    Wire::QueryRegistryReply reply;
    if (!Common::StoreFieldText(request.valuePath, valuePath) || !Common::StoreFieldText(request.type, type) ||
        !Exchange(Wire::QueryRegistry, &request, sizeof request, &reply, sizeof reply))
        return std::wstring();
    return Common::FieldText(reply.value);
}

BOOL PipedFileManagement::RegisterComServer(const std::wstring& dllPath)
{
    return PathRequest(Wire::RegisterComServer, dllPath);
}

LONG PipedFileManagement::ExtractZip(const std::wstring& archivePath, const std::wstring& targetFolder)
{
    Wire::ZipRequest request;
    int32_t result = kZipCannotExtract;
    if (!Common::StoreFieldText(request.archivePath, archivePath) ||
        !Common::StoreFieldText(request.targetFolder, targetFolder) ||
        !Exchange(Wire::ExtractZip, &request, sizeof request, &result, sizeof result))
        return kZipCannotExtract;
    return result;
}

bool PipedFileManagement::SendBye()
{
    Wire::ByeRequest request = {{'b', 'y', 'e', '\0'}};
    return Exchange(Wire::Bye, &request, sizeof request, nullptr, 0);
}

} // namespace PermissionManager

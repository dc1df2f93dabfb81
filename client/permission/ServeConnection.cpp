/*
 * Serves one pipe connection of the permission manager. PipeChannel carries each transfer through
 * the slot's buffer and gives up on time-out, shutdown or failure. Connection reads a four-byte
 * request code, dispatches it to a handler, journals the request and writes the reply. Any handler
 * that returns false ends the loop and with it the connection: a malformed or short request, an
 * unknown code, a refused open or a failed reply. Files opened by the client live in files_ until
 * the Connection is destroyed, and their identifiers are their 1-based positions in it.
 */
#include "ServeConnection.h"

#include "OverlappedSlot.h"

#include "common/FixedText.h"
#include "files/PipeProtocol.h"
#include "files/StandardFileManagement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace PermissionManager {

namespace {

// The longest a request, once its code has arrived, or a reply may take: a client that stalls
// in the middle loses its connection instead of holding a thread for ever.
const DWORD kRequestTimeoutMs = 10000;

// Overlapped transfers on the pipe instance that give up on time-out or shutdown. The data
// passes through the slot's own buffer, so a cancelled transfer never lands in the caller's.
class PipeChannel {
public:
    PipeChannel(HANDLE pipe, HANDLE shutdown)
        : pipe_(pipe), shutdown_(shutdown), slot_(sizeof(uint32_t) + Wire::kMaxTransfer)
    {
    }

    bool Usable() const { return slot_.Usable(); }

    // Some bytes, at most `size`; false when none arrived.
    bool ReadSome(void* data, DWORD size, DWORD timeoutMs, DWORD& got)
    {
        got = 0;
        // Only a transfer that finished with Done and at least one byte is copied out; a time-out,
        // a shutdown or an error leaves `data` untouched and reports false.
        if (!slot_.StartRead(pipe_, std::min(size, slot_.BufferBytes())) ||
            slot_.Finish(pipe_, shutdown_, timeoutMs, got) != OverlappedSlot::Outcome::Done || got == 0)
            return false;
        std::memcpy(data, slot_.Buffer(), got);
        return true;
    }

    bool ReadExact(void* data, DWORD size, DWORD timeoutMs)
    {
        BYTE* at = static_cast<BYTE*>(data);
        // Each pass advances by what arrived. For example, a 4-byte request of which 3 bytes come
        // first needs a second pass for the last byte.
        for (DWORD got = 0; size > 0; at += got, size -= got) {
            if (!ReadSome(at, size, timeoutMs, got))
                return false;
        }
        return true;
    }

    bool WriteAll(const void* data, DWORD size)
    {
        const BYTE* at = static_cast<const BYTE*>(data);
        for (DWORD put = 0; size > 0; at += put, size -= put) {
            const DWORD part = std::min(size, slot_.BufferBytes());
            // The check is repeated for each chunk, so data larger than the slot's buffer goes out
            // in several writes of at most BufferBytes each.
            if (!Usable())
                return false;
            std::memcpy(slot_.Buffer(), at, part);
            if (!slot_.StartWrite(pipe_, part) ||
                slot_.Finish(pipe_, shutdown_, kRequestTimeoutMs, put) != OverlappedSlot::Outcome::Done || put == 0)
                return false;
        }
        return true;
    }

private:
    HANDLE pipe_;
    HANDLE shutdown_;
    OverlappedSlot slot_;
};

// The requests of one connection and the files it opened.
class Connection {
public:
    Connection(HANDLE pipe, HANDLE shutdown, RequestJournal& journal, const std::function<void()>& byeAction)
        : channel_(pipe, shutdown), journal_(journal), byeAction_(byeAction), buffer_(sizeof(uint32_t) + Wire::kMaxTransfer)
    {
    }

    void Serve()
    {
        if (!channel_.Usable())
            return;
        for (;;) {
            uint32_t code = 0;
            DWORD got = 0;
            // Between requests a client may stay silent as long as it likes (the log's back end).
            if (!channel_.ReadSome(&code, sizeof code, INFINITE, got))
                return;
            // Only the first byte of a code may wait forever; once part of it has come, the rest
            // must follow within kRequestTimeoutMs.
            if (got < sizeof code && !channel_.ReadExact(reinterpret_cast<BYTE*>(&code) + got, sizeof code - got,
                                                         kRequestTimeoutMs))
                return;
            if (!ServeRequest(code))
                return;
        }
    }

private:
    template <typename Request>
    bool ReadPayload(Request& request)
    {
        return channel_.ReadExact(&request, sizeof request, kRequestTimeoutMs);
    }

    bool Reply(uint32_t value) { return channel_.WriteAll(&value, sizeof value); }

    void Record(uint32_t code, const std::wstring& text) { journal_.Record(std::to_wstring(code) + L"\t" + text); }

    // The file of an identifier this connection was given; null for any other.
    StandardFileManagement* File(uint32_t fileId)
    {
        // Identifier n maps to files_[n - 1], so 0 and anything past the list give null. A closed
        // file stays in the list, so its identifier keeps resolving and is never handed out again
        // on this connection.
        return fileId >= 1 && fileId <= files_.size() ? files_[fileId - 1].get() : nullptr;
    }

    bool ServeRequest(uint32_t code)
    {
        switch (code) {
        case Wire::Hello: return ServeHello();
        case Wire::OpenFile: return ServeOpen();
        case Wire::WriteFile: return ServeWrite();
        case Wire::ReadFile: return ServeRead();
        case Wire::CloseFile: return ServeClose();
        case Wire::MoveFile: case Wire::CopyFile: return ServeTwoPaths(code);
        case Wire::RemoveFile: case Wire::GetAttributes: case Wire::MakeDirectories: case Wire::RemoveTree:
        case Wire::RegisterComServer: return ServePath(code);
        case Wire::SetTimes: return ServeSetTimes();
        case Wire::RegistryAction: return ServeRegistryAction();
        case Wire::QueryRegistry: return ServeQueryRegistry();
        case Wire::ExtractZip: return ServeExtractZip();
        case Wire::SetAttributes: return ServeSetAttributes();
        case Wire::Bye: return ServeBye();
        // An unknown code ends the connection, since the payload length that follows cannot be
        // known.
        default: return false;
        }
    }

    bool ServeHello()
    {
        Wire::HelloRequest request;
        static const char hello[5] = {'h', 'e', 'l', 'l', 'o'};
        // The reply is the five letters without a terminator.
        return ReadPayload(request) && channel_.WriteAll(hello, sizeof hello);
    }

    bool ServeOpen()
    {
        Wire::OpenRequest request;
        std::wstring path;
        // A file beyond the identifiers a close accepts could never be closed: not opened.
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.path, path) ||
            files_.size() >= Wire::kMaxFileId)
            return false;
        std::unique_ptr<StandardFileManagement> file(new StandardFileManagement());
        // A refused open is journaled with "refused" and then ends the connection instead of
        // sending a failure reply.
        const bool opened = file->Open(path, request.access, request.disposition, request.flags) != FALSE;
        Record(Wire::OpenFile, path + (opened ? L"" : L"\trefused"));
        if (!opened)
            return false;
        files_.push_back(std::move(file));
        // The reply is the new identifier, which is the list size after the push: the first file
        // opened gets 1, the second 2.
        return Reply(static_cast<uint32_t>(files_.size()));
    }

    bool ServeWrite()
    {
        // The file id and the data are taken by one read when both have arrived (the client
        // sends them in one write), by two otherwise: the data is what one read of at most
        // 8192 bytes gives after the file id either way.
        const DWORD idBytes = sizeof(Wire::FileIdRequest);
        DWORD got = 0;
        if (!channel_.ReadSome(buffer_.data(), idBytes + Wire::kMaxTransfer, kRequestTimeoutMs, got) ||
            (got < idBytes && !channel_.ReadExact(buffer_.data() + got, idBytes - got, kRequestTimeoutMs)))
            return false;
        Wire::FileIdRequest request;
        std::memcpy(&request, buffer_.data(), idBytes);
        StandardFileManagement* file = File(request.fileId);
        // If the file id and 100 data bytes arrive in one read, data is 100. If only the id (or
        // less) arrived, data is 0 and the next read supplies the data.
        DWORD data = got > idBytes ? got - idBytes : 0;
        // An unknown file id or a data read that brings nothing ends the connection. A failed
        // write to the file only makes the reply 0.
        if (file == nullptr ||
            (data == 0 && !channel_.ReadSome(buffer_.data() + idBytes, Wire::kMaxTransfer, kRequestTimeoutMs, data)))
            return false;
        Record(Wire::WriteFile, std::to_wstring(request.fileId) + L"\t" + std::to_wstring(data));
        return Reply(file->Write(buffer_.data() + idBytes, data) ? 1 : 0);
    }

    bool ServeRead()
    {
        Wire::ReadRequest request;
        StandardFileManagement* file = nullptr;
        // A count above kMaxTransfer ends the connection, which keeps the reply within buffer_.
        if (!ReadPayload(request) || (file = File(request.fileId)) == nullptr || request.count > Wire::kMaxTransfer)
            return false;
        // The byte count goes in front of the data so that both go out in one WriteAll: four bytes
        // of count, then that many bytes.
        const uint32_t got = file->Read(buffer_.data() + sizeof got, request.count);
        std::memcpy(buffer_.data(), &got, sizeof got);
        Record(Wire::ReadFile, std::to_wstring(request.fileId) + L"\t" + std::to_wstring(got));
        return channel_.WriteAll(buffer_.data(), sizeof got + got);
    }

    bool ServeClose()
    {
        Wire::FileIdRequest request;
        StandardFileManagement* file = nullptr;
        // Closing does not remove the entry, so a second close of the same id reaches the file
        // again.
        if (!ReadPayload(request) || request.fileId > Wire::kMaxFileId || (file = File(request.fileId)) == nullptr)
            return false;
        Record(Wire::CloseFile, std::to_wstring(request.fileId));
        return Reply(file->Close() ? 1 : 0);
    }

    bool ServeTwoPaths(uint32_t code)
    {
        Wire::TwoPathRequest request;
        std::wstring existing;
        std::wstring target;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.existingPath, existing) ||
            !Common::TerminatedFieldText(request.newPath, target))
            return false;
        Record(code, existing + L"\t" + target);
        // The journal line is written before the move or copy runs, so it records the request, not
        // its outcome.
        const BOOL done = code == Wire::MoveFile ? pathFiles_.MoveTo(existing, target) : pathFiles_.CopyTo(existing, target);
        return Reply(done ? 1 : 0);
    }

    uint32_t ServeOnePath(uint32_t code, const std::wstring& path)
    {
        switch (code) {
        case Wire::RemoveFile: return pathFiles_.RemoveFile(path) ? 1 : 0;
        // This reply is the attribute value itself, not 1 or 0.
        case Wire::GetAttributes: return pathFiles_.GetAttributes(path);
        case Wire::MakeDirectories: return pathFiles_.MakeDirectories(path) ? 1 : 0;
        case Wire::RemoveTree: return pathFiles_.RemoveTree(path) ? 1 : 0;
        // Only RegisterComServer reaches the default, since ServeRequest routes just these five
        // codes here.
        default: return pathFiles_.RegisterComServer(path) ? 1 : 0;
        }
    }

    bool ServePath(uint32_t code)
    {
        Wire::PathRequest request;
        std::wstring path;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.path, path))
            return false;
        Record(code, path);
        return Reply(ServeOnePath(code, path));
    }

    bool ServeSetTimes()
    {
        Wire::SetTimesRequest request;
        StandardFileManagement* file = nullptr;
        if (!ReadPayload(request) || (file = File(request.fileId)) == nullptr)
            return false;
        Record(Wire::SetTimes, std::to_wstring(request.fileId));
        // A zero time leaves that time as it is.
        file->SetTimes(&request.creation, &request.lastAccess, &request.lastWrite);
        // The reply is 1 whatever SetTimes did.
        return Reply(1);
    }

    bool ServeRegistryAction()
    {
        Wire::RegistryActionRequest request;
        std::wstring keyPath;
        std::wstring valueName;
        std::wstring action;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.keyPath, keyPath) ||
            !Common::TerminatedFieldText(request.valueName, valueName) ||
            !Common::TerminatedFieldText(request.action, action))
            return false;
        Record(Wire::RegistryAction, keyPath + L"\t" + valueName + L"\t" + action);
        // Registry and zip work use a fresh StandardFileManagement each time, separate from
        // pathFiles_ and from the opened files.
        StandardFileManagement registry;
        return Reply(registry.ApplyRegistryAction(keyPath, valueName, action) ? 1 : 0);
    }

    bool ServeQueryRegistry()
    {
        Wire::QueryRegistryRequest request;
        std::wstring valuePath;
        std::wstring type;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.valuePath, valuePath) ||
            !Common::TerminatedFieldText(request.type, type))
            return false;
        Record(Wire::QueryRegistry, valuePath + L"\t" + type);
        StandardFileManagement registry;
        std::wstring value = registry.QueryRegistryValue(valuePath, type);
        Wire::QueryRegistryReply reply;
        // The value is cut to one element less than the field, leaving room for the terminator.
        // For example, with a field of 8, a 10-character value keeps its first 7.
        value.resize(std::min<std::size_t>(value.size(), Wire::kRegistryWidth - 1));
        Common::StoreFieldText(reply.value, value);
        return channel_.WriteAll(&reply, sizeof reply);
    }

    bool ServeExtractZip()
    {
        Wire::ZipRequest request;
        std::wstring archive;
        std::wstring target;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.archivePath, archive) ||
            !Common::TerminatedFieldText(request.targetFolder, target))
            return false;
        Record(Wire::ExtractZip, archive + L"\t" + target);
        StandardFileManagement extractor;
        // The reply is ExtractZip's own result cast to 32 bits, not a 1/0 flag.
        return Reply(static_cast<uint32_t>(extractor.ExtractZip(archive, target)));
    }

    bool ServeSetAttributes()
    {
        Wire::SetAttributesRequest request;
        std::wstring path;
        if (!ReadPayload(request) || !Common::TerminatedFieldText(request.path, path))
            return false;
        Record(Wire::SetAttributes, path + L"\t" + std::to_wstring(request.attributes));
        return Reply(pathFiles_.SetAttributes(path, request.attributes) ? 1 : 0);
    }

    bool ServeBye()
    {
        Wire::ByeRequest request;
        if (!ReadPayload(request))
            return false;
        // The four compared bytes include the terminating zero, so only exactly "bye" triggers the
        // action. Any other text is ignored.
        if (std::memcmp(request.text, "bye", 4) == 0) {
            Record(Wire::Bye, L"bye");
            byeAction_();
        }
        // The connection goes on after a bye whose action returns, as a test's action may.
        return true;
    }

    PipeChannel channel_;
    RequestJournal& journal_;
    // Only a reference is held: the function passed to ServeConnection must outlive the
    // connection.
    const std::function<void()>& byeAction_;
    // Holds a four-byte count plus up to kMaxTransfer bytes for reads, or the file id plus data
    // for writes.
    std::vector<BYTE> buffer_;
    StandardFileManagement pathFiles_;
    // Owned here: every opened file is destroyed with the Connection when ServeConnection returns.
    std::vector<std::unique_ptr<StandardFileManagement>> files_;
};

} // namespace

void ServeConnection(HANDLE pipe, HANDLE shutdown, RequestJournal& journal, const std::function<void()>& byeAction)
{
    // The pipe handle is not closed here; that is left to the caller.
    Connection(pipe, shutdown, journal, byeAction).Serve();
}

} // namespace PermissionManager

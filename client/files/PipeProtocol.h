#pragma once
// The permission manager's pipe protocol: names, operation codes and the fixed-size payloads,
// one definition for the client's piped back end and for the server that serves it.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace PermissionManager {
namespace Wire {

// Every integer travels as it lies in memory on Windows: unsigned 32-bit little-endian.
static_assert(sizeof(wchar_t) == 2, "text fields are UTF-16");
static_assert(sizeof(FILETIME) == 8, "times are 64-bit");

enum Code : uint32_t {
    Hello = 1000,
    OpenFile = 1001,
    WriteFile = 1002,
    ReadFile = 1003,
    CloseFile = 1004,
    MoveFile = 1005,
    RemoveFile = 1006,
    GetAttributes = 1007,
    MakeDirectories = 1008,
    SetTimes = 1009,
    RemoveTree = 1010,
    RegistryAction = 1011,
    QueryRegistry = 1012,
    ExtractZip = 1013,
    RegisterComServer = 1014,
    SetAttributes = 1015,
    CopyFile = 1016,
    Bye = 1999,
};

// The most data one write or read request carries.
const uint32_t kMaxTransfer = 8192;
// Identifiers a close accepts; an open beyond them could never be closed, so none is issued.
const uint32_t kMaxFileId = 50;

const std::size_t kPathWidth = 260;
const std::size_t kRegistryWidth = 256;

struct HelloRequest { char text[5]; };
struct OpenRequest { uint32_t access; uint32_t disposition; uint32_t flags; wchar_t path[kPathWidth]; };
struct FileIdRequest { uint32_t fileId; };
struct ReadRequest { uint32_t fileId; uint32_t count; };
struct PathRequest { wchar_t path[kPathWidth]; };
struct TwoPathRequest { wchar_t existingPath[kPathWidth]; wchar_t newPath[kPathWidth]; uint8_t padding[8]; };
struct SetTimesRequest { FILETIME creation; FILETIME lastAccess; FILETIME lastWrite; uint32_t fileId; };
struct RegistryActionRequest { wchar_t keyPath[kRegistryWidth]; wchar_t valueName[kRegistryWidth]; wchar_t action[kRegistryWidth]; };
struct QueryRegistryRequest { wchar_t valuePath[kRegistryWidth]; wchar_t type[kRegistryWidth]; };
struct QueryRegistryReply { wchar_t value[kRegistryWidth]; };
struct ZipRequest { wchar_t archivePath[kRegistryWidth]; wchar_t targetFolder[kRegistryWidth]; };
struct SetAttributesRequest { wchar_t path[kPathWidth]; uint32_t attributes; };
struct ByeRequest { char text[4]; };

static_assert(sizeof(Code) == 4, "codes are 32-bit");
static_assert(sizeof(HelloRequest) == 5, "greeting");
static_assert(sizeof(OpenRequest) == 532, "open");
static_assert(sizeof(FileIdRequest) == 4, "file id");
static_assert(sizeof(ReadRequest) == 8, "read");
static_assert(sizeof(PathRequest) == 520, "path");
static_assert(sizeof(TwoPathRequest) == 1048, "move and copy");
static_assert(sizeof(SetTimesRequest) == 28, "times");
static_assert(sizeof(RegistryActionRequest) == 1536, "registry action");
static_assert(sizeof(QueryRegistryRequest) == 1024, "registry query");
static_assert(sizeof(QueryRegistryReply) == 512, "registry value");
static_assert(sizeof(ZipRequest) == 1024, "zip");
static_assert(sizeof(SetAttributesRequest) == 524, "attributes");
static_assert(sizeof(ByeRequest) == 4, "bye");

// The fixed payload that follows a code (for a write: the file id, before the data); 0 for a
// code the protocol does not know.
inline std::size_t PayloadSize(uint32_t code)
{
    switch (code) {
    case Hello: return sizeof(HelloRequest);
    case OpenFile: return sizeof(OpenRequest);
    case WriteFile: case CloseFile: return sizeof(FileIdRequest);
    case ReadFile: return sizeof(ReadRequest);
    case MoveFile: case CopyFile: return sizeof(TwoPathRequest);
    case RemoveFile: case GetAttributes: case MakeDirectories: case RemoveTree: case RegisterComServer:
        return sizeof(PathRequest);
    case SetTimes: return sizeof(SetTimesRequest);
    case RegistryAction: return sizeof(RegistryActionRequest);
    case QueryRegistry: return sizeof(QueryRegistryRequest);
    case ExtractZip: return sizeof(ZipRequest);
    case SetAttributes: return sizeof(SetAttributesRequest);
    case Bye: return sizeof(ByeRequest);
    default: return 0;
    }
}

// The names one deployment's permission manager is reached by; the number keeps deployments
// on one machine apart.
std::wstring PipeName(int32_t deploymentNumber);
std::wstring StopEventName(int32_t deploymentNumber);

} // namespace Wire
} // namespace PermissionManager

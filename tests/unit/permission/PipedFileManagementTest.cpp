// The piped back end against a real pipe server in this process, and the server against clients
// that break the protocol. The server's caller check is switched off here (this program is not
// the client); the check itself is tested on its own below.
#include "files/PipeProtocol.h"
#include "files/ZipExtraction.h"
#include "files/PipedFileManagement.h"
#include "files/StandardFileManagement.h"
#include "permission/CallerCheck.h"
#include "permission/PipeServer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using PermissionManager::PipedFileManagement;
namespace Wire = PermissionManager::Wire;

namespace {

// Builds a name unique within the test run from the kind, this process's id and a counter that
// goes up on every call, e.g. kind "NorvaneTest" in process 1234 gives "NorvaneTest1234_1" on the
// first call and "NorvaneTest1234_2" on the next; other processes differ by their id.
std::wstring UniqueName(const wchar_t* kind)
{
    static int counter = 0;
    return std::wstring(kind) + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

// A pipe server on a thread of this process, stopped through its event when the test ends.
class LocalServer {
public:
    // The initialisers use pipeName_ and stopName_, so those fields must stay declared before
    // stop_ and server_. The event is manual-reset, starts unsignalled and is named, so the server
    // can reach it through stopName_. An empty CallerCheck allows no program (see
    // CallerCheckTest), so without the next line no client here would be served.
    LocalServer()
        : pipeName_(L"\\\\.\\pipe\\" + UniqueName(L"NorvaneTest")),
          stopName_(UniqueName(L"NorvaneTestStop")),
          stop_(::CreateEventW(nullptr, TRUE, FALSE, stopName_.c_str())),
          server_(pipeName_, stopName_, PermissionManager::CallerCheck({}))
    {
        server_.ServeAnyCallerForTests();
        // byes_ is atomic because the test polls Byes() while the server runs Run() on thread_.
        server_.SetByeAction([this] { byes_++; });
        server_.SetErrorReporter([this](const std::wstring& text) { errors_.push_back(text); });
    }
    // The event must be set before the join, or join would wait on a Run() that never ends;
    // joinable() covers a server whose Start() was never called.
    ~LocalServer()
    {
        ::SetEvent(stop_);
        if (thread_.joinable())
            thread_.join();
        ::CloseHandle(stop_);
    }
    // Recording is set up before the thread starts so the first request is already journalled.
    // WaitNamedPipeW fails at once while no pipe instance exists, so the loop returns only once
    // the server is listening and a client can connect.
    void Start(const std::wstring& journal = std::wstring())
    {
        if (!journal.empty())
            server_.RecordRequestsTo(journal);
        thread_ = std::thread([this] { server_.Run(); });
        while (!::WaitNamedPipeW(pipeName_.c_str(), 100))
            ::Sleep(10);
    }
    const std::wstring& PipeName() const { return pipeName_; }
    int Byes() const { return byes_; }
    const std::vector<std::wstring>& Errors() const { return errors_; }
    PermissionManager::PipeServer& Server() { return server_; }

private:
    std::wstring pipeName_;
    std::wstring stopName_;
    // Created before server_ is built, so the event exists under stopName_ when the server gets
    // that name.
    HANDLE stop_;
    PermissionManager::PipeServer server_;
    std::atomic<int> byes_{0};
    std::vector<std::wstring> errors_;
    std::thread thread_;
};

// A client of the tests' own that writes raw bytes.
class RawClient {
public:
    // Tries up to 300 times. error_ keeps the last failure code for the message printed when
    // Valid() is false, and pipe_ stays INVALID_HANDLE_VALUE if every attempt fails.
    explicit RawClient(const std::wstring& pipeName)
    {
        for (int i = 0; i < 300 && pipe_ == INVALID_HANDLE_VALUE; ++i) {
            pipe_ = ::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe_ == INVALID_HANDLE_VALUE) {
                error_ = ::GetLastError();
                // Between two instances the pipe may be missing for a moment.
                if (!::WaitNamedPipeW(pipeName.c_str(), 1000))
                    ::Sleep(10);
            }
        }
    }
    ~RawClient() { if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_); }
    // True only when the whole buffer went out in one write.
    bool Send(const void* data, DWORD size)
    {
        DWORD written = 0;
        return ::WriteFile(pipe_, data, size, &written, nullptr) && written == size;
    }
    // The code goes out as its four bytes in memory order, the form the server reads a request
    // code in.
    bool SendCode(uint32_t code) { return Send(&code, sizeof code); }
    // Whether the server ended the connection: a read then fails instead of waiting.
    bool Ended()
    {
        char byte = 0;
        DWORD got = 0;
        return !::ReadFile(pipe_, &byte, 1, &got, nullptr) || got == 0;
    }
    bool Valid() const { return pipe_ != INVALID_HANDLE_VALUE; }
    DWORD Error() const { return error_; }
    // A pipe read may return fewer bytes than asked, so it loops: e.g. 8196 bytes might come as
    // 4096 and 4100, moving `at` on and shrinking `size` each time. A failed or empty read gives
    // false.
    bool Receive(void* data, DWORD size)
    {
        BYTE* at = static_cast<BYTE*>(data);
        for (DWORD got = 0; size > 0; at += got, size -= got) {
            if (!::ReadFile(pipe_, at, size, &got, nullptr) || got == 0)
                return false;
        }
        return true;
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

// Copies the raw bytes, used to turn request words into the exact byte stream a client would
// write.
std::vector<BYTE> Filled(const void* payload, std::size_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(payload);
    return std::vector<BYTE>(bytes, bytes + size);
}

// A well-behaved client does a whole round of work.
void ExpectServed(const std::wstring& pipeName, const std::wstring& path)
{
    PipedFileManagement files(pipeName);
    ASSERT_TRUE(files.Connected());
    ASSERT_TRUE(files.Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(files.Write("served", 6));
    EXPECT_TRUE(files.Close());
}

// Reads through the standard back end, not the pipe, so it shows what really reached the disk. A
// file that cannot be opened gives the same empty string as an empty file.
std::string ReadAll(const std::wstring& path)
{
    PermissionManager::StandardFileManagement files;
    std::string bytes;
    if (!files.Open(path, GENERIC_READ, OPEN_EXISTING, 0))
        return bytes;
    char buffer[4096];
    for (DWORD got; (got = files.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

} // namespace

TEST(PipedFileManagementTest, EveryOperationIsServedThroughThePipe)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    // The journal records each request the server takes; the end of the test checks it.
    server.Start(folder / L"journal.txt");
    PipedFileManagement files(server.PipeName());
    ASSERT_TRUE(files.Connected());

    const std::wstring data = folder / L"sub\\data.bin";
    ASSERT_TRUE(files.Open(data, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    // With kMaxTransfer at 8192 (see the write sizes in the scripted test), this is 24593 bytes:
    // three full transfers plus 17.
    std::string big(3 * Wire::kMaxTransfer + 17, '\0');
    // Varying bytes (i * 7 cut to a char) make a dropped, repeated or swapped chunk show up in the
    // comparisons, which all-zero data would hide.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(files.Write(big.data(), static_cast<DWORD>(big.size()))) << "split into several requests";
    // The result of SetTimes is not checked; its request only has to show up in the journal.
    FILETIME time = {0x12345678, 0x01D00000};
    files.SetTimes(nullptr, nullptr, &time);
    EXPECT_TRUE(files.Close());
    EXPECT_EQ(big, ReadAll(data));

    // One Read call asks for all 24593 bytes and must return them all, so reads are split and
    // joined the same way writes are.
    ASSERT_TRUE(files.Open(data, GENERIC_READ, OPEN_EXISTING, 0));
    std::string back(big.size(), '\0');
    EXPECT_EQ(big.size(), files.Read(&back[0], static_cast<DWORD>(back.size())));
    EXPECT_EQ(big, back);
    EXPECT_EQ(0u, files.Read(&back[0], 10)) << "at the end";
    EXPECT_TRUE(files.Close());
    EXPECT_TRUE(files.Close()) << "no current file: nothing sent, success";

    // Neither "copy" nor "moved" exists beforehand, so success means the destination folders get
    // made along the way.
    EXPECT_TRUE(files.CopyTo(data, folder / L"copy\\data.bin"));
    EXPECT_TRUE(files.MoveTo(folder / L"copy\\data.bin", folder / L"moved\\data.bin"));
    EXPECT_EQ(big, ReadAll(folder / L"moved\\data.bin"));
    // Read-only is cleared again below so the removal is not up against a read-only file.
    EXPECT_TRUE(files.SetAttributes(folder / L"moved\\data.bin", FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(0u, files.GetAttributes(folder / L"moved\\data.bin") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(files.SetAttributes(folder / L"moved\\data.bin", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(files.RemoveFile(folder / L"moved\\data.bin"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, files.GetAttributes(folder / L"moved\\data.bin"));
    // Checked with the Win32 call directly, not through the pipe, so the folders really exist on
    // disk.
    EXPECT_TRUE(files.MakeDirectories(folder / L"a\\b\\c"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((folder / L"a\\b\\c").c_str()));
    EXPECT_TRUE(files.RemoveTree(folder / L"a"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((folder / L"a").c_str()));

    // A unique key per run under HKEY_CURRENT_USER keeps runs from seeing each other's values.
    const std::wstring key = L"HKEY_CURRENT_USER\\Software\\NorvaneTests\\" + UniqueName(L"Piped");
    EXPECT_TRUE(files.ApplyRegistryAction(key, L"Count", L"Add REG_DWORD 42"));
    // The queried path ends in the value name, so key + "\\Count" names the value Count.
    EXPECT_EQ(L"42", files.QueryRegistryValue(key + L"\\Count", L"REG_DWORD"));
    EXPECT_TRUE(files.ApplyRegistryAction(key, L"(Default)", L"Add REG_SZ hello"));
    // A trailing backslash, i.e. an empty value name, reads the value set as "(Default)".
    EXPECT_EQ(L"hello", files.QueryRegistryValue(key + L"\\", L"REG_SZ"));
    // Removing with an empty value name takes the whole key. The empty string that the query then
    // gives also stands for a value that is absent.
    EXPECT_TRUE(files.ApplyRegistryAction(key, L"", L"Remove"));
    EXPECT_EQ(L"", files.QueryRegistryValue(key + L"\\Count", L"REG_DWORD"));
    EXPECT_FALSE(files.RegisterComServer(folder / L"missing.dll"));
    EXPECT_EQ(PermissionManager::kZipCannotOpen, files.ExtractZip(folder / L"missing.zip", folder.Path()));

    // Each of the sixteen codes must open a journal line and be followed by a tab. Searching after
    // "\n" keeps a code from matching inside another field, so no request can be found on the
    // journal's very first line.
    const std::string journal = ReadAll(folder / L"journal.txt");
    for (const char* code : {"1001\t", "1002\t", "1003\t", "1004\t", "1005\t", "1006\t", "1007\t", "1008\t",
                             "1009\t", "1010\t", "1011\t", "1012\t", "1013\t", "1014\t", "1015\t", "1016\t"})
        EXPECT_NE(std::string::npos, journal.find(std::string("\n") + code)) << code;
}

TEST(PipedFileManagementTest, PathsLongerThanTheirFieldAreRefusedNotCut)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start(folder / L"journal.txt");
    PipedFileManagement files(server.PipeName());
    // Longer than the path field by the whole folder path, so no truncation could make it fit.
    const std::wstring longPath = folder.Path() + std::wstring(Wire::kPathWidth, L'x');
    EXPECT_FALSE(files.Open(longPath, GENERIC_WRITE, CREATE_ALWAYS, 0));
    EXPECT_FALSE(files.RemoveFile(longPath));
    EXPECT_FALSE(files.ApplyRegistryAction(L"HKEY_CURRENT_USER\\" + std::wstring(Wire::kRegistryWidth, L'k'), L"v",
                                           L"Create"));
    EXPECT_TRUE(files.Connected()) << "nothing was sent";
    // A truncated copy of the long path would leave a run of x's in the journal.
    EXPECT_EQ(std::string::npos, ReadAll(folder / L"journal.txt").find("xxxx"));
}

TEST(PipedFileManagementTest, RefusedOpenEndsTheConnectionAndLaterRequestsFail)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start();
    PipedFileManagement files(server.PipeName());
    // The folder "missing" does not exist, so the open is refused. Every later call must then fail
    // without being served.
    EXPECT_FALSE(files.Open(folder / L"missing\\none.txt", GENERIC_READ, OPEN_EXISTING, 0));
    EXPECT_FALSE(files.Write("x", 1));
    EXPECT_EQ(0u, files.Read(nullptr, 1));
    EXPECT_FALSE(files.MakeDirectories(folder / L"x"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, files.GetAttributes(folder.Path()));
    EXPECT_FALSE(files.Connected());
}

TEST(PipedFileManagementTest, TwoObjectsEachGetTheirOwnIdentifiersAndConnection)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start(folder / L"journal.txt");
    // Each object opens its own connection to the same server.
    PipedFileManagement first(server.PipeName());
    PipedFileManagement second(server.PipeName());
    ASSERT_TRUE(first.Open(folder / L"one.txt", GENERIC_WRITE, CREATE_ALWAYS, 0));
    ASSERT_TRUE(second.Open(folder / L"two.txt", GENERIC_WRITE, CREATE_ALWAYS, 0));
    EXPECT_TRUE(first.Write("1", 1));
    EXPECT_TRUE(second.Write("22", 2));
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(second.Close());
    EXPECT_EQ("1", ReadAll(folder / L"one.txt"));
    EXPECT_EQ("22", ReadAll(folder / L"two.txt"));
    const std::string journal = ReadAll(folder / L"journal.txt");
    // Both lines carry 1 right after the write code, so identifiers are counted per connection;
    // they differ only in their last field.
    EXPECT_NE(std::string::npos, journal.find("1002\t1\t1\r\n"));
    EXPECT_NE(std::string::npos, journal.find("1002\t1\t2\r\n")) << "each connection starts at identifier 1";
}

// A server of the tests' own that answers the protocol by the book (the data of a write is
// what one read of at most 8192 bytes gives) and fails one chosen write request.
class ScriptedServer {
public:
    // One instance with an 8192-byte inbound buffer. The pipe is created before the thread starts
    // because Serve() uses pipe_.
    explicit ScriptedServer(int failingWrite)
        : pipeName_(L"\\\\.\\pipe\\" + UniqueName(L"NorvaneScripted")), failingWrite_(failingWrite)
    {
        pipe_ = ::CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, 1024, 8192, 1000, nullptr);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        // A server still waiting for its client (the test ended early) is let go.
        HANDLE unblock = ::CreateFileW(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (unblock != INVALID_HANDLE_VALUE)
            ::CloseHandle(unblock);
        // Connecting above makes a waiting ConnectNamedPipe return; closing that handle then fails
        // the next read, so Serve() ends and the join returns.
        thread_.join();
        ::CloseHandle(pipe_);
    }
    const std::wstring& PipeName() const { return pipeName_; }
    // The data sizes of the write requests served, in order (valid once the client has gone).
    const std::vector<DWORD>& WriteSizes() const { return writeSizes_; }

private:
    bool ReadExact(void* data, DWORD size)
    {
        BYTE* at = static_cast<BYTE*>(data);
        for (DWORD got = 0; size > 0; at += got, size -= got) {
            if (!::ReadFile(pipe_, at, size, &got, nullptr) || got == 0)
                return false;
        }
        return true;
    }
    bool Reply(const void* data, DWORD size)
    {
        DWORD written = 0;
        return ::WriteFile(pipe_, data, size, &written, nullptr) && written == size;
    }
    // Wire::PayloadSize gives the fixed payload of each code. An empty size, as for an unknown
    // code, ends the connection.
    bool ServeOne(uint32_t code)
    {
        std::vector<BYTE> payload(Wire::PayloadSize(code));
        if (payload.empty() || !ReadExact(payload.data(), static_cast<DWORD>(payload.size())))
            return false;
        uint32_t answer = 1;
        if (code == Wire::Hello)
            return Reply("hello", 5);
        if (code == Wire::GetAttributes)
            answer = FILE_ATTRIBUTE_ARCHIVE;
        if (code == Wire::WriteFile) {
            std::vector<BYTE> data(Wire::kMaxTransfer);
            DWORD got = 0;
            // A single read takes the write's data, so the recorded size is exactly what the
            // client sent in that request.
            if (!::ReadFile(pipe_, data.data(), Wire::kMaxTransfer, &got, nullptr) || got == 0)
                return false;
            // The index is the count served so far, so failingWrite_ 0 fails the first write and
            // 11 the twelfth; -1 never matches.
            answer = static_cast<int>(writeSizes_.size()) == failingWrite_ ? 0 : 1;
            writeSizes_.push_back(got);
        }
        return Reply(&answer, sizeof answer);
    }
    void Serve()
    {
        // ERROR_PIPE_CONNECTED means the client connected before this call, which still counts as
        // connected.
        if (!::ConnectNamedPipe(pipe_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
            return;
        uint32_t code = 0;
        // Serves one connection only, request after request, until a read or reply fails. No
        // second client is ever taken.
        while (ReadExact(&code, sizeof code) && ServeOne(code)) {
        }
        ::DisconnectNamedPipe(pipe_);
    }

    std::wstring pipeName_;
    int failingWrite_;
    HANDLE pipe_;
    std::vector<DWORD> writeSizes_;
    std::thread thread_;
};

TEST(PipedFileManagementTest, AFailedRequestAnywhereInAPipelinedWriteFailsTheWriteAndKeepsTheConnectionInStep)
{
    const DWORD requests = 20;
    // 20 * 8192 - 100 = 163740 bytes: nineteen full transfers and a last one of 8092.
    const DWORD size = requests * Wire::kMaxTransfer - 100;
    const std::string data(size, 'w');
    struct Case { const char* name; int failingWrite; bool written; };
    const Case cases[] = {
        {"none fails", -1, true},
        {"the first fails", 0, false},
        {"one in the middle fails", 11, false},
        {"the last, short one fails", static_cast<int>(requests) - 1, false},
    };
    for (const Case& c : cases) {
        // A fresh server per case, since each serves a single connection.
        ScriptedServer server(c.failingWrite);
        {
            PipedFileManagement files(server.PipeName());
            ASSERT_TRUE(files.Connected()) << c.name;
            ASSERT_TRUE(files.Open(L"C:\\scripted.bin", GENERIC_WRITE, CREATE_ALWAYS, 0)) << c.name;
            EXPECT_EQ(c.written, files.Write(data.data(), size) != FALSE) << c.name;
            EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), files.GetAttributes(L"C:\\"))
                << c.name << ": every reply of the write was read, the next request gets its own";
        }
        const std::vector<DWORD>& sizes = server.WriteSizes();
        // At least failingWrite + 1 writes reached the server, so the failing one was served; for
        // -1, std::max makes this at least one.
        ASSERT_GT(sizes.size(), static_cast<std::size_t>(std::max(c.failingWrite, 0))) << c.name;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(i + 1 < requests ? Wire::kMaxTransfer : 8092u, sizes[i]) << c.name << ": request " << i;
        if (c.written) {
            EXPECT_EQ(requests, sizes.size());
        }
        // For a failure in the middle or at the end, no count is checked, since pipelined requests
        // may already have been sent before the failing reply was read.
        if (c.failingWrite == 0) {
            EXPECT_LT(sizes.size(), requests) << "no request is sent once a failure is known";
        }
    }
}

TEST(PipedFileManagementTest, NoServerMeansEveryOperationFails)
{
    // A unique name makes sure no pipe of that name exists.
    PipedFileManagement files(L"\\\\.\\pipe\\" + UniqueName(L"NobodyHere"));
    EXPECT_FALSE(files.Connected());
    EXPECT_FALSE(files.Open(L"C:\\x.txt", GENERIC_READ, OPEN_EXISTING, 0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, files.GetAttributes(L"C:\\"));
    EXPECT_EQ(L"", files.QueryRegistryValue(L"HKEY_CURRENT_USER\\x\\y", L"REG_SZ"));
    // No file is open, so Close has nothing to send and succeeds, as in the first test.
    EXPECT_TRUE(files.Close());
}

TEST(PipedFileManagementTest, ByeEndsAnActivatedServerOnlyWithTheExactText)
{
    LocalServer server;
    server.Start();
    // This client sends the Bye code with text other than the exact one, and it must not count.
    RawClient wrong(server.PipeName());
    ASSERT_TRUE(wrong.SendCode(Wire::Bye));
    ASSERT_TRUE(wrong.Send("bye!", 4));
    PipedFileManagement files(server.PipeName());
    ASSERT_TRUE(files.SendBye());
    // Waits up to 100 * 20 ms = 2 s for the server's thread to run the bye action.
    for (int i = 0; i < 100 && server.Byes() == 0; ++i)
        ::Sleep(20);
    EXPECT_EQ(1, server.Byes());
}

struct HostileCase {
    const char* name;
    std::vector<BYTE> bytes;
};

std::vector<HostileCase> HostileCases()
{
    std::vector<HostileCase> cases;
    // Each case is its words in memory order followed by raw tail bytes, sent as they stand with
    // no framing.
    auto add = [&cases](const char* name, std::vector<uint32_t> words, std::vector<BYTE> tail = {}) {
        std::vector<BYTE> bytes = Filled(words.data(), words.size() * 4);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        cases.push_back({name, bytes});
    };
    add("unknown code", {4242});
    add("code zero", {0});
    // Identifier 1 was never issued on that connection, and 8193 is one byte over the 8192 read
    // limit.
    add("read of 8193 bytes without a file", {Wire::ReadFile, 1, 8193});
    add("close of identifier 51", {Wire::CloseFile, 51});
    add("close of identifier 0", {Wire::CloseFile, 0});
    add("write to identifier 0", {Wire::WriteFile, 0}, {1, 2, 3});
    add("write to an identifier never issued", {Wire::WriteFile, 7}, {1, 2, 3});
    add("times of an identifier never issued", {Wire::SetTimes, 0, 0, 0, 0, 0, 0, 3});
    std::vector<BYTE> unterminated(sizeof(Wire::PathRequest), 'A');
    add("path without a zero", {Wire::RemoveFile}, unterminated);
    std::vector<BYTE> openUnterminated = Filled("\0\0\0\x80\x03\0\0\0\0\0\0\0", 12);
    // The rest of the open request, through its path, is filled with 'B', so the path has no zero.
    openUnterminated.resize(sizeof(Wire::OpenRequest), 'B');
    add("open of a path without a zero", {Wire::OpenFile}, openUnterminated);
    // The request starts all zero. Bytes from 2 * kRegistryWidth on, one field of kRegistryWidth
    // wide characters, become 'C', so that field holds no zero character.
    std::vector<BYTE> registry(sizeof(Wire::RegistryActionRequest), 0);
    for (std::size_t i = 0; i < Wire::kRegistryWidth * 2; ++i)
        registry[2 * Wire::kRegistryWidth + i] = 'C';
    add("registry value name without a zero", {Wire::RegistryAction}, registry);
    return cases;
}

TEST(PipeServerTest, MalformedRequestsEndOnlyTheirConnection)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start(folder / L"journal.txt");
    // This connection stays open through every hostile one and must keep being served.
    PipedFileManagement steady(server.PipeName());
    for (const HostileCase& hostile : HostileCases()) {
        RawClient client(server.PipeName());
        ASSERT_TRUE(client.Valid()) << hostile.name;
        // The result is ignored: the server may end the connection before all bytes are taken.
        client.Send(hostile.bytes.data(), static_cast<DWORD>(hostile.bytes.size()));
        EXPECT_TRUE(client.Ended()) << hostile.name;
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, steady.GetAttributes(folder.Path())) << "still served after " << hostile.name;
    }
    EXPECT_EQ(std::string::npos, ReadAll(folder / L"journal.txt").find("AAAA")) << "nothing of a cut path was done";
    // Malformed input ends its connection without being reported as a server error.
    EXPECT_TRUE(server.Errors().empty());
}

TEST(PipeServerTest, ReadsAboveTheLimitAndClosesBeyondFiftyEndTheConnectionOfAnOpenFile)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start();
    const std::wstring path = folder / L"data.bin";
    {
        const std::string bytes(20000, 'd');
        PermissionManager::StandardFileManagement file;
        ASSERT_TRUE(file.Open(path, GENERIC_WRITE, CREATE_ALWAYS, 0));
        ASSERT_TRUE(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
    }
    // replyBytes is the whole expected reply: for a read, a four-byte word followed by the data.
    struct Case { const char* name; std::vector<uint32_t> request; DWORD replyBytes; bool ends; };
    const Case cases[] = {
        {"read of 8192", {Wire::ReadFile, 1, 8192}, 4 + 8192, false},
        {"read of 8193", {Wire::ReadFile, 1, 8193}, 0, true},
        {"close of 1", {Wire::CloseFile, 1}, 4, false},
        {"close of 51", {Wire::CloseFile, 51}, 0, true},
        {"close of 2, never issued", {Wire::CloseFile, 2}, 0, true},
    };
    // A new connection per case, so the open below is always given identifier 1.
    for (const Case& c : cases) {
        RawClient client(server.PipeName());
        // The aggregate zeroes the path field, so the copied path, which carries no terminator of
        // its own, still ends in zero.
        Wire::OpenRequest open = {GENERIC_READ, OPEN_EXISTING, 0, {}};
        path.copy(open.path, path.size());
        const uint32_t code = Wire::OpenFile;
        ASSERT_TRUE(client.Send(&code, 4));
        ASSERT_TRUE(client.Send(&open, sizeof open));
        uint32_t fileId = 0;
        ASSERT_TRUE(client.Receive(&fileId, sizeof fileId)) << c.name;
        ASSERT_EQ(1u, fileId);
        ASSERT_TRUE(client.Send(c.request.data(), static_cast<DWORD>(c.request.size() * 4)));
        if (c.ends) {
            EXPECT_TRUE(client.Ended()) << c.name;
            continue;
        }
        std::vector<char> reply(c.replyBytes);
        EXPECT_TRUE(client.Receive(reply.data(), c.replyBytes)) << c.name;
        const uint32_t hello[2] = {Wire::Hello, 0};
        // Only the first word, the Hello code, is sent; its text follows separately.
        ASSERT_TRUE(client.Send(hello, 4));
        ASSERT_TRUE(client.Send("hello", 5));
        char answer[5] = {};
        EXPECT_TRUE(client.Receive(answer, 5)) << c.name << ": the connection goes on";
    }
}

TEST(PipeServerTest, StaysFlatAndServingUnderDroppedSlowAndManyConnections)
{
    TestSupport::ScratchFolder folder;
    LocalServer server;
    server.Start();
    // Serving one round before measuring keeps the costs of the first service out of the figures.
    ExpectServed(server.PipeName(), folder / L"warm.txt");

    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof before;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before);
    // Wine answers no handle count; the next free handle value shows leaked handles as well.
    HANDLE probeBefore = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::CloseHandle(probeBefore);

    // A client that never finishes its request holds only its own connection.
    RawClient slow(server.PipeName());
    const uint32_t code = Wire::OpenFile;
    ASSERT_TRUE(slow.Send(&code, 4));
    // Three bytes of the open payload and no more, so the server's connection for this client
    // waits for the rest.
    ASSERT_TRUE(slow.Send("\0\0\0", 3));

    // Rounds with i % 3 == 1 leave in the middle of a request; the rest connect and close at once.
    // The served rounds at i = 0, 500, 1000 and 1500 show the server still answers meanwhile.
    for (int i = 0; i < 2000; ++i) {
        RawClient dropped(server.PipeName());
        ASSERT_TRUE(dropped.Valid()) << i << " error " << dropped.Error() << " server: " << (server.Errors().empty() ? std::string() : std::string(server.Errors()[0].begin(), server.Errors()[0].end()));
        if (i % 3 == 1)
            dropped.SendCode(Wire::MakeDirectories); // then gone in the middle of the request
        if (i % 500 == 0)
            ExpectServed(server.PipeName(), folder / (L"during" + std::to_wstring(i) + L".txt"));
    }
    // The server takes connections in order: once this client is served, every dropped one has
    // been taken and no connection thread is still to come.
    ExpectServed(server.PipeName(), folder / L"after.txt");
    // Waits up to 500 * 20 ms = 10 s for the dropped connections to be wound up.
    for (int i = 0; i < 500 && server.Server().ActiveConnections() > 1; ++i)
        ::Sleep(20);
    EXPECT_EQ(1, server.Server().ActiveConnections()) << "only the slow client is still connected";

    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof after;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after);
    HANDLE probeAfter = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::CloseHandle(probeAfter);
    // A handle value at most slightly above the earlier one; a steady rise would mean handles are
    // leaked per connection.
    EXPECT_LE(reinterpret_cast<uintptr_t>(probeAfter), reinterpret_cast<uintptr_t>(probeBefore) + 64);
    // Pagefile usage may grow by less than 8 MiB over the 2000 connections.
    EXPECT_LT(after.PagefileUsage, before.PagefileUsage + 8 * 1024 * 1024);
    EXPECT_TRUE(server.Errors().empty());
}

TEST(CallerCheckTest, OnlyTheSameFileIsAllowedNotACopyOrANamesake)
{
    TestSupport::ScratchFolder folder;
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(::CopyFileW(self, (folder / L"copy.exe").c_str(), FALSE));
    // client.exe is listed but never created; the copy has the same bytes as this program but is
    // not listed.
    const PermissionManager::CallerCheck check({folder / L"client.exe", self});
    EXPECT_TRUE(check.AllowsProgram(self));
    EXPECT_FALSE(check.AllowsProgram(folder / L"copy.exe")) << "a copy is another file";
    EXPECT_FALSE(check.AllowsProgram(folder / L"client.exe")) << "absent";
    // An empty list allows no program, which is why LocalServer switches the check off.
    EXPECT_FALSE(PermissionManager::CallerCheck({}).AllowsProgram(self));
}

TEST(CallerCheckTest, AServerThatChecksRefusesAProgramThatIsNotTheClient)
{
    TestSupport::ScratchFolder folder;
    const std::wstring pipeName = L"\\\\.\\pipe\\" + UniqueName(L"NorvaneChecked");
    const std::wstring stopName = UniqueName(L"NorvaneCheckedStop");
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    // The only allowed program does not exist, so this test program is refused.
    PermissionManager::PipeServer server(pipeName, stopName, PermissionManager::CallerCheck({folder / L"client.exe"}));
    server.RecordRequestsTo(folder / L"journal.txt");
    std::thread running([&server] { server.Run(); });
    while (!::WaitNamedPipeW(pipeName.c_str(), 100))
        ::Sleep(10);
    {
        PipedFileManagement refused(pipeName);
        EXPECT_FALSE(refused.Connected()) << "not even the greeting is answered";
        EXPECT_FALSE(refused.MakeDirectories(folder / L"made"));
    }
    ::SetEvent(stop);
    running.join();
    ::CloseHandle(stop);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((folder / L"made").c_str()));
    // The journal must begin with a refusal line, so the refusal was the first thing recorded.
    EXPECT_EQ(0u, ReadAll(folder / L"journal.txt").find("refused\t")) << "the client-process query answered";
}

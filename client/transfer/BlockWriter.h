#pragma once
// Writes the blocks of a download to the local file, and folds them into the CRC, on a thread
// of its own: the next block is read from the server while the last one is written, so a
// transfer costs about as long as the longer of the two rather than their sum.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace PermissionManager { class IClientFileManager; }

class BlockWriter {
public:
    // `crc` is the uncomplemented CRC of what the file holds already.
    BlockWriter(PermissionManager::IClientFileManager& file, DWORD crc);
    // Waits for the block in hand: the file is the caller's again afterwards.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Hands over `count` bytes at `data`; they must stay untouched until Wait returns. Only one
    // block is in hand at a time: call Wait first.
    void Write(const unsigned char* data, DWORD count);
    // Waits until the block handed over is written; false once any write has failed (nothing
    // is written after a failed write).
    bool Wait();
    // The uncomplemented CRC of everything written; read it after Wait.
    DWORD Crc() const { return crc_; }

private:
    void Run();

    PermissionManager::IClientFileManager& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const unsigned char* data_ = nullptr;
    DWORD count_ = 0;
    bool pending_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    DWORD crc_;
    std::thread thread_; // last: it starts once everything it reads is set
};

/*
 * Passes one block at a time from the caller's thread to a worker thread that writes it and
 * updates the CRC. pending_, guarded by mutex_, marks the block in hand, and changed_ signals in
 * both directions.
 */
#include "BlockWriter.h"

#include "files/IClientFileManager.h"
#include "items/Crc32Static.h"

BlockWriter::BlockWriter(PermissionManager::IClientFileManager& file, DWORD crc)
    : file_(file), crc_(crc), thread_(&BlockWriter::Run, this)
{
}

BlockWriter::~BlockWriter()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The block in hand is finished before the thread is told to stop.
        changed_.wait(lock, [this] { return !pending_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BlockWriter::Write(const unsigned char* data, DWORD count)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data_ = data;
        count_ = count;
        pending_ = true;
    }
    changed_.notify_all();
}

bool BlockWriter::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    return !failed_;
}

void BlockWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_)
            return;
        const unsigned char* const data = data_;
        const DWORD count = count_;
        // After a failed write, later blocks are neither written nor folded into the CRC, but they
        // are still marked done, so Wait returns.
        const bool skip = failed_;
        lock.unlock();
        const bool written = skip || file_.Write(data, count);
        const DWORD crc = skip || !written ? crc_ : CCrc32Static::Update(crc_, data, count);
        lock.lock();
        failed_ = failed_ || !written;
        crc_ = crc;
        pending_ = false;
        changed_.notify_all();
    }
}

// The download's writer thread: blocks are written in order while the caller goes on reading,
// the CRC covers exactly what was written, and a failed write stops everything after it.
#include <gtest/gtest.h>

#include "files/StandardFileManagement.h"
#include "support/TestFiles.h"
#include "transfer/BlockWriter.h"

#include <string>
#include <zlib.h>

using TestSupport::ScratchFolder;

namespace {

// A local file whose writes can be held up or made to fail.
class ControlledFile : public PermissionManager::StandardFileManagement {
public:
    BOOL Write(const void* data, DWORD count) override
    {
        ::SetEvent(started_);
        ::WaitForSingleObject(released_, INFINITE);
        ++writes_;
        if (writes_ == failingWrite_)
            return FALSE;
        return StandardFileManagement::Write(data, count);
    }

    HANDLE started_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE released_ = ::CreateEventW(nullptr, TRUE, TRUE, nullptr); // open unless held
    int writes_ = 0;
    int failingWrite_ = 0;

    ~ControlledFile() override
    {
        ::CloseHandle(started_);
        ::CloseHandle(released_);
    }
};

DWORD ZlibCrc(const std::string& bytes)
{
    return static_cast<DWORD>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                    static_cast<uInt>(bytes.size())));
}

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(BlockWriter, WritesOnItsOwnThreadWhileTheCallerGoesOn)
{
    ScratchFolder folder;
    ControlledFile file;
    ASSERT_TRUE(file.Open(folder / L"out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0));
    ::ResetEvent(file.released_);
    const std::string first(70000, 'x');
    const std::string second = "second block";
    {
        BlockWriter writer(file, 0xFFFFFFFFU);
        writer.Write(Bytes(first), static_cast<DWORD>(first.size()));
        // The write is under way and held: the caller is free meanwhile.
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(file.started_, 10000));
        ::SetEvent(file.released_);
        ASSERT_TRUE(writer.Wait());
        writer.Write(Bytes(second), static_cast<DWORD>(second.size()));
        ASSERT_TRUE(writer.Wait());
        EXPECT_EQ(ZlibCrc(first + second), ~writer.Crc());
    }
    file.Close();
    EXPECT_EQ(first + second, TestSupport::ReadBytes(folder / L"out.bin"));
}

TEST(BlockWriter, FailedWriteIsReportedAndNothingIsWrittenAfterIt)
{
    ScratchFolder folder;
    ControlledFile file;
    file.failingWrite_ = 2;
    ASSERT_TRUE(file.Open(folder / L"out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0));
    const std::string blocks[] = {"one ", "two ", "three"};
    BlockWriter writer(file, 0xFFFFFFFFU);
    writer.Write(Bytes(blocks[0]), 4);
    EXPECT_TRUE(writer.Wait());
    writer.Write(Bytes(blocks[1]), 4);
    EXPECT_FALSE(writer.Wait());
    writer.Write(Bytes(blocks[2]), 5);
    EXPECT_FALSE(writer.Wait());
    EXPECT_EQ(2, file.writes_);
    EXPECT_EQ(ZlibCrc("one "), ~writer.Crc()) << "the CRC covers what was written";
}

TEST(BlockWriter, EndsWithABlockStillInHand)
{
    ScratchFolder folder;
    ControlledFile file;
    ASSERT_TRUE(file.Open(folder / L"out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0));
    const std::string block(100000, 'q');
    {
        BlockWriter writer(file, 0xFFFFFFFFU);
        writer.Write(Bytes(block), static_cast<DWORD>(block.size()));
    } // the destructor waits for it
    file.Close();
    EXPECT_EQ(block, TestSupport::ReadBytes(folder / L"out.bin"));
}

} // namespace

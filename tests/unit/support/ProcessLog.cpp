/*
 * Gives tests the process log as text. A global GoogleTest environment points g_log at a file in a
 * scratch folder for the whole run; LogMark records how many characters the log holds now, and
 * LogTextSince returns what was written after such a mark.
 */
#include "ProcessLog.h"

#include "base/Log.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProcessLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_.reset(new TestSupport::ScratchFolder);
        path() = *folder_ / L"TestProgram.log";
        // Set up once before any test, so every test writes to the same file.
        g_log.SetUp(path(), false);
    }

    void TearDown() override
    {
        // The log is closed before the folder is removed, so the removal can delete the file.
        g_log.Close();
        folder_.reset();
    }

    static std::wstring& path()
    {
        // Function-local static shared by the environment and LogText.
        static std::wstring logPath;
        return logPath;
    }

private:
    std::unique_ptr<TestSupport::ScratchFolder> folder_;
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ProcessLogEnvironment);

} // namespace

namespace TestSupport {

std::wstring LogText()
{
    const std::string bytes = TestSupport::ReadBytes(ProcessLogEnvironment::path());
    // Skips the first two bytes, then decodes little-endian 16-bit units; a 6-byte file yields two
    // characters, and an odd trailing byte is dropped by the division.
    const std::size_t skip = bytes.size() >= 2 ? 2 : bytes.size();
    std::wstring text((bytes.size() - skip) / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char low = static_cast<unsigned char>(bytes[skip + 2 * i]);
        const unsigned char high = static_cast<unsigned char>(bytes[skip + 2 * i + 1]);
        text[i] = static_cast<wchar_t>(low | (high << 8));
    }
    return text;
}

std::wstring LogTextSince(std::size_t offset)
{
    const std::wstring text = LogText();
    // A mark at or past the end gives an empty string.
    return offset < text.size() ? text.substr(offset) : std::wstring();
}

std::size_t LogMark()
{
    return LogText().size();
}

} // namespace TestSupport

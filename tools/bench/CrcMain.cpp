// crc_bench <file>
// Times CCrc32Static::FileCrc32 on <file> (through a file manager, as the client checks files)
// and zlib's crc32() over the same bytes already in memory; prints one line each:
// "<name> <crc in decimal> <seconds>". Exit code 0 when both could read the file.
#include "items/Crc32Static.h"

#include "common/UniqueHandle.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double Now()
{
    LARGE_INTEGER frequency = {}, counter = {};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool ReadWhole(const std::wstring& path, std::vector<unsigned char>& bytes)
{
    Common::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.Get(), &size))
        return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: crc_bench <file>\n");
        return 2;
    }
    const std::wstring path = argv[1];
    DWORD crc = 0;
    double start = Now();
    const DWORD error = CCrc32Static::FileCrc32(path, crc);
    std::printf("CCrc32Static %lu %.4f\n", static_cast<unsigned long>(crc), Now() - start);

    std::vector<unsigned char> bytes;
    if (!ReadWhole(path, bytes))
        return 1;
    start = Now();
    const uLong zlibCrc = ::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    std::printf("zlib %lu %.4f\n", static_cast<unsigned long>(zlibCrc), Now() - start);
    return error == 0 ? 0 : 1;
}

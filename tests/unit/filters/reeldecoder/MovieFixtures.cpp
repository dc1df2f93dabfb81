/*
 * Locates and loads the test fixtures. Path joins the folder named by NORVANE_MOVIE_FIXTURES with
 * a fixture name, and Read returns that file's raw bytes. References and HostileFiles are both
 * built on Read, so each sees a missing file as empty data.
 */
#include "MovieFixtures.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace MovieFixtures {

std::wstring Path(const std::string& name)
{
    wchar_t folder[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"NORVANE_MOVIE_FIXTURES", folder, MAX_PATH);
    // The narrow name is widened one byte per wide character, which works for the plain ASCII
    // fixture names used.
    return std::wstring(folder) + L"\\" + std::wstring(name.begin(), name.end());
}

std::string Read(const std::string& name)
{
    std::ifstream file(Path(name).c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

References::References(const std::string& name, size_t frameBytes)
    : bytes_(Read(name)), frameBytes_(frameBytes)
{
}

std::vector<std::pair<std::string, std::string>> HostileFiles()
{
    std::istringstream lines(Read("hostile.txt"));
    std::vector<std::pair<std::string, std::string>> files;
    std::string name, expectation;
    // Reads whitespace-separated name and expectation pairs; a trailing name without an
    // expectation fails the extraction and is dropped.
    while (lines >> name >> expectation)
        files.emplace_back(name, expectation);
    return files;
}

} // namespace MovieFixtures

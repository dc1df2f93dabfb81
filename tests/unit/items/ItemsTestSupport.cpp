/*
 * Helpers shared by the item tests: reading the process log and measuring what it gained, parsing
 * markup into MSXML documents that fail the test on error, escaping attribute text, building and
 * applying file times from DOS values, and finding fixture programs beside the test program.
 * LogWatch records the log's length when it is built, so it must be constructed before the step
 * whose log lines a test checks. ParseElement returns the document through its out parameter
 * because the node it returns needs that document kept alive.
 */
#include "ItemsTestSupport.h"

#include "common/UniqueHandle.h"
#include "common/Xml.h"
#include "base/Log.h"
#include "support/ProcessLog.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

namespace ItemsTest {

std::wstring LogText()
{
    return TestSupport::LogText();
}

LogWatch::LogWatch() : start_(LogText().size()) {}

std::wstring LogWatch::Added() const
{
    const std::wstring text = LogText();
    // If the log has become shorter than it was at construction, empty text is returned instead of
    // letting substr throw on a start past the end.
    return start_ < text.size() ? text.substr(start_) : std::wstring();
}

Common::ComPtr<IXMLDOMDocument> ParseDocument(const std::wstring& markup)
{
    Common::ComPtr<IXMLDOMDocument> document = Common::CreateXmlDocument(L"Microsoft.XMLDOM");
    EXPECT_TRUE(document) << "no XML document class";
    if (!document)
        return document;
    const bool loaded = Common::LoadXmlText(document.Get(), markup);
    EXPECT_TRUE(loaded) << "markup not well-formed";
    // A failed load resets the pointer, so callers see null just as when no document class exists.
    if (!loaded)
        document.Reset();
    return document;
}

Common::ComPtr<IXMLDOMNode> ParseElement(const std::wstring& markup, const std::wstring& path,
                                         Common::ComPtr<IXMLDOMDocument>& document)
{
    document = ParseDocument(markup);
    Common::ComPtr<IXMLDOMNode> element = Common::SelectNode(document.Get(), path);
    EXPECT_TRUE(element) << "no element at the path";
    return element;
}

std::wstring Escaped(const std::wstring& text)
{
    std::wstring result;
    for (wchar_t unit : text) {
        switch (unit) {
        case L'&': result += L"&amp;"; break;
        case L'<': result += L"&lt;"; break;
        case L'>': result += L"&gt;"; break;
        case L'"': result += L"&quot;"; break;
        default: result += unit; break;
        }
    }
    return result;
}

FILETIME DosFileTime(WORD date, WORD time)
{
    FILETIME result = {};
    EXPECT_TRUE(::DosDateTimeToFileTime(date, time, &result));
    return result;
}

bool SetLastWriteTime(const std::wstring& path, const FILETIME& time)
{
    Common::UniqueFile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ::SetFileTime(file.Get(), nullptr, nullptr, &time);
}

std::wstring ByDateText(WORD date, WORD time)
{
    wchar_t text[16];
    // Each WORD becomes four zero-padded upper-case hex digits: date 0x1234 and time 0x5 give
    // "12340005". The 16 units hold the eight digits and the terminator.
    std::swprintf(text, 16, L"%04X%04X", static_cast<unsigned>(date), static_cast<unsigned>(time));
    return text;
}

bool Logged(const std::wstring& log, const std::wstring& line)
{
    // The tab before and the line end after keep a short line from matching inside a longer entry.
    return log.find(L"\t" + line + L"\r\n") != std::wstring::npos;
}

std::wstring FixtureProgram(const std::wstring& name)
{
    return TestSupport::ProgramFolder() + name;
}

} // namespace ItemsTest

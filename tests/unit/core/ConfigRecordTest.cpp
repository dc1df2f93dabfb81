/*
 * Checks that DecodeBase64 skips whitespace and stray characters, stops at padding, decodes short
 * final groups partly and stops at the capacity. It also checks that EncodeRecordText writes
 * CRLF-separated lines that decode back into the record, are cut at the record size and put fields
 * at fixed offsets.
 */
#include "record/ConfigRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Decode(const std::string& text, std::size_t capacity = 64)
{
    // The 0xCC fill makes unwritten bytes stand out. The resize keeps only the count DecodeBase64
    // returns, so the comparison sees exactly the bytes it reports.
    std::vector<unsigned char> output(capacity, 0xCC);
    output.resize(DecodeBase64(text.c_str(), output.data(), capacity));
    return output;
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

struct DecodeCase {
    const char* text;
    const char* expected;
};

class DecodeBase64Cases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64Cases, DecodesToTheExpectedBytes)
{
    // Streaming the input text names the failing case.
    EXPECT_EQ(Bytes(GetParam().expected), Decode(GetParam().text)) << GetParam().text;
}

// Spaces, tabs, CRLF, '*' and control bytes are skipped, not decoded. "TWFuTW" has 6 characters: 4
// give "Man", and the last 2 give 12 bits, one whole byte "M". With "TWFuT", the lone 6 bits make
// no byte.
INSTANTIATE_TEST_SUITE_P(Texts, DecodeBase64Cases, ::testing::Values(
    DecodeCase{"TWFu", "Man"},
    DecodeCase{"TWE=", "Ma"},
    DecodeCase{"TQ==", "M"},
    DecodeCase{"TWFuTWFu", "ManMan"},
    DecodeCase{"TW\r\nFu", "Man"},
    DecodeCase{"T W F u", "Man"},
    DecodeCase{" TWFu\r\nTQ==\r\n", "ManM"},
    DecodeCase{"T*W\x01""F\tu", "Man"},
    DecodeCase{"", ""},
    DecodeCase{"\r\n  \r\n", ""},
    // A short final group is decoded as far as it goes and never read past.
    DecodeCase{"TWFuTW", "ManM"},
    DecodeCase{"TWFuT", "Man"}));

TEST(DecodeBase64, NeverWritesPastTheCapacity)
{
    std::vector<unsigned char> output(8, 0xCC);
    // 16 characters would decode to 12 bytes, but capacity 5 stops at "ManMa", and output[5] keeps
    // its 0xCC.
    const std::size_t written = DecodeBase64("TWFuTWFuTWFuTWFu", output.data(), 5);
    EXPECT_EQ(5u, written);
    EXPECT_EQ(Bytes("ManMa"), std::vector<unsigned char>(output.begin(), output.begin() + 5));
    EXPECT_EQ(0xCC, output[5]);
}

TEST(RecordText, HasTheStoredShapeAndDecodesBack)
{
    std::vector<unsigned char> record(kConfigRecordSize);
    // The pattern i*7+3, truncated to a byte, differs from byte to byte, so a shifted or dropped
    // byte changes the comparison.
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::string text = EncodeRecordText(record.data(), record.size());

    std::vector<std::string> lines;
    // Splitting on CRLF leaves the tail after the last separator as a line. A trailing CRLF would
    // add an empty 71st line and fail the count.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    // 69 lines of 76 characters plus 44 make 5288 characters, with no padding 3966 bytes, so the
    // record size must be a multiple of 3 for no '=' to appear.
    ASSERT_EQ(70u, lines.size());
    for (std::size_t i = 0; i < 69; ++i)
        EXPECT_EQ(76u, lines[i].size()) << "line " << i;
    EXPECT_EQ(44u, lines[69].size());
    EXPECT_EQ(std::string::npos, text.find('='));

    // The 16 spare bytes let the count check show that decoding stops at the record's end.
    std::vector<unsigned char> decoded(kConfigRecordSize + 16, 0);
    EXPECT_EQ(kConfigRecordSize, DecodeBase64(text.c_str(), decoded.data(), decoded.size()));
    decoded.resize(kConfigRecordSize);
    EXPECT_EQ(record, decoded);
}

TEST(RecordText, TextThatWouldOverrunTheRecordIsCutAtItsSize)
{
    std::vector<unsigned char> longer(kConfigRecordSize + 300, 0x5A);
    const std::string text = EncodeRecordText(longer.data(), longer.size());
    // The zeroed guard right after the record catches any byte written past the capacity, which is
    // the record's size.
    struct Guarded { ConfigRecord record; unsigned char guard[64]; } guarded;
    std::memset(&guarded, 0, sizeof guarded);
    EXPECT_EQ(kConfigRecordSize, DecodeBase64(text.c_str(), reinterpret_cast<unsigned char*>(&guarded.record),
                                              sizeof guarded.record));
    for (unsigned char byte : guarded.guard)
        ASSERT_EQ(0, byte);
    // Every byte is 0x5A, so a 32-bit field reads 0x5A5A5A5A in either byte order.
    EXPECT_EQ(0x5A5A5A5A, guarded.record.deploymentNumber);
}

TEST(RecordText, FieldsLandAtTheirOffsets)
{
    // The bytes are placed at raw offsets and read back through the struct's fields, so any change
    // to ConfigRecord's layout fails here. The sizeof copies include each string's terminator.
    std::vector<unsigned char> bytes(kConfigRecordSize, 0);
    const wchar_t name[] = L"App.exe";
    std::memcpy(&bytes[3036], name, sizeof name);
    bytes[3928] = 1;    // loggingEnabled
    bytes[3952] = 0x2A; // deploymentNumber
    const wchar_t backupHost[] = L"backup/u.xml";
    std::memcpy(&bytes[1516 + 32], backupHost, sizeof backupHost);
    const std::string text = EncodeRecordText(bytes.data(), bytes.size());

    ConfigRecord record;
    DecodeBase64(text.c_str(), reinterpret_cast<unsigned char*>(&record), sizeof record);
    EXPECT_STREQ(L"App.exe", record.mainApplication);
    EXPECT_EQ(1, record.loggingEnabled);
    // The single byte 0x2A at the field's start reads as 42 only with the low byte first.
    EXPECT_EQ(42, record.deploymentNumber);
    EXPECT_STREQ(L"backup/u.xml", record.backup.hostPath);
}

} // namespace

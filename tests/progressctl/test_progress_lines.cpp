// pipe's line reader in-process, its encoding decided as pipe decides it:
// each input of a table read whole, cut in two at every byte, and a byte
// at a time gives the same percentages, as a producer's writes and the
// pipe's reads may cut it anywhere.
#include "harness.h"
#include "progress_lines.h"

#include <string>
#include <vector>

namespace {

using Format = ProgressLineParser::Format;

// The stream as the session reads it: each piece narrowed, then parsed.
class Reader {
public:
    explicit Reader(Format format) : parser_(format) {}

    void feed(const std::string &piece)
    {
        size_t count;
        const char *text = narrower_.narrow(piece.data(), piece.size(), &count);
        parser_.feed(text, count, [&](int percent) { values_.push_back(percent); });
    }
    bool percentSoFar(int *percent) const { return parser_.percentSoFar(percent); }
    std::vector<int> finish()
    {
        parser_.finish([&](int percent) { values_.push_back(percent); });
        return values_;
    }

private:
    Utf16Narrower narrower_;
    ProgressLineParser parser_;
    std::vector<int> values_;
};

std::vector<int> readAll(Format format, const std::string &input, const std::vector<size_t> &cuts)
{
    Reader reader(format);
    size_t from = 0;
    for (size_t cut : cuts) {
        reader.feed(input.substr(from, cut - from));
        from = cut;
    }
    reader.feed(input.substr(from));
    return reader.finish();
}

// Text as a tool writes it in UTF-16: the mark FF FE, then each unit low
// byte first.
std::string utf16(const std::u16string &text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text)
        bytes += std::string(1, (char)(unit & 0xFF)) + (char)(unit >> 8);
    return bytes;
}

std::string shown(const std::vector<int> &values)
{
    std::string text;
    for (int value : values)
        text += (text.empty() ? "" : " ") + std::to_string(value);
    return "[" + text + "]";
}

std::string printable(const std::string &text)
{
    std::string out;
    for (unsigned char c : text)
        out += c == '\n'                ? "\\n"
             : c == '\r'                ? "\\r"
             : c == '\b'                ? "\\b"
             : c < 0x20 || c > 0x7E     ? "\\x" + std::to_string(c)
                                        : std::string(1, (char)c);
    return out;
}

struct LineCase {
    Format format;
    std::string input;
    std::vector<int> expected;
};

void checkCases(const char *what, const std::vector<LineCase> &cases)
{
    for (const LineCase &c : cases) {
        std::string name = printable(c.input);
        std::vector<int> whole = readAll(c.format, c.input, {});
        ok(whole == c.expected, "%s [%s] read whole: %s, not %s", what, name.c_str(), shown(c.expected).c_str(),
           shown(whole).c_str());
        // A long input is cut at every byte near its ends, where its parts are.
        size_t size = c.input.size();
        for (size_t cut = 1; cut < size; cut = cut == 300 && size > 600 ? size - 300 : cut + 1) {
            std::vector<int> cutValues = readAll(c.format, c.input, {cut});
            if (cutValues != c.expected) {
                ok(false, "%s [%s] cut at byte %u: %s, not %s", what, name.c_str(), (unsigned)cut,
                   shown(c.expected).c_str(), shown(cutValues).c_str());
                break;
            }
        }
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.input.size(); cut++)
            everyByte.push_back(cut);
        std::vector<int> bytewise = readAll(c.format, c.input, everyByte);
        ok(bytewise == c.expected, "%s [%s] a byte at a time: %s, not %s", what, name.c_str(),
           shown(c.expected).c_str(), shown(bytewise).c_str());
    }
}

// zenity's rule: a line whose first byte is a digit sets the percentage,
// its leading digits read, the fraction dropped, the value held to
// 0..100; any other line counts for nothing.
void test_leading_numbers()
{
    const Format f = Format::LeadingNumber;
    checkCases("leading number", {
        {f, "10\n20\n30\n", {10, 20, 30}},
        {f, "150\n100\n0\n", {100, 100, 0}},
        {f, "12.7\n12,7\n99.99\n5.\n", {12, 12, 99, 5}},
        {f, "50abc\n60 %\n", {50, 60}},
        {f, "# copying\nabc\n\n\n70\n", {70}},
        {f, "99999999999999999999\n", {100}},
        {f, "007\n", {7}},
        {f, "10\r20\b30", {10, 20, 30}},         // lines end at CR and backspace; the last needs no end
        {f, "10\r\n20\r\n", {10, 20}},           // CRLF is one line end, its empty line nothing
        {f, "\xEF\xBB\xBF" "40\n", {40}},        // a UTF-8 byte-order mark first
        {f, "\xEF\xBB" "x\n50\n", {50}},         // a mark's beginning that is none: text
        {f, "60\n\xEF\xBB\xBF" "70\n", {60}},    // a mark after the first line is text
        {f, std::string("8\0" "0\n90\n", 6), {8, 90}},
        {f, std::string(100000, 'x') + "\n33\n", {33}},
    });
}

// Lines that zenity ignores set nothing, so none of them closes the
// window under --auto-close either: a blank, a sign or a separator first.
void test_lines_zenity_ignores()
{
    const Format f = Format::LeadingNumber;
    checkCases("ignored as zenity ignores it", {
        {f, " 100\n+100\n-100\n.100\n,100\n\t100\n", {}},
        {f, "  42\n-5\n+5\n.5\n", {}},
        {f, "-\n+\n.\n,\n--5\n+-5\n", {}},
        {f, " 100\n40\n+100\n", {40}},
    });
}

// A line rewritten in place, with text after its number: each version
// ends at the CR or backspace that starts the next, and is read.
void test_rewritten_lines_with_text()
{
    const Format leading = Format::LeadingNumber;
    const Format find = Format::FindPercent;
    checkCases("rewritten in place", {
        {leading, "10 %\r20 %\r30 %\n", {10, 20, 30}},
        {leading, "10 files\r20 files\r30 files", {10, 20, 30}},
        {leading, "# copying a\r40\r# copying b\r50\n", {40, 50}},
        {leading, "10 %\b\b\b\b20 %\b\b\b\b30 %\n", {10, 20, 30}},
        {leading, "# a\b\b\b60 %\b\b\b\b# b\b\b\b70\n", {60, 70}},
        {find, "copying 10% 1MB/s\rcopying 20% 2MB/s\rcopying 30% 3MB/s\n", {10, 20, 30}},
        {find, "# 5 files\r10% done\r# 6 files\r20% done", {10, 20}},
        {find, "10% x\b\b\b\b\b20% x\b\b\b\b\b30% x", {10, 20, 30}},
    });
}

// UTF-16 after the mark FF FE, however the mark and the units are cut;
// anything else is read as bytes, an FF FE later on included.
void test_utf16_decided_from_the_first_two_bytes()
{
    const Format leading = Format::LeadingNumber;
    const Format find = Format::FindPercent;
    checkCases("UTF-16", {
        {leading, utf16(u"42\n"), {42}},
        {leading, utf16(u"40\r\n# copying\r\n70\r\n"), {40, 70}},
        {find, utf16(u"copying 45% 1.2MB/s\r\n"), {45}},
        {leading, "\xFF\xFE", {}},
        {leading, "\xFF", {}},
        // Bytes: the first two are no mark.
        {leading, "5\xFF\xFE\n33\n", {5, 33}},
        {leading, "5\n\xFF\xFE" "33\n44\n", {5, 44}},
        {leading, "\xFF" "5\n33\n", {33}},
        {leading, "\xFE\xFF" "5\n33\n", {33}},
        {leading, "\xFF\xFF\xFE\n33\n", {33}},
    });
}

// A character beyond ASCII is never read as its low byte: U+0E35's low
// byte is '5', U+2025's '%', U+250A's LF, U+0D0A's LF with a CR above it.
void test_utf16_beyond_ascii()
{
    const Format leading = Format::LeadingNumber;
    const Format find = Format::FindPercent;
    checkCases("UTF-16 beyond ASCII", {
        {leading, utf16(u"\u0E35\u0E35\n40\n"), {40}},
        {leading, utf16(u"4\u0E352\n"), {4}},
        {leading, utf16(u"30\u250A50\n"), {30}},
        {leading, utf16(u"30\u0D0A50\n"), {30}},
        {leading, utf16(u"\u00E9t\u00E9 20\n25 \u00E9t\u00E9\n"), {25}},
        {leading, utf16(u"\U0001C035\n60\n"), {60}},  // a surrogate pair, its low bytes '0' and '5'
        {find, utf16(u"40\u2025\n"), {}},
        {find, utf16(u"10% 40\u2025\n"), {10}},
        {find, utf16(u"\u0E35\u0E35%\n"), {}},
        {find, utf16(u"20%\u250A30%\n"), {30}},
    });
}

// --find-percent: a line's last number directly followed by '%', wherever
// it stands among sizes and rates.
void test_found_percentages()
{
    const Format f = Format::FindPercent;
    checkCases("--find-percent", {
        {f, "copying 45% 1.2MB/s\n", {45}},
        {f, "a 10% b 20%\n", {20}},
        {f, "      3,309,568  55%    2.93MB/s    0:00:00\n", {55}},
        {f, "12.5%\n12,5%\n", {12, 12}},
        {f, "file-3%\n -3%\n-3%\n", {3, 0, 0}},
        {f, "150%\n", {100}},
        {f, "50 %\n%\n5.%\nno number\n", {}},
        {f, "\r 10%\r 50%", {10, 50}},
        {f, " 39% + data\b\b\b\b\b\b\b\b\b\b\b 60% + data", {39, 60}},
        {f, "[==>   ] 34% ETA 0:00:01\n", {34}},
        {f, "\xEF\xBB\xBF" "7%\n", {7}},
        {f, std::string(100000, '9') + "%\n", {100}},
    });
}

// A line's percentage before its end is provisional: a later one in the
// line replaces it, and the line's end gives the final value, its last.
void test_a_line_in_pieces()
{
    const struct {
        Format format;
        std::string first, rest;
        bool provisional;  // a percentage known after the first piece
        int soFar;
        std::vector<int> final;
    } cases[] = {
        {Format::FindPercent, "file 1/3 100% ov", "erall 33%\n", true, 100, {33}},
        {Format::FindPercent, "file 1/3 100%", " overall 33%", true, 100, {33}},
        {Format::FindPercent, "\r 45%", "\r 50%", true, 45, {45, 50}},
        {Format::FindPercent, "10%\r 2", "0%\n", false, 0, {10, 20}},
        {Format::FindPercent, "100", "% done, 30%\n", false, 0, {30}},
        {Format::LeadingNumber, "100", " files\n", false, 0, {100}},
    };
    for (const auto &c : cases) {
        Reader reader(c.format);
        reader.feed(c.first);
        int soFar = -1;
        bool provisional = reader.percentSoFar(&soFar);
        reader.feed(c.rest);
        std::vector<int> final = reader.finish();
        std::string name = printable(c.first) + "|" + printable(c.rest);
        ok(provisional == c.provisional && (!provisional || soFar == c.soFar),
           "[%s]: after the first piece %s %d, not %s %d", name.c_str(), c.provisional ? "provisionally" : "nothing",
           c.soFar, provisional ? "provisionally" : "nothing", soFar);
        ok(final == c.final, "[%s]: the lines' final values %s, not %s", name.c_str(), shown(c.final).c_str(),
           shown(final).c_str());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"leading_numbers", test_leading_numbers},
        {"found_percentages", test_found_percentages},
        {"lines_zenity_ignores", test_lines_zenity_ignores},
        {"rewritten_lines_with_text", test_rewritten_lines_with_text},
        {"utf16_decided_from_the_first_two_bytes", test_utf16_decided_from_the_first_two_bytes},
        {"utf16_beyond_ascii", test_utf16_beyond_ascii},
        {"a_line_in_pieces", test_a_line_in_pieces},
    });
}

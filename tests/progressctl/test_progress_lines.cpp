// pipe's line reader in-process: each input of a table read whole, cut in
// two at every byte, and a byte at a time gives the same percentages, as
// a producer's writes and the pipe's reads may cut it anywhere.
#include "harness.h"
#include "progress_lines.h"

#include <string>
#include <vector>

namespace {

using Format = ProgressLineParser::Format;

std::vector<int> readAll(Format format, const std::string &input, const std::vector<size_t> &cuts)
{
    ProgressLineParser parser(format);
    std::vector<int> values;
    auto collect = [&](int percent) { values.push_back(percent); };
    size_t from = 0;
    for (size_t cut : cuts) {
        parser.feed(input.data() + from, cut - from, collect);
        from = cut;
    }
    parser.feed(input.data() + from, input.size() - from, collect);
    parser.finish(collect);
    return values;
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

// zenity's rule: a line that starts with a number sets the percentage,
// the fraction dropped, the value held to 0..100; any other line counts
// for nothing.
void test_leading_numbers()
{
    const Format f = Format::LeadingNumber;
    checkCases("leading number", {
        {f, "10\n20\n30\n", {10, 20, 30}},
        {f, "  42\n\t7\n", {42, 7}},
        {f, "+5\n-5\n150\n100\n0\n", {5, 0, 100, 100, 0}},
        {f, "12.7\n12,7\n99.99\n", {12, 12, 99}},
        {f, "50abc\n60 %\n", {50, 60}},
        {f, "# copying\nabc\n\n\n70\n", {70}},
        {f, "-\n+\n.\n,\n--5\n+-5\n", {}},
        {f, ".5\n", {0}},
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

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"leading_numbers", test_leading_numbers},
        {"found_percentages", test_found_percentages},
    });
}

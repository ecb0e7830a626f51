// pipe's line reader in-process, its encoding decided as pipe decides it:
// each input of a table read whole, cut in two at every byte, and a byte
// at a time gives the same percentages, as a producer's writes and the
// pipe's reads may cut it anywhere.
#include "harness.h"
#include "progress_count.h"
#include "progress_lines.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Format = ProgressLineParser::Format;

// The stream as the session reads it: each piece narrowed, then parsed.
class Reader {
public:
    explicit Reader(Format format) : narrower_(format != Format::LeadingNumber), parser_(format) {}

    void feed(const std::string &piece)
    {
        size_t count;
        const char *text = narrower_.narrow(piece.data(), piece.size(), &count);
        parser_.feed(text, count, [&](int percent) { values_.push_back(percent); });
    }
    bool percentSoFar(int *percent) const { return parser_.percentSoFar(percent); }
    std::vector<int> finish()
    {
        size_t count;
        const char *text = narrower_.finish(&count);
        parser_.feed(text, count, [&](int percent) { values_.push_back(percent); });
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

// The same without the mark, as a system checker writes it into a pipe.
std::string unmarkedUtf16(const std::u16string &text) { return utf16(text).substr(2); }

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
        {f, "%\n5.%\n5. %\n5  %\n5\t%\nno number\n", {}},
        {f, "\r 10%\r 50%", {10, 50}},
        {f, " 39% + data\b\b\b\b\b\b\b\b\b\b\b 60% + data", {39, 60}},
        {f, "[==>   ] 34% ETA 0:00:01\n", {34}},
        {f, "\xEF\xBB\xBF" "7%\n", {7}},
        {f, std::string(100000, '9') + "%\n", {100}},
    });
}

// A space between the number and its sign, as encoders, copiers and
// French or German text print it: ASCII, or a no-break space (U+00A0,
// U+202F) in UTF-8; a decimal comma read as a point, where only a number
// right before the sign counts.
void test_percentages_after_a_space()
{
    const Format f = Format::FindPercent;
    checkCases("a space before '%'", {
        {f, "Encoding: task 1 of 1, 61.37 % (31.2 fps, avg 30.9 fps, ETA 00h12m03s)\n", {61}},
        {f, "\xC3\x9C" "berpr\xC3\xBC" "fung 63 % abgeschlossen.\n", {63}},
        {f, "45\xC2\xA0%\n46\xE2\x80\xAF%\n", {45, 46}},
        {f, "45,5 %\n45,5\xC2\xA0%\n", {45, 45}},
        {f, "copied 1,234 files\n12,5 MB\n12,5 MB %\n", {}},
        {f, "10 20 %\n10 -5 %\n", {20, 0}},
        // A no-break space's bytes one by one, or another character's
        {f, "45\xC2%\n45\xA0%\n45\xE2\x80%\n45\xE2\x80\xA0%\n45\xC2\xA0\xC2\xA0%\n", {}},
    });
    const Format leading = Format::LeadingNumber;
    checkCases("UTF-16 with a no-break space", {
        {f, utf16(u"45\u00A0%\r\n46\u202F%\r\n47 %\r\n"), {45, 46, 47}},
        {f, utf16(u"45\u2000%\r\n"), {}},
        {leading, utf16(u"45\u00A0%\r\n"), {45}},
    });
}

// UTF-16 without its mark is known by its first two characters, ASCII
// each followed by a 0, however the reads cut them; with the default
// reading (zenity's) it stays bytes.
void test_utf16_without_a_mark()
{
    const Format find = Format::FindPercent;
    const Format progress = Format::FindProgress;
    const Format leading = Format::LeadingNumber;
    checkCases("UTF-16 without a mark", {
        {find, unmarkedUtf16(u"Verification 63% complete.\r\n"), {63}},
        {find, unmarkedUtf16(u"\u00DCberpr\u00FCfung 63\u00A0% abgeschlossen.\r\n"), {63}},
        {find, unmarkedUtf16(u"\u0E35\u0E35%\r\n"), {}},  // a first character beyond ASCII: bytes
        {find, unmarkedUtf16(u"7%"), {7}},
        {find, std::string("7%", 2), {7}},
        {find, std::string("7\0", 2), {}},
        {find, std::string("7\0%", 3), {}},
        {find, std::string("5%\0\0", 4), {5}},
        {progress, unmarkedUtf16(u"[3/4] Linking\r\n"), {75}},
        {leading, std::string("4\0" "2\0\n\0", 6), {4}},
    });
}

// --find-progress: a line's percent, as --find-percent reads it, and in a
// line without one its last fraction, size or count of a total, or a
// media converter's time of its duration; a line with none sets nothing.
// Lines from real tools' published output (their sources beside the
// fixtures), then the rules at their edges.
void test_found_progress()
{
    const Format f = Format::FindProgress;
    checkCases("--find-progress", {
        {f, "[12/345] Building CXX object src/x.cpp.o\n", {3}},
        {f, "    Building [=====>                 ] 123/456: crate-name\n", {26}},
        {f, "   \xE2\x94\x81\xE2\x94\x81 1.8/1.8 MB 5.2 MB/s eta 0:00:00\n", {100}},
        {f, "  \xE2\x96\x88\xE2\x96\x88   1024 KB / 10.9 MB\n  2.00 MB / 10.9 MB\n", {9, 18}},
        {f, "Saving 7.64 MB of 7.76 MB\n16131 of 28710\ntask 2 of 2\n", {98, 56, 100}},
        {f, "  \xE2\x96\x88\xE2\x96\x88   166 MB /  166 MB\n", {100}},
        // Units as printed: k or K, decimal points or commas, mixed sides
        {f, "75.6/75.6 kB\n45k/90k\n1,5/3,0 MB\n512 KiB / 1 MiB\n500 KB / 1 MB\n250 MB / 1 GB\n", {100, 50, 50, 50, 50, 25}},
        {f, "1 KiB / 1 KB\n1024 KB / 1.00 MB\n2 TiB / 4 TB\n", {100, 100, 54}},
        // A percent beats a fraction, wherever it stands; the last of each wins
        {f, "Receiving objects:  45% (123/456)\n(123/456) 45 %\n1/4 then 3/4\n", {45, 45, 75}},
        // Never progress
        {f, "12/19/2026\n2026/12/19\nsrc/2/x\nC:\\src\\1/2\n1.2/3.4\n1.2.3/4\nv1/2\n-1/2\n", {}},
        {f, "5/3\n3/0\n0/0\nabc12/34\n12/34abc\n12abc/34\n1 MB / 2\n12:30/14:00\n1/2/3\n", {}},
        {f, "5.2 MB/s\n745kB\nto 12 of\nof 12\n1 off 2\n1of2\nCompiling foo v0.1.0\n", {}},
        {f, std::string(20, '9') + "/" + std::string(20, '9') + "\n", {}},
        // A total that grows: each line's own fraction
        {f, "[1/2] a\n[2/2] b\n[2/3] c\n[3/3] d\n", {50, 100, 66, 100}},
        // A media converter: its length once, then how far it is
        {f, "  Duration: 00:00:24.00, start: 0.000000, bitrate: 194 kb/s\n"
            "frame=  144 fps= 41 q=26.0 size=     768kB time=00:00:06.03 bitrate=1042.2kbits/s speed=1.71x    \r"
            "frame=  298 fps= 42 q=33.0 size=    2304kB time=00:00:12.26 bitrate=1538.7kbits/s\r"
            "frame=  600 fps= 42 q=33.0 size=    4608kB time=00:00:24.50 bitrate=1538.7kbits/s\n", {25, 51, 100}},
        {f, "frame=  144 fps= 41 q=26.0 size=     768kB time=00:00:06.03 bitrate=1042.2kbits/s\n", {}},
        {f, "  Duration: N/A, start: 0.262000, bitrate: N/A\ntime=00:00:06.03\n", {}},
        {f, "  Duration: 01:00:00.00\ntime=N/A\ntime=00:30:00\nout_time=00:45:00.000000\n", {50, 75}},
        // A line's notations are read in its first 4096 bytes; its percent anywhere
        {f, "1/2 " + std::string(5000, 'x') + "\n" + std::string(5000, 'x') + " 1/2\n", {50}},
        {f, std::string(4093, ' ') + "1/23\n", {}},
        {f, std::string(100000, 'x') + " 3/4%\n", {4}},
    });
}

// What real tools printed (the fixtures; each NAME.source names where it
// was published): each value read, a repeat shown once, as NAME.expected
// lists them, however the reads cut the output.
void test_published_output()
{
    for (const char *tool : {"ninja", "cargo", "pip", "choco", "winget", "handbrake", "git", "dism", "azcopy",
                             "robocopy", "sevenzipsharp"}) {
        auto fixture = [&](const char *extension) {
            std::ifstream file(std::string(ZIVORIZ_FIXTURES) + "/" + tool + extension, std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            return bytes.str();
        };
        std::vector<int> expected;
        std::istringstream listed(fixture(".expected"));
        for (int percent; listed >> percent;)
            expected.push_back(percent);
        std::string output = fixture(".out");
        ok(!expected.empty() && !fixture(".source").empty(), "%s: a fixture with its values and its source", tool);
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < output.size(); cut++)
            everyByte.push_back(cut);
        for (const std::vector<size_t> &cuts : {std::vector<size_t>(), everyByte}) {
            std::vector<int> read = readAll(Format::FindProgress, output, cuts), shownOnce;
            for (int value : read)
                if (shownOnce.empty() || shownOnce.back() != value)
                    shownOnce.push_back(value);
            ok(shownOnce == expected, "%s%s: %s, not %s", tool, cuts.empty() ? "" : " a byte at a time",
               shown(expected).c_str(), shown(shownOnce).c_str());
        }
    }
}

// Counting: each line (LF ends it, a last one needs none) or byte of a
// total, as whole percents that only grow, however the reads cut them.
void test_counted_progress()
{
    const struct {
        const char *name;
        std::string input;
        bool byLines;
        unsigned long long total;
        std::vector<int> expected;
    } cases[] = {
        {"lines", "a\nb\r\nc", true, 3, {33, 66, 100}},
        {"more lines than the total", "a\nb\nc\nd\n", true, 2, {50, 100}},
        {"empty lines count", "\n\n\n\n", true, 4, {25, 50, 75, 100}},
        {"a CR alone ends no line", "10%\r20%\r30%\n", true, 2, {50}},
        {"bytes", "abcdefghij", false, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"bytes beyond the total", "abcdefghij", false, 4, {25, 50, 75, 100}},
        {"a total of 0 is done", "", false, 0, {100}},
        {"nothing read of a total", "", true, 5, {}},
    };
    for (const auto &c : cases) {
        for (size_t piece : {c.input.size() + 1, (size_t)1}) {
            LineCounter lines;
            CountedProgress counted(c.total);
            std::vector<int> values;
            int percent;
            for (size_t at = 0; at < c.input.size(); at += piece) {
                std::string read = c.input.substr(at, piece);
                if (counted.add(c.byLines ? lines.count(read.data(), read.size()) : read.size(), &percent))
                    values.push_back(percent);
            }
            if (counted.add(0, &percent))  // the input's end
                values.push_back(percent);
            // Read whole, it goes to its end at once.
            std::vector<int> expected = piece == 1 || c.expected.empty() ? c.expected : std::vector<int>{c.expected.back()};
            ok(values == expected, "%s, %s: %s, not %s", c.name, piece == 1 ? "a byte at a time" : "whole",
               shown(expected).c_str(), shown(values).c_str());
        }
    }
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
        // Two bytes tell bytes from UTF-16 without a mark: a short first
        // write is shown, not held for more.
        {Format::FindPercent, "9%", "\n", true, 9, {9}},
        {Format::FindPercent, "10%\r 2", "0%\n", false, 0, {10, 20}},
        {Format::FindPercent, "100", "% done, 30%\n", false, 0, {30}},
        {Format::LeadingNumber, "100", " files\n", false, 0, {100}},
        {Format::FindPercent, "61.37 ", "% (31.2 fps)\n", false, 0, {61}},
        {Format::FindProgress, "[12/345] Buil", "ding x\n", true, 3, {3}},
        {Format::FindProgress, "[12/34", "5] x\n", false, 0, {3}},
        {Format::FindProgress, "Saving 7.64 MB of 7.76 ", "MB\n", false, 0, {98}},
        {Format::FindProgress, " 45% (1/2", "00)\n", true, 45, {45}},
        {Format::FindProgress, "  Duration: 00:10:00.00, ", "start: 0\ntime=00:05:00.00 x\n", false, 0, {50}},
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
        {"percentages_after_a_space", test_percentages_after_a_space},
        {"utf16_without_a_mark", test_utf16_without_a_mark},
        {"found_progress", test_found_progress},
        {"published_output", test_published_output},
        {"counted_progress", test_counted_progress},
    });
}

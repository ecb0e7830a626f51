// Reads a progress producer's output. By default as zenity's progress
// dialog does: a line whose first byte is a digit sets the percentage
// (its leading digits), everything else is ignored. With FindPercent, a
// line's last number directly followed by '%' sets it, wherever it
// stands among sizes and rates, as real tools print it. Lines end at LF,
// CR and backspace, so a line that a tool rewrites in place yields each
// of its versions. A UTF-8 byte-order mark before the first line is
// skipped (editors on Windows write one). Fed in chunks of any size;
// keeps no line in memory, so lines of any length cost nothing.
#pragma once

#include <cstddef>
#include <string>

// Some Windows tools write UTF-16 when their output is redirected, with
// the mark FF FE first: such input is narrowed to a byte a character
// ('?' for all but ASCII, whatever its low byte), which is all a
// percentage needs. Any other input passes unchanged. The stream's first
// two bytes decide, once, however its reads cut them.
class Utf16Narrower {
public:
    // The bytes to read for progress, and their count. A lone FF that
    // ends the input is held back: it could carry no percentage.
    const char *narrow(const char *bytes, size_t count, size_t *narrowedCount);

private:
    enum class Mode { Undecided, Bytes, Utf16 };
    Mode mode_ = Mode::Undecided;
    bool haveMarkStart_ = false;  // the first byte was FF, the second not yet read
    bool haveLow_ = false;  // a code unit cut in two by a chunk's end
    char low_ = 0;
    std::string out_;
};

class ProgressLineParser {
public:
    enum class Format { LeadingNumber, FindPercent };

    explicit ProgressLineParser(Format format = Format::LeadingNumber) : format_(format) {}

    // Feeds bytes; calls onPercent(int) for each finished line that
    // carries a percentage, already held to 0..100: the line's final
    // value, the one that --auto-close and the rules above go by.
    template <class OnPercent>
    void feed(const char *bytes, size_t count, OnPercent onPercent)
    {
        const char *end = bytes + count;
        int percent;
        while (nextPercent(&bytes, end, &percent))
            onPercent(percent);
    }

    // With FindPercent, the percentage of the line still being read, once
    // a number followed by '%' stands in it: tools that write "\r 45%"
    // end that line only with their next update, seconds later. It is
    // provisional: it may be shown, but a later '%' in the same line
    // replaces it, and only the line's end makes it final.
    bool percentSoFar(int *percent) const
    {
        if (format_ != Format::FindPercent || !havePercent_)
            return false;
        *percent = percent_;
        return true;
    }

    // Ends the input: a last line without its line end still counts.
    template <class OnPercent>
    void finish(OnPercent onPercent)
    {
        int percent;
        if (endLine(&percent))
            onPercent(percent);
    }

private:
    enum class State { LineStart, Digits, Number, Ignored };
    enum class Found { Nothing, Digits, Separator, Fraction };

    // Reads on from *position; true at the end of a line that carries a
    // percentage, with *position just past it.
    bool nextPercent(const char **position, const char *end, int *percent);
    bool skipsMark(char c);
    void take(char c);
    void takeLeading(char c);
    bool scanLeading(const char **position, const char *end, int *percent);
    bool scanFinding(const char **position, const char *end, int *percent);
    bool endLine(int *percent);

    Format format_;
    bool markDone_ = false;
    int markMatched_ = 0;  // bytes of the byte-order mark seen so far

    // The number at the start of the line, or the one being found
    State state_ = State::LineStart;
    bool negative_ = false;
    int value_ = 0;  // the integer part, saturated above 100

    // The last number directly followed by '%'
    Found found_ = Found::Nothing;
    bool minusBefore_ = false;  // a '-' after a blank or at the line's start
    bool afterBlank_ = true;
    bool havePercent_ = false;
    int percent_ = 0;
};

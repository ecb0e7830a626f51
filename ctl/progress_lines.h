// Reads a progress producer's output. By default as zenity's progress
// dialog does: a line whose first byte is a digit sets the percentage
// (its leading digits), everything else is ignored. With FindPercent, a
// line's last number followed by '%', directly or after one space (a
// no-break one too), sets it, wherever it stands among sizes and rates,
// as real tools print it. FindProgress reads that percent, and where a
// line has none, the other notations of progress_notations.h. Lines end at LF,
// CR and backspace, so a line that a tool rewrites in place yields each
// of its versions. A UTF-8 byte-order mark before the first line is
// skipped (editors on Windows write one). Fed in chunks of any size;
// keeps no line in memory but FindProgress's first kLineKept bytes, so
// lines of any length cost nothing.
#pragma once

#include <cstddef>
#include <string>

// Some Windows tools write UTF-16 when their output is redirected, with
// the mark FF FE first, or (a system checker, anything under cmd /u)
// without it: such input is narrowed to a byte a character (a space for
// the no-break spaces U+00A0 and U+202F, '?' for all else beyond ASCII,
// whatever its low byte), which is all progress needs. Any other input
// passes unchanged. The stream's first bytes decide, once, however its
// reads cut them: FF FE, or, where unmarked UTF-16 is looked for, two
// characters each a byte followed by a 0 (ASCII, or Latin-1's letters as
// in "\u00DCberpr\u00FCfung").
class Utf16Narrower {
public:
    explicit Utf16Narrower(bool findsUnmarked = false) : findsUnmarked_(findsUnmarked) {}

    // The bytes to read for progress, and their count.
    const char *narrow(const char *bytes, size_t count, size_t *narrowedCount);
    // The input's end: the bytes held back while it was undecided.
    const char *finish(size_t *narrowedCount);

private:
    enum class Mode { Undecided, Bytes, Utf16 };
    void decide();
    void narrowUnits(const char *bytes, size_t count);

    bool findsUnmarked_;
    Mode mode_ = Mode::Undecided;
    std::string head_;  // the first bytes, while they decide
    bool haveLow_ = false;  // a code unit cut in two by a chunk's end
    char low_ = 0;
    std::string out_;
};

class ProgressLineParser {
public:
    enum class Format { LeadingNumber, FindPercent, FindProgress };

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
    // end that line only with their next update, seconds later. With
    // FindProgress, also what the line read up to its last blank shows.
    // It is provisional: it may be shown, but a later value in the same
    // line replaces it, and only the line's end makes it final.
    bool percentSoFar(int *percent) const;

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
    // Blank: a space after the number; the others, the bytes of a no-break
    // space so far in UTF-8 (C2 A0, E2 80 AF).
    enum class Found { Nothing, Digits, Separator, Fraction, Blank, BlankC2, BlankE2, BlankE280 };

    // FindProgress keeps this much of a line for its notations.
    static constexpr size_t kLineKept = 4096;

    // Reads on from *position; true at the end of a line that carries a
    // percentage, with *position just past it.
    bool nextPercent(const char **position, const char *end, int *percent);
    bool skipsMark(char c);
    void take(char c);
    void takeLeading(char c);
    bool scanLeading(const char **position, const char *end, int *percent);
    bool scanFinding(const char **position, const char *end, int *percent);
    static Found afterNumber(Found found, char c);
    bool scanProgress(const char **position, const char *end, int *percent);
    void keep(const char *begin, const char *end);
    bool notationIn(const char *begin, const char *end, int *percent) const;
    bool endLine(int *percent);
    bool endLineOf(const char *begin, const char *end, int *percent);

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

    // FindProgress: the line so far, unless it is read where it stands
    std::string line_;
    bool lineCut_ = false;  // longer than kLineKept
    double mediaSeconds_ = 0;  // a media converter's "Duration:"; 0: none yet
};

#include "progress_lines.h"

#include "progress_notations.h"

#include <algorithm>
#include <cmath>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char kByteOrderMark[] = "\xEF\xBB\xBF";

int heldToPercent(bool negative, int value) { return negative ? 0 : value > 100 ? 100 : value; }

bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\b'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The bytes that --find-progress's first look at a line stops at.
struct ByteSet {
    bool has[256] = {};
    constexpr ByteSet(const char *bytes)
    {
        for (; *bytes; bytes++)
            has[(unsigned char)*bytes] = true;
    }
    constexpr bool operator[](unsigned char c) const { return has[c]; }
};
constexpr ByteSet kLineEndOrPercent("\n\r\b%");

// None of four bytes is one of them: most bytes are passed four at a time,
// the four looked up without a branch between them.
bool fourPassed(const char *bytes)
{
    const unsigned char *b = (const unsigned char *)bytes;
    return !((int)kLineEndOrPercent[b[0]] | (int)kLineEndOrPercent[b[1]] | (int)kLineEndOrPercent[b[2]]
             | (int)kLineEndOrPercent[b[3]]);
}

// A media converter's label for its input's length, and for how far it is.
const char kMediaLength[] = "Duration: ";
const char kMediaDone[] = "time=";

}  // namespace

const char *Utf16Narrower::narrow(const char *bytes, size_t count, size_t *narrowedCount)
{
    out_.clear();
    if (mode_ == Mode::Undecided) {
        while (mode_ == Mode::Undecided && count) {
            head_ += *bytes++;
            count--;
            decide();
        }
        if (mode_ == Mode::Undecided) {
            *narrowedCount = 0;
            return out_.data();
        }
        std::string head;
        head.swap(head_);
        if (mode_ == Mode::Bytes) {  // the bytes that decided it, before the rest
            out_ = head;
            out_.append(bytes, count);
            *narrowedCount = out_.size();
            return out_.data();
        }
        narrowUnits(head.data(), head.size());
    }
    if (mode_ == Mode::Bytes) {
        *narrowedCount = count;
        return bytes;
    }
    narrowUnits(bytes, count);
    *narrowedCount = out_.size();
    return out_.data();
}

const char *Utf16Narrower::finish(size_t *narrowedCount)
{
    out_.clear();
    out_.swap(head_);
    *narrowedCount = out_.size();
    return out_.data();
}

// From the bytes in head_: UTF-16 after FF FE (which is dropped), or
// after two characters below U+0100 (a byte each, then a 0); bytes as
// soon as neither can be. Text in bytes has no 0 in it.
void Utf16Narrower::decide()
{
    const unsigned char *head = (const unsigned char *)head_.data();
    size_t size = head_.size();
    if (head[0] == 0xFF) {
        if (size == 2) {
            mode_ = head[1] == 0xFE ? Mode::Utf16 : Mode::Bytes;
            if (mode_ == Mode::Utf16)
                head_.clear();
        }
        return;
    }
    bool unitsSoFar = findsUnmarked_;
    for (size_t i = 0; i < size && unitsSoFar; i++)
        unitsSoFar = i % 2 ? head[i] == 0 : head[i] != 0;
    if (!unitsSoFar)
        mode_ = Mode::Bytes;
    else if (size == 4)
        mode_ = Mode::Utf16;
}

void Utf16Narrower::narrowUnits(const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (!haveLow_) {
            low_ = bytes[i];
            haveLow_ = true;
            continue;
        }
        unsigned char low = (unsigned char)low_, high = (unsigned char)bytes[i];
        bool noBreakSpace = (high == 0x00 && low == 0xA0) || (high == 0x20 && low == 0x2F);
        out_ += high == 0 && low < 0x80 ? low_ : noBreakSpace ? ' ' : '?';
        haveLow_ = false;
    }
}

// The inner loop of every pipe. The state lives in locals while a chunk
// is read, so that the compiler can keep it in registers.
bool ProgressLineParser::nextPercent(const char **position, const char *end, int *percent)
{
    const char *p = *position;
    while (p < end && !markDone_) {
        char c = *p++;
        if (skipsMark(c))
            continue;
        if (isLineEnd(c) && endLine(percent)) {
            *position = p;
            return true;
        }
        if (!isLineEnd(c))
            take(c);
    }
    bool found = format_ == Format::LeadingNumber ? scanLeading(&p, end, percent)
        : format_ == Format::FindPercent          ? scanFinding(&p, end, percent)
                                                  : scanProgress(&p, end, percent);
    *position = p;
    return found;
}

bool ProgressLineParser::scanLeading(const char **position, const char *end, int *percent)
{
    const char *p = *position;
    while (p < end) {
        char c = *p++;
        if (isLineEnd(c)) {
            if (endLine(percent)) {
                *position = p;
                return true;
            }
            continue;
        }
        takeLeading(c);
        if (state_ == State::Number || state_ == State::Ignored)
            while (p < end && !isLineEnd(*p))  // the rest of the line is not read
                p++;
    }
    *position = p;
    return false;
}

// Digits: an integer part. Separator: '.' or ',' after it. Fraction:
// digits after the separator. Blank: one space after Digits or Fraction,
// a no-break one in UTF-8 read through BlankC2 or BlankE2 and BlankE280.
// A '%' right after Digits, Fraction or Blank keeps the number; anything
// else drops it. A '-' counts as a sign only at the line's start or after
// a blank ("file-3%" is 3).
bool ProgressLineParser::scanFinding(const char **position, const char *end, int *percent)
{
    const char *p = *position;
    Found found = found_;
    int value = value_;
    bool negative = negative_, minusBefore = minusBefore_, afterBlank = afterBlank_;
    bool result = false;
    while (p < end) {
        char c = *p++;
        if (isDigit(c)) {
            if (found == Found::Digits) {
                if (value <= 100)
                    value = value * 10 + (c - '0');
            } else if (found == Found::Separator || found == Found::Fraction) {
                found = Found::Fraction;
            } else {
                found = Found::Digits;
                negative = minusBefore;
                value = c - '0';
            }
            minusBefore = afterBlank = false;
            continue;
        }
        if (c == '%' && (found == Found::Digits || found == Found::Fraction || found == Found::Blank)) {
            havePercent_ = true;
            percent_ = heldToPercent(negative, value);
        }
        found = found == Found::Nothing ? Found::Nothing : afterNumber(found, c);  // the most bytes: no call
        minusBefore = c == '-' && afterBlank;
        afterBlank = c == ' ' || c == '\t';
        if (isLineEnd(c)) {
            found_ = found;  // endLine starts the next line afresh
            if (endLine(percent)) {
                result = true;
                break;
            }
            found = found_;
            value = value_;
            negative = negative_;
            minusBefore = minusBefore_;
            afterBlank = afterBlank_;
        }
    }
    if (!result) {
        found_ = found;
        value_ = value;
        negative_ = negative;
        minusBefore_ = minusBefore;
        afterBlank_ = afterBlank;
    }
    *position = p;
    return result;
}

ProgressLineParser::Found ProgressLineParser::afterNumber(Found found, char c)
{
    bool afterDigits = found == Found::Digits || found == Found::Fraction;
    switch ((unsigned char)c) {
    case '.':
    case ',':
        return found == Found::Digits ? Found::Separator : Found::Nothing;
    case ' ':
        return afterDigits ? Found::Blank : Found::Nothing;
    case 0xC2:
    case 0xE2:
        return afterDigits ? (c == '\xC2' ? Found::BlankC2 : Found::BlankE2) : Found::Nothing;
    case 0xA0:
        return found == Found::BlankC2 ? Found::Blank : Found::Nothing;
    case 0x80:
        return found == Found::BlankE2 ? Found::BlankE280 : Found::Nothing;
    case 0xAF:
        return found == Found::BlankE280 ? Found::Blank : Found::Nothing;
    default:
        return Found::Nothing;
    }
}

// A line at a time: its percent found as FindPercent finds it, its other
// notations read once it ends, where it stands in the chunk when it is
// all there, else from what was kept of it.
bool ProgressLineParser::scanProgress(const char **position, const char *end, int *percent)
{
    const char *p = *position;
    int none;
    while (p < end) {
        // Only the bytes up to a line's last '%' can make its percent: the
        // percent scan reads those, and at a chunk's end what may come
        // before a '%' in the next one.
        const char *lineEnd = p, *unscanned = p;
        for (; lineEnd < end; lineEnd++) {
            while (end - lineEnd >= 4 && fourPassed(lineEnd))
                lineEnd += 4;
            if (lineEnd == end)
                break;
            if (!kLineEndOrPercent[(unsigned char)*lineEnd])
                continue;
            if (*lineEnd != '%')
                break;
            scanFinding(&unscanned, lineEnd + 1, &none);
        }
        if (lineEnd == end) {
            scanFinding(&unscanned, end, &none);
            keep(p, end);
            break;
        }
        bool wholeLine = line_.empty() && !lineCut_;
        bool found = wholeLine ? endLineOf(p, lineEnd, percent) : (keep(p, lineEnd), endLine(percent));
        p = lineEnd + 1;
        if (found) {
            *position = p;
            return true;
        }
    }
    *position = end;
    return false;
}

void ProgressLineParser::keep(const char *begin, const char *end)
{
    size_t room = kLineKept - line_.size();
    if ((size_t)(end - begin) > room) {
        end = begin + room;
        lineCut_ = true;
    }
    line_.append(begin, end);
}

// The notations of a line but its percent; a length of media is kept for
// the lines after it.
bool ProgressLineParser::notationIn(const char *begin, const char *end, int *percent) const
{
    double seconds;
    if (mediaSeconds_ > 0 && clockAfter(begin, end, kMediaDone, &seconds)) {
        double share = seconds >= mediaSeconds_ ? 1 : seconds / mediaSeconds_;
        *percent = (int)std::floor(share * 100);
        return true;
    }
    return lastFractionIn(begin, end, percent);
}

bool ProgressLineParser::percentSoFar(int *percent) const
{
    if (format_ == Format::LeadingNumber)
        return false;
    if (havePercent_) {
        *percent = percent_;
        return true;
    }
    if (format_ != Format::FindProgress)
        return false;
    // The last word may be cut: "12/3" of "12/345".
    size_t readWhole = line_.find_last_of(" \t");
    return readWhole != std::string::npos && notationIn(line_.data(), line_.data() + readWhole, percent);
}

// True while c belongs to a byte-order mark at the start of the input.
// Bytes that looked like its beginning but were not are read as text.
bool ProgressLineParser::skipsMark(char c)
{
    if (c == kByteOrderMark[markMatched_]) {
        markDone_ = ++markMatched_ == 3;
        return true;
    }
    markDone_ = true;
    for (int i = 0; i < markMatched_; i++)
        take(kByteOrderMark[i]);
    return false;
}

// One byte that is not a line end.
void ProgressLineParser::take(char c)
{
    const char *byte = &c;
    int none;
    if (format_ == Format::LeadingNumber) {
        takeLeading(c);
        return;
    }
    scanFinding(&byte, byte + 1, &none);
    if (format_ == Format::FindProgress)
        keep(&c, &c + 1);
}

// LineStart: nothing read yet; only a digit there starts a number, as
// zenity reads a line. Digits: the integer part. Number: a number was
// read; the rest is ignored.
void ProgressLineParser::takeLeading(char c)
{
    switch (state_) {
    case State::LineStart:
        if (isDigit(c)) {
            value_ = c - '0';
            state_ = State::Digits;
        } else {
            state_ = State::Ignored;
        }
        return;
    case State::Digits:
        if (isDigit(c)) {
            if (value_ <= 100)
                value_ = value_ * 10 + (c - '0');
        } else {
            state_ = State::Number;
        }
        return;
    case State::Number:
    case State::Ignored:
        return;
    }
}

bool ProgressLineParser::endLine(int *percent)
{
    return endLineOf(line_.data(), line_.data() + line_.size(), percent);
}

// The line's end: its value, if it has one; then the next line starts
// afresh. With FindProgress the line is [begin, end).
bool ProgressLineParser::endLineOf(const char *begin, const char *end, int *percent)
{
    bool isNumber;
    if (format_ == Format::LeadingNumber) {
        isNumber = state_ == State::Digits || state_ == State::Number;
        if (isNumber)
            *percent = std::min(value_, 100);
    } else {
        isNumber = havePercent_;
        *percent = percent_;
    }
    if (format_ == Format::FindProgress && !isNumber) {
        if (lineCut_ || (size_t)(end - begin) > kLineKept) {  // read as much as is kept, its last word perhaps cut
            end = begin + std::min((size_t)(end - begin), kLineKept);
            while (end > begin && !isBlank(end[-1]))
                end--;
        }
        double seconds;
        if (clockAfter(begin, end, kMediaLength, &seconds))
            mediaSeconds_ = seconds;
        else
            isNumber = notationIn(begin, end, percent);
    }
    state_ = State::LineStart;
    negative_ = false;
    value_ = 0;
    found_ = Found::Nothing;
    minusBefore_ = false;
    afterBlank_ = true;
    havePercent_ = false;
    line_.clear();
    lineCut_ = false;
    return isNumber;
}

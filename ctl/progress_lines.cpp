#include "progress_lines.h"

#include <algorithm>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDecimalSeparator(char c) { return c == '.' || c == ','; }

const char kByteOrderMark[] = "\xEF\xBB\xBF";

int heldToPercent(bool negative, int value) { return negative ? 0 : value > 100 ? 100 : value; }

bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\b'; }

}  // namespace

const char *Utf16Narrower::narrow(const char *bytes, size_t count, size_t *narrowedCount)
{
    out_.clear();
    while (mode_ == Mode::Undecided && count) {
        bool markByte = (unsigned char)*bytes == (haveMarkStart_ ? 0xFE : 0xFF);
        if (markByte) {
            bytes++;
            count--;
            if (haveMarkStart_)
                mode_ = Mode::Utf16;
            haveMarkStart_ = true;
            continue;
        }
        mode_ = Mode::Bytes;
        if (haveMarkStart_) {  // an FF that began no mark is text, before the rest
            out_ = "\xFF";
            out_.append(bytes, count);
            *narrowedCount = out_.size();
            return out_.data();
        }
    }
    if (mode_ != Mode::Utf16) {
        *narrowedCount = count;
        return bytes;
    }
    for (size_t i = 0; i < count; i++) {
        if (!haveLow_) {
            low_ = bytes[i];
            haveLow_ = true;
            continue;
        }
        out_ += bytes[i] == 0 && (unsigned char)low_ < 0x80 ? low_ : '?';
        haveLow_ = false;
    }
    *narrowedCount = out_.size();
    return out_.data();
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
    bool found = format_ == Format::LeadingNumber ? scanLeading(&p, end, percent) : scanFinding(&p, end, percent);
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
// digits after the separator. A '%' right after Digits or Fraction keeps
// the number; anything else drops it. A '-' counts as a sign only at the
// line's start or after a blank ("file-3%" is 3).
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
            if (found == Found::Nothing) {
                found = Found::Digits;
                negative = minusBefore;
                value = c - '0';
            } else if (found == Found::Digits) {
                if (value <= 100)
                    value = value * 10 + (c - '0');
            } else if (found == Found::Separator) {
                found = Found::Fraction;
            }
            minusBefore = afterBlank = false;
            continue;
        }
        if (c == '%' && (found == Found::Digits || found == Found::Fraction)) {
            havePercent_ = true;
            percent_ = heldToPercent(negative, value);
        }
        found = isDecimalSeparator(c) && found == Found::Digits ? Found::Separator : Found::Nothing;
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
    if (format_ == Format::LeadingNumber)
        takeLeading(c);
    else
        scanFinding(&byte, byte + 1, &none);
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
    bool isNumber;
    if (format_ == Format::LeadingNumber) {
        isNumber = state_ == State::Digits || state_ == State::Number;
        if (isNumber)
            *percent = std::min(value_, 100);
    } else {
        isNumber = havePercent_;
        *percent = percent_;
    }
    state_ = State::LineStart;
    negative_ = false;
    value_ = 0;
    found_ = Found::Nothing;
    minusBefore_ = false;
    afterBlank_ = true;
    havePercent_ = false;
    return isNumber;
}

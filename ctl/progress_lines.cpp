#include "progress_lines.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDecimalSeparator(char c) { return c == '.' || c == ','; }

const char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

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

// LineStart: blanks before the number. Sign: after + or -. Digits: the
// integer part. Fraction: a separator seen with no digit before it, so
// a digit must follow. Number: a number was read; the rest is ignored.
void ProgressLineParser::take(char c)
{
    switch (state_) {
    case State::LineStart:
        if (c == ' ' || c == '\t')
            return;
        if (c == '+' || c == '-') {
            negative_ = c == '-';
            state_ = State::Sign;
            return;
        }
        [[fallthrough]];
    case State::Sign:
        if (isDigit(c)) {
            value_ = c - '0';
            state_ = State::Digits;
        } else {
            state_ = isDecimalSeparator(c) ? State::Fraction : State::Ignored;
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
    case State::Fraction:
        state_ = isDigit(c) ? State::Number : State::Ignored;
        return;
    case State::Number:
    case State::Ignored:
        return;
    }
}

bool ProgressLineParser::endLine(int *percent)
{
    bool isNumber = state_ == State::Digits || state_ == State::Number;
    if (isNumber)
        *percent = negative_ ? 0 : value_ > 100 ? 100 : value_;
    state_ = State::LineStart;
    negative_ = false;
    value_ = 0;
    return isNumber;
}

#include "progress_lines.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDecimalSeparator(char c) { return c == '.' || c == ','; }

const char kByteOrderMark[] = "\xEF\xBB\xBF";

int heldToPercent(bool negative, int value) { return negative ? 0 : value > 100 ? 100 : value; }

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

void ProgressLineParser::take(char c)
{
    if (format_ == Format::LeadingNumber)
        takeLeading(c);
    else
        takeFinding(c);
}

// LineStart: blanks before the number. Sign: after + or -. Digits: the
// integer part. Fraction: a separator seen with no digit before it, so
// a digit must follow. Number: a number was read; the rest is ignored.
void ProgressLineParser::takeLeading(char c)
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

// Digits: an integer part. Separator: '.' or ',' after it. Fraction:
// digits after the separator. A '%' right after Digits or Fraction keeps
// the number; anything else drops it.
void ProgressLineParser::takeFinding(char c)
{
    bool minus = minusBefore_;
    minusBefore_ = c == '-' && afterBlank_;
    afterBlank_ = c == ' ' || c == '\t';
    if (isDigit(c)) {
        if (found_ == Found::Nothing) {
            found_ = Found::Digits;
            negative_ = minus;
            value_ = c - '0';
        } else if (found_ == Found::Digits) {
            if (value_ <= 100)
                value_ = value_ * 10 + (c - '0');
        } else if (found_ == Found::Separator) {
            found_ = Found::Fraction;
        }
    } else if (c == '%' && (found_ == Found::Digits || found_ == Found::Fraction)) {
        havePercent_ = true;
        percent_ = heldToPercent(negative_, value_);
        found_ = Found::Nothing;
    } else if (isDecimalSeparator(c) && found_ == Found::Digits) {
        found_ = Found::Separator;
    } else {
        found_ = Found::Nothing;
    }
}

bool ProgressLineParser::endLine(int *percent)
{
    bool isNumber;
    if (format_ == Format::LeadingNumber) {
        isNumber = state_ == State::Digits || state_ == State::Number;
        if (isNumber)
            *percent = heldToPercent(negative_, value_);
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

// Reads a progress producer's output the way zenity's progress dialog
// does: a line that starts with a number sets the percentage, everything
// else is ignored. A UTF-8 byte-order mark before the first line is
// skipped (editors on Windows write one). Fed in chunks of any size;
// keeps no line in memory, so lines of any length cost nothing.
#pragma once

#include <cstddef>

class ProgressLineParser {
public:
    // Feeds bytes; calls onPercent(int) for each finished line that
    // carries a percentage, already held to 0..100.
    template <class OnPercent>
    void feed(const char *bytes, size_t count, OnPercent onPercent)
    {
        for (size_t i = 0; i < count; i++) {
            if (!markDone_ && skipsMark(bytes[i]))
                continue;
            if (bytes[i] == '\n') {
                int percent;
                if (endLine(&percent))
                    onPercent(percent);
            } else {
                take(bytes[i]);
            }
        }
    }

    // Ends the input: a last line without its newline still counts.
    template <class OnPercent>
    void finish(OnPercent onPercent)
    {
        int percent;
        if (endLine(&percent))
            onPercent(percent);
    }

private:
    enum class State { LineStart, Sign, Digits, Fraction, Number, Ignored };

    bool skipsMark(char c);
    void take(char c);
    bool endLine(int *percent);

    bool markDone_ = false;
    int markMatched_ = 0;  // bytes of the byte-order mark seen so far

    State state_ = State::LineStart;
    bool negative_ = false;
    int value_ = 0;  // the integer part, saturated above 100
};

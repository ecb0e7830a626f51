// Reads a progress producer's output the way zenity's progress dialog
// does: a line that starts with a number sets the percentage, everything
// else is ignored. Fed in chunks of any size; keeps no line in memory,
// so lines of any length cost nothing.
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

    void take(char c);
    bool endLine(int *percent);

    State state_ = State::LineStart;
    bool negative_ = false;
    int value_ = 0;  // the integer part, saturated above 100
};

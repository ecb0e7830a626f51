// Progress made from counts, for tools that print no figure: the lines
// read of --lines N, the bytes read of --bytes SIZE (or --size-of FILE).
#pragma once

#include <cstddef>

// The lines in a stream's text, each ended by LF (CR LF too): a line
// counts from its first byte, so a last one without its end counts too.
class LineCounter {
public:
    unsigned long long count(const char *text, size_t size);

private:
    bool atLineStart_ = true;
};

// Whole percents of a total, each once it is reached: none goes down and
// none repeats. A total of 0 (an empty file's size) is done at once.
class CountedProgress {
public:
    explicit CountedProgress(unsigned long long total = 0) : total_(total) {}

    // Adds to the count: true with the percent when it has grown.
    bool add(unsigned long long count, int *percent);

private:
    unsigned long long total_;
    unsigned long long done_ = 0;
    int shown_ = 0;
};

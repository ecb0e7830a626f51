#include "progress_count.h"

#include <cstring>

unsigned long long LineCounter::count(const char *text, size_t size)
{
    unsigned long long lines = 0;
    const char *end = text + size;
    for (const char *p = text; p < end;) {
        if (atLineStart_) {
            lines++;
            atLineStart_ = false;
        }
        const char *lineEnd = (const char *)memchr(p, '\n', end - p);
        if (!lineEnd)
            break;
        atLineStart_ = true;
        p = lineEnd + 1;
    }
    return lines;
}

bool CountedProgress::add(unsigned long long count, int *percent)
{
    done_ += count;
    int reached = done_ >= total_ ? 100 : (int)((long double)done_ * 100 / total_);
    if (reached <= shown_)
        return false;
    shown_ = reached;
    *percent = reached;
    return true;
}

// A long phase of a tool or test says what it is doing as it goes, on
// standard error so that the figures on standard output stay clean: a
// line when it starts, at most every few seconds how far it has come
// ("cycles 2,000 / 10,000 (20%), 98 s"), and at its end how long it took.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

class PhaseProgress {
public:
    // total 0: a phase of unknown length, which reports its time only.
    PhaseProgress(const std::string &name, long total) : name_(name), total_(total), start_(GetTickCount())
    {
        std::fprintf(stderr, "%s: started%s\n", name_.c_str(), total_ ? (", " + grouped(total_) + " to go").c_str() : "");
        last_ = start_;
    }
    ~PhaseProgress()
    {
        std::fprintf(stderr, "%s: done in %.1f s\n", name_.c_str(), (GetTickCount() - start_) / 1000.0);
    }
    PhaseProgress(const PhaseProgress &) = delete;
    PhaseProgress &operator=(const PhaseProgress &) = delete;

    // Called as often as is handy; prints only every few seconds.
    void at(long done)
    {
        DWORD now = GetTickCount();
        if (now - last_ < kEveryMs)
            return;
        last_ = now;
        unsigned long seconds = (now - start_) / 1000;
        if (total_)
            std::fprintf(stderr, "%s %s / %s (%ld%%), %lu s\n", name_.c_str(), grouped(done).c_str(), grouped(total_).c_str(),
                         (long)(done * 100LL / total_), seconds);
        else
            std::fprintf(stderr, "%s: %lu s\n", name_.c_str(), seconds);
    }

private:
    static const DWORD kEveryMs = 3000;

    static std::string grouped(long value)
    {
        std::string digits = std::to_string(value), out;
        for (size_t i = 0; i < digits.size(); i++) {
            if (i && (digits.size() - i) % 3 == 0)
                out += ',';
            out += digits[i];
        }
        return out;
    }

    std::string name_;
    long total_;
    DWORD start_, last_;
};

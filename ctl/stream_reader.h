// A producer's stream read on a thread of its own. The thread only reads,
// copies what it read on (pipe --tee, run's pass-through) and hands the
// bytes to the session's thread, which alone parses them and decides; the
// lock guards the hand-over and is held for no blocking call. A reader
// that is far ahead waits until the session takes what it read.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

class StreamReader {
public:
    // Starts reading at once. copyTo may be null. ownsStream: the stream is
    // closed when reading stops (run's pipes, so that the program's next
    // write fails once nobody reads).
    StreamReader(HANDLE stream, HANDLE copyTo, bool ownsStream);
    StreamReader(const StreamReader &) = delete;
    StreamReader &operator=(const StreamReader &) = delete;

    // Set while something waits to be taken.
    HANDLE ready() const { return ready_; }

    struct Taken {
        std::string bytes;
        bool ended = false;       // nothing more will come
        DWORD copyError = 0;      // the copy failed (and reading stopped) with this error
    };
    // The session's thread: what was read since the last take.
    void take(Taken *taken);
    // Whether something waits to be taken, without a wait.
    bool hasPending();

    // How long the copies have taken so far, the one under way included:
    // the time a slow reader of progressctl's own output held this stream up.
    DWORD copyingMs() const;

private:
    static DWORD WINAPI readLoop(void *context);
    void readAll();
    void hand(const char *bytes, size_t count, bool ended, DWORD copyError);

    // The reading thread's
    const HANDLE stream_;
    const HANDLE copyTo_;
    const bool ownsStream_;

    // The hand-over, under lock_
    CRITICAL_SECTION lock_;
    std::string pending_;
    bool ended_ = false;
    DWORD copyError_ = 0;
    bool signalled_ = false;       // ready_ is set
    bool waitingForRoom_ = false;  // the reader waits for room_

    HANDLE ready_;  // manual reset: set by the reader, reset by take, both under lock_
    HANDLE room_;   // auto reset: take made room
    // Written by the reader, read by the session
    std::atomic<bool> writing_ {false};  // a copy is under way
    std::atomic<DWORD> copyBegan_ {0};   // its tick
    std::atomic<DWORD> copiedMs_ {0};    // the copies done, in all
};

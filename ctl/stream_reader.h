// A producer's stream read on a thread of its own. The thread only reads,
// copies what it read on (pipe --tee, run's pass-through) and hands the
// bytes to the session's thread, which alone parses them and decides; the
// lock guards the hand-over and is held for no blocking call. A reader
// that is far ahead waits until the session takes what it read. It wakes
// the session only when asked to: a session that takes as it goes, while
// chunks keep coming, costs the copy no event.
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

    // Set for the stream's first chunk, and for the first chunk (or the
    // end) after each wakeOnNext; a wait on it resets it.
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
    // The session is about to wait on ready(): false when something waits
    // to be taken already, and ready() is not set for it.
    bool wakeOnNext();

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
    bool waiting_ = false;         // something waits to be taken
    bool wakeWanted_ = true;       // the session waits, or is about to, on ready_
    bool waitingForRoom_ = false;  // the reader waits for room_

    HANDLE ready_;  // auto reset: set by the reader under lock_ when a wake is wanted
    HANDLE room_;   // auto reset: take made room
    // Written by the reader, read by the session
    std::atomic<bool> writing_ {false};  // a copy is under way
    std::atomic<DWORD> copyBegan_ {0};   // its tick
    std::atomic<DWORD> copiedMs_ {0};    // the copies done, in all
};

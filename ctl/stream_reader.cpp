#include "stream_reader.h"

#include "output.h"

namespace {

// What a reader may hold (and one more read) before it waits for the
// session to take it.
const size_t kMaxPending = 1 << 20;

const DWORD kReadSize = 1 << 16;

}  // namespace

StreamReader::StreamReader(HANDLE stream, HANDLE copyTo, bool ownsStream)
    : stream_(stream), copyTo_(copyTo), ownsStream_(ownsStream), ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      room_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    InitializeCriticalSection(&lock_);
    HANDLE thread = CreateThread(nullptr, 0, readLoop, this, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        hand(nullptr, 0, true, 0);  // nothing will be read: the stream ends here
}

DWORD WINAPI StreamReader::readLoop(void *context)
{
    static_cast<StreamReader *>(context)->readAll();
    return 0;
}

// Bytes as they are (0x1A included), with no C runtime lock that the
// process's end would wait for.
void StreamReader::readAll()
{
    std::string buffer(kReadSize, '\0');
    DWORD copyError = 0;
    for (;;) {
        DWORD count = 0;
        SetLastError(ERROR_SUCCESS);
        BOOL read = ReadFile(stream_, &buffer[0], kReadSize, &count, nullptr);
        // Since Windows 8 a Ctrl+C ends a console read with no bytes, as
        // the end of input does: the console handler decides that one.
        DWORD mode;
        if (read && !count && GetLastError() == ERROR_OPERATION_ABORTED && GetConsoleMode(stream_, &mode))
            continue;
        if (!read || !count)
            break;
        if (copyTo_) {
            copyBegan_ = GetTickCount();
            writing_ = true;
            if (!writeAll(copyTo_, buffer.data(), count))
                copyError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            copiedMs_ += GetTickCount() - copyBegan_;
            writing_ = false;
        }
        if (copyError)
            break;
        hand(buffer.data(), count, false, 0);
    }
    if (ownsStream_)
        CloseHandle(stream_);
    hand(nullptr, 0, true, copyError);
}

// The events are set only when their state changes and a wake is wanted:
// under Wine each set is a call to the server, made on the copy's path,
// and a fast producer brings thousands of chunks.
void StreamReader::hand(const char *bytes, size_t count, bool ended, DWORD copyError)
{
    for (;;) {
        EnterCriticalSection(&lock_);
        bool room = pending_.size() < kMaxPending;
        bool wake = room && wakeWanted_;
        if (room) {
            pending_.append(bytes, count);
            ended_ = ended;
            copyError_ = copyError;
            waiting_ = true;
            wakeWanted_ = false;
        }
        // Set under the lock, so that it is never set for bytes that a
        // take has had already. A take without a wait leaves it set: the
        // next wait then returns once with nothing, and resets it.
        if (wake)
            SetEvent(ready_);
        waitingForRoom_ = !room;
        LeaveCriticalSection(&lock_);
        if (room)
            return;
        WaitForSingleObject(room_, INFINITE);
    }
}

void StreamReader::take(Taken *taken)
{
    taken->bytes.clear();
    EnterCriticalSection(&lock_);
    bool readerWaits = waitingForRoom_;
    if (waiting_) {
        taken->bytes.swap(pending_);  // the buffers trade places, keeping their room
        waiting_ = waitingForRoom_ = false;
    }
    taken->ended = ended_;
    taken->copyError = copyError_;
    LeaveCriticalSection(&lock_);
    if (readerWaits)
        SetEvent(room_);
}

bool StreamReader::hasPending()
{
    EnterCriticalSection(&lock_);
    bool pending = waiting_;
    LeaveCriticalSection(&lock_);
    return pending;
}

// writing_ is read first: a copy that ends meanwhile is then counted
// twice at worst, never left out.
DWORD StreamReader::copyingMs() const
{
    bool underWay = writing_;
    DWORD total = copiedMs_;
    return underWay ? total + (GetTickCount() - copyBegan_) : total;
}

bool StreamReader::wakeOnNext()
{
    EnterCriticalSection(&lock_);
    bool pending = waiting_;
    wakeWanted_ = !pending;
    LeaveCriticalSection(&lock_);
    return !pending;
}

// One pipe or run: a producer's streams followed to their end while the
// display is driven, the display watched (it may end) and the console
// (Ctrl+C, a closed console, a log-off; a shut-down is a log-off here).
//
// One thread decides: the thread that runs the command. Each stream is
// read on a thread of its own (StreamReader), which only reads, copies and
// hands its bytes over; the console handler records its event, wakes the
// deciding thread and, for a closed console or a log-off, waits
// for it to leave the display and end the process; the display's answers
// and a log-off arrive as messages on the deciding thread. All
// else below belongs to the deciding thread alone.
//
// At most one request is in flight to the display. While it is, newer
// values replace the one waiting (with --sync every value waits its turn),
// so the window shows the newest value within about one update however
// fast the producer writes, and when the session ends as it should (the
// input's or the program's end) the display has handled all it was sent.
//
// Several clients may drive one display: each says so by a hidden window
// (joined under the start mutex), and only the last to leave closes the
// window, and ends the display if a client started it. However a client
// ends, it leaves so: --auto-close is that client leaving.
//
// The session lives on the stack of the command that runs it; its readers
// outlive it (see ~Session).
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "command_line.h"
#include "display_access.h"
#include "exit_codes.h"
#include "progress_count.h"
#include "progress_lines.h"
#include "stream_reader.h"

class Session {
public:
    enum class Mode {
        Pipe,  // the input's end ends it; a display's failure is the result
        Run,   // the program's end ends it; the program goes on whatever the display does
    };

    // Sets the console handler first: until then Ctrl+C would end the
    // process at once, leaving a display that it started.
    Session(const Options &options, Mode mode);
    // Removes the console handler, waiting for one still running, and
    // closes the session's window and handles.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Follows a stream from now on; its bytes are read at once and parsed
    // once driveToEnd is called.
    void follow(HANDLE stream, HANDLE copyTo, bool ownsStream);

    // Joining: finds or starts the display (unless --no-start) and joins
    // it, under the start mutex; whileStarting as for acquireDisplay.
    // kInterrupted when an interrupt cut it short (interruptCode() says
    // which); a failure is reported, and is pipe's result.
    int join(const std::function<void()> &whileStarting = nullptr);

    // run: the display never came, the program's output is only copied.
    void driveWithoutDisplay() { enter(Phase::Left); }

    // run: the session lasts until the program ends; its streams are then
    // copied on for a short while only (a process that it left running may
    // hold them open).
    void awaitProgram(HANDLE process) { program_ = process; }

    // Follows the streams and drives the display until the input ends
    // (pipe), or the program ends and its streams are done (run); then
    // leaves the display. Returns pipe's exit code; for run kDone, or the
    // code of an interrupt that ends the process. Pumps the thread's
    // messages, as join() does in its waits.
    int driveToEnd();

    // Leaves the display at once (run's program could not be started).
    int leaveAtOnce() { return leave(options_.timeoutMs, options_.keepOpen); }

    // The interrupt recorded: 130, 129, 143, or 0.
    int interruptCode() const { return interrupt_; }

    // The console handler of the running session; Windows calls it on a
    // thread of its own.
    static BOOL WINAPI onConsoleControl(DWORD type);

    // How the process ends on a closed console or a log-off:
    // ExitProcess; a test that calls the handler in its own process
    // replaces it with one that returns.
    static void(WINAPI *endProcess)(UINT code);

private:
    // What the session does with its display, in this order; a phase may
    // be skipped, never gone back to (enter() refuses it).
    enum class Phase {
        Joining,     // finding or starting it: values read meanwhile wait for it
        Driving,     // requests go to it as values come; its end is watched
        Unanswered,  // it did not answer a request in time, or refused one: nothing more is sent
        Left,        // nothing more to do with it: left (--auto-close's 100 too), it ended, or none came;
                     // what it does afterwards is no failure of this client's
    };

    struct Stream {
        std::unique_ptr<StreamReader> reader;
        ProgressLineParser parser;
        Utf16Narrower narrower;
        LineCounter lines;
        bool readToEnd = false;  // its end was read, or it is read no more
        DWORD copyingAtProgramEnd = 0;  // its reader's copyingMs() then
        bool lateOutput = false;        // bytes came well after the program's end
    };

    void enter(Phase next);
    bool watchesDisplay() const { return phase_ == Phase::Driving; }
    void attach(const TargetDisplay &display);
    void takeInput();
    void read(Stream &stream, const std::string &bytes, const char *text, size_t count, bool inputEnded);
    void onPercent(int percent, bool lineEnded);
    bool somethingToSend() const;
    void sendNext();
    void send(WPARAM code, LPARAM percent);
    bool autoCloseDue() const;
    void stopDriving(int status);
    void checkDisplayEnded(bool livenessDue);
    void checkAnswerLate();
    void noteProgramEnded();
    DWORD drainedMs(const Stream &stream) const;
    bool streamsDone() const;
    void letStreamsGo();
    bool finished() const;
    bool takesPaced() const;
    bool queueFull() const;  // --sync: the readers wait
    bool inputWaiting();
    bool displayFailureEndsPipe() const;
    void recordFailure(int status);
    int result(int leftWith) const;

    void recordInterrupt(int code);
    bool processEnding() const { return processEndCode_ || (interrupt_ != 0 && interrupt_ != kInterrupted); }
    int answerFailed(const Delivery &how);
    void processEndInsideLeave();  // pumps nothing: it runs inside clientWindowProc

    // These pump the thread's messages, and so can run clientWindowProc
    // (and onAnswer): the process's end carried out or, inside leave(),
    // recorded. display_access's waits pump too.
    void readMessagesIfAnswerDue();
    void waitForEvents();
    void readMessages();
    int carryOutInterrupt(int code);
    int leave(DWORD timeoutMs, bool keepOpen);  // in every wait
    int closeAndWait(const Delivery &how);
    bool awaitAnswer(const Delivery &how);

    // Run on the deciding thread from inside a function that pumps: the
    // loop's waits, and leave()'s (the start mutex, the posts, the
    // close's answer, the display's end).
    static void CALLBACK onAnswer(HWND, UINT, ULONG_PTR context, LRESULT);
    static LRESULT CALLBACK clientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const Options &options_;
    const Mode mode_;
    Phase phase_ = Phase::Joining;  // enter() alone
    int pipeResult_ = kDone;        // recordFailure() alone: pipe's failure, the latest reported
    bool hasDeadline_ = false;      // zenity's --timeout: set at the start, cleared by driveToEnd() once run out
    DWORD deadlineStart_ = 0;

    // Shared with the console handler's thread
    std::atomic<int> interrupt_ {0};
    HANDLE interruptEvent_;  // auto reset: wakes the deciding thread and every wait it is in
    HANDLE leftEvent_;       // an interrupt has left the display (and, but in tests, ended the process)

    // The streams: follow() and awaitProgram() add them; takeInput() reads
    // them, noteProgramEnded() and letStreamsGo() mark their ends.
    std::vector<std::unique_ptr<Stream>> streams_;
    CountedProgress counted_;  // --lines, --bytes, --size-of: of all the streams
    HANDLE program_ = nullptr;
    bool programEnded_ = false;
    DWORD programEndTick_ = 0;
    DWORD lastTakeTick_ = 0;  // bytes were last taken

    // The window: attach() finds it; the liveness checks (driveToEnd(),
    // checkDisplayEnded(), waitForEvents()) see it end; sendNext() opens
    // it and leave() closes it.
    TargetDisplay display_ {};
    HANDLE displayProcess_ = nullptr;  // null where it cannot be opened: its window is checked
    bool displayProcessEnded_ = false;
    DWORD lastLivenessTick_ = 0;
    HWND clientWindow_ = nullptr;
    bool windowOpen_ = false;

    // The requests: onPercent() queues the values, sendNext() and
    // closeAndWait() send, onAnswer() takes the answers.
    bool openSent_ = false;
    bool inFlight_ = false;
    DWORD sentTick_ = 0;
    int latest_ = -1;       // the value waiting to be sent; -1: none
    std::deque<int> queue_;  // --sync: every value, in order
    int lastSent_ = -1;
    bool autoCloseReached_ = false;  // a line ended at 100 with --auto-close: the rest is read and dropped

    // The leave: leave() and carryOutInterrupt() alone.
    bool leaving_ = false;      // inside leave(): an interrupt is only recorded, and carried out after it
    bool endsDisplay_ = false;  // inside leave(): this client ends the display
    int processEndCode_ = 0;    // a closed console or a log-off carried out: the process's code
};

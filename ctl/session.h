// One pipe or run: a producer's streams followed to their end while the
// display is driven, the display watched (it may end) and the console
// (Ctrl+C, a closed console, the end of the session).
//
// One thread decides: the thread that runs the command. Each stream is
// read on a thread of its own (StreamReader), which only reads, copies and
// hands its bytes over; the console handler only records its event and
// wakes the deciding thread; the display's answers and the session's end
// arrive as messages on the deciding thread. Everything else below belongs
// to the deciding thread alone.
//
// At most one request is in flight to the display. While it is, newer
// values replace the one waiting (with --sync every value waits its turn),
// so the window shows the newest value within about one update however
// fast the producer writes, and when the session ends as it should (the
// input's or the program's end) the display has handled all it was sent.
//
// Several clients may drive one display: each says so by a hidden window
// (joined under the start mutex), and only the last to leave closes the
// window, and ends the display if a client started it.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "display_access.h"
#include "exit_codes.h"
#include "progress_lines.h"
#include "stream_reader.h"

class Session {
public:
    // Sets the console handler first: until then Ctrl+C would end the
    // process at once, leaving a display that it started.
    Session(const Options &options, bool forProgram);

    // Follows a stream from now on; its bytes are read at once and parsed
    // once run is called.
    void follow(HANDLE stream, HANDLE copyTo, bool ownsStream);

    // Finds or starts the display (unless --no-start) and joins it, under
    // the start mutex. whileStarting as for acquireDisplay.
    int join(const std::function<void()> &whileStarting = nullptr);

    // run: the display never came, the program's output is only copied.
    void driveWithoutDisplay() { driving_ = false; }

    // run: the session lasts until the program ends and its streams are done.
    void awaitProgram(HANDLE process) { program_ = process; }

    // Decides until the input ends (pipe), or the program ends and its
    // streams are done (run); then leaves the display. Returns pipe's exit
    // code; for run kDone, or the code of an interrupt that ends the process.
    int run();

    // Leaves the display at once (run's program could not be started).
    int end() { return leave(options_); }

    // The console handler of the running session; Windows calls it on a
    // thread of its own.
    static BOOL WINAPI onConsoleControl(DWORD type);

    // How the process ends on a closed console or the session's end:
    // ExitProcess; a test that calls the handler in its own process
    // replaces it with one that returns.
    static void(WINAPI *endProcess)(UINT code);

private:
    struct Stream {
        std::unique_ptr<StreamReader> reader;
        ProgressLineParser parser;
        Utf16Narrower narrower;
        bool ended = false;
    };

    void attach(const TargetDisplay &display, bool startedDisplay);
    void publishState(ClientState state);
    void takeInput();
    void onPercent(int percent);
    bool somethingToSend() const;
    void sendNext();
    void send(WPARAM code, LPARAM percent);
    static void CALLBACK onAnswer(HWND, UINT, ULONG_PTR context, LRESULT);
    void stopDriving(int status);
    void checkDisplay();
    void checkAnswerLate();
    bool streamsDone() const;
    bool finished() const;
    bool queueFull() const;  // --sync: the readers wait
    bool inputWaiting();
    void readMessagesIfAnswerDue();
    void waitForEvents();
    void readMessages();
    int interrupted(int code);
    int leave(const Options &how, bool hurried = false);
    static LRESULT CALLBACK clientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const Options &options_;
    const bool forProgram_;

    // Shared with the console handler's thread
    std::atomic<int> interrupt_ {0};
    HANDLE interruptEvent_;  // auto reset: the handler wakes the deciding thread
    HANDLE leftEvent_;       // an interrupt has left the display (and, but in tests, ended the process)

    std::vector<std::unique_ptr<Stream>> streams_;
    HANDLE program_ = nullptr;
    bool programEnded_ = false;
    DWORD lastInputTick_ = 0;

    TargetDisplay display_ {};
    HANDLE displayProcess_ = nullptr;  // null where it cannot be opened: its window is checked
    bool displayProcessEnded_ = false;
    DWORD lastLivenessTick_ = 0;
    HWND clientWindow_ = nullptr;
    ClientState state_ = kClientLeft;
    bool joined_ = false;
    bool left_ = false;
    bool driving_ = true;  // false once the display ended, refused a request, or was left
    int status_ = kDone;   // pipe's result so far

    bool openSent_ = false;
    bool windowOpen_ = false;
    bool inFlight_ = false;
    DWORD sentTick_ = 0;
    int latest_ = -1;       // the value waiting to be sent; -1: none
    std::deque<int> queue_;  // --sync: every value, in order
    int lastSent_ = -1;
    bool autoCloseReached_ = false;
    bool hasDeadline_ = false;  // zenity's --timeout
    DWORD deadlineStart_ = 0;
};

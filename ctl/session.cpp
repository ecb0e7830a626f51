#include "session.h"

#include "exit_codes.h"
#include "output.h"
#include "zivoriz_client.h"

namespace {

// How often the display's window is checked (it can go before its
// process), and messages read while a stream keeps the wait busy.
const DWORD kLivenessCheckMs = 250;

// The longest the end of a closed console or of the session waits for
// the display: Windows ends the process about five seconds after it.
const DWORD kHurriedMs = 1000;

// How long the console handler waits for the deciding thread to leave
// the display and end the process before it lets Windows end it: the
// hurried leave waits at most kHurriedMs three times (the start mutex,
// a full queue, the display's end).
const DWORD kHandlerWaitMs = 4 * kHurriedMs;

// After run's program has ended, how long its streams may stay silent
// before they are taken as done: a child that it left running may hold
// them open for ever.
const DWORD kDrainIdleMs = 500;

// --sync: values read ahead of the display's answers; beyond this the
// readers wait (the chunk being parsed may add more).
const size_t kMaxQueuedValues = 4096;

Session *g_session;

}  // namespace

void(WINAPI *Session::endProcess)(UINT code) = ExitProcess;

namespace {

DWORD elapsedSince(DWORD tick) { return GetTickCount() - tick; }

DWORD remaining(DWORD limit, DWORD spent) { return spent < limit ? limit - spent : 0; }

}  // namespace

Session::Session(const Options &options, bool forProgram)
    : options_(options), forProgram_(forProgram), interruptEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      leftEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    g_session = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    if (options.haveStartPercent)
        onPercent(options.startPercent);
    // zenity counts from its start, whatever its input does.
    hasDeadline_ = options.zenityTimeoutSeconds != 0;
    deadlineStart_ = GetTickCount();
}

void Session::follow(HANDLE stream, HANDLE copyTo, bool ownsStream)
{
    std::unique_ptr<Stream> followed(new Stream);
    followed->parser = ProgressLineParser(options_.findPercent ? ProgressLineParser::Format::FindPercent
                                                               : ProgressLineParser::Format::LeadingNumber);
    followed->reader.reset(new StreamReader(stream, copyTo, ownsStream));
    streams_.push_back(std::move(followed));
}

int Session::join(const std::function<void()> &whileStarting)
{
    TargetDisplay display;
    bool started = false;
    return acquireDisplay(options_, !options_.noStart, &display, &started, whileStarting,
                          [this](const TargetDisplay &found, bool startedIt) { attach(found, startedIt); });
}

// Under the start mutex: the session drives this display from now on, and
// says so before the mutex is let go, so that no other client ends the
// display meanwhile. A display that a client started is remembered as such
// by every client that joins while one drives it.
void Session::attach(const TargetDisplay &display, bool startedDisplay)
{
    display_ = display;
    joined_ = true;
    bool aClientStarted = startedDisplay || lastClientEndsDisplay(display.pid);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = clientWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kPipeClientClass;
    RegisterClassA(&windowClass);
    clientWindow_ = CreateWindowExA(0, kPipeClientClass, pipeClientTitle(display.pid).c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
    publishState(aClientStarted ? kClientDrivingStartedDisplay : kClientDriving);
    displayProcess_ = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    lastLivenessTick_ = GetTickCount();
}

void Session::publishState(ClientState state)
{
    state_ = state;
    if (clientWindow_)
        SetWindowLongPtrA(clientWindow_, GWLP_USERDATA, state);
}

int Session::run()
{
    lastInputTick_ = GetTickCount();
    for (;;) {
        if (int code = interrupt_.exchange(0)) {
            int status = interrupted(code);
            if (status != kDone)
                return status;
        }
        takeInput();
        checkDisplay();
        checkAnswerLate();
        if (hasDeadline_ && elapsedSince(deadlineStart_) >= options_.zenityTimeoutSeconds * 1000) {
            hasDeadline_ = false;
            Options closing = options_;  // zenity's timeout closes the dialog, whatever else was asked
            closing.keepOpen = false;
            leave(closing);
            if (!forProgram_)
                return kZenityTimedOut;
        }
        sendNext();
        if (status_ != kDone && !forProgram_) {
            leave(options_);
            return status_;
        }
        if (finished()) {
            int status = leave(options_);
            return forProgram_ || status_ != kDone ? status_ : status;
        }
        // Chunks that came meanwhile are taken at once: under Wine every
        // wait is a call to the server.
        if (inputWaiting())
            readMessagesIfAnswerDue();
        else
            waitForEvents();
    }
}

bool Session::inputWaiting()
{
    if (queueFull())
        return false;
    for (auto &stream : streams_)
        if (!stream->ended && stream->reader->hasPending())
            return true;
    return false;
}

bool Session::queueFull() const
{
    return options_.sync && queue_.size() >= kMaxQueuedValues;
}

void Session::readMessagesIfAnswerDue()
{
    if (inFlight_)
        readMessages();
}

void Session::takeInput()
{
    StreamReader::Taken taken;
    auto onValue = [this](int percent) { onPercent(percent); };
    for (auto &stream : streams_) {
        if (stream->ended || queueFull())
            continue;
        stream->reader->take(&taken);
        if (!taken.bytes.empty()) {
            lastInputTick_ = GetTickCount();
            size_t count;
            const char *text = stream->narrower.narrow(taken.bytes.data(), taken.bytes.size(), &count);
            stream->parser.feed(text, count, onValue);
            // Shown now, before its line ends; the line's end repeats it,
            // which is not sent again.
            int soFar;
            if (stream->parser.percentSoFar(&soFar))
                onPercent(soFar);
        }
        if (taken.copyError) {
            int status = fail(kOutputFailed, L"cannot write to standard output: " + errorText(taken.copyError));
            if (!forProgram_)  // run's program goes on, its writes to that stream failing
                status_ = status;
        }
        if (taken.ended) {
            stream->parser.finish(onValue);
            stream->ended = true;
        }
    }
}

void Session::onPercent(int percent)
{
    // After an --auto-close the rest of the input is read and dropped.
    if (autoCloseReached_ || !driving_)
        return;
    if (!options_.sync) {
        latest_ = percent;
    } else if (percent != (queue_.empty() ? lastSent_ : queue_.back())) {  // a repeat is not queued
        queue_.push_back(percent);
    }
    autoCloseReached_ = options_.autoClose && percent >= 100;
}

bool Session::somethingToSend() const
{
    if (!joined_ || !driving_ || left_)
        return false;
    if (!openSent_)
        return true;
    if (options_.sync ? !queue_.empty() : latest_ >= 0 && latest_ != lastSent_)
        return true;
    return autoCloseReached_ && windowOpen_;
}

// One request at a time: the next goes once the display has answered.
void Session::sendNext()
{
    if (inFlight_ || !somethingToSend())
        return;
    if (!openSent_) {
        openSent_ = windowOpen_ = true;
        send(PROGRESS_OPEN, 0);
        return;
    }
    int percent = -1;
    if (options_.sync && !queue_.empty()) {
        percent = queue_.front();
        queue_.pop_front();
    } else if (!options_.sync && latest_ >= 0 && latest_ != lastSent_) {
        percent = latest_;
    }
    latest_ = -1;
    if (percent >= 0) {
        lastSent_ = percent;
        send(PROGRESS_SET, percent);
    } else {
        windowOpen_ = false;  // --auto-close reached 100, and it was shown
        send(PROGRESS_CLOSE, 0);
    }
}

void Session::send(WPARAM code, LPARAM percent)
{
    int status = sendRequestAsync(options_, display_, code, percent, onAnswer, (ULONG_PTR)this);
    if (status != kDone) {
        stopDriving(status);
        return;
    }
    inFlight_ = true;
    sentTick_ = GetTickCount();
}

void CALLBACK Session::onAnswer(HWND, UINT, ULONG_PTR context, LRESULT)
{
    reinterpret_cast<Session *>(context)->inFlight_ = false;
}

// Reported already; nothing more is sent, and the other clients no longer
// count this one as driving. run's program goes on regardless.
void Session::stopDriving(int status)
{
    driving_ = false;
    inFlight_ = false;
    publishState(kClientLeft);
    if (!forProgram_)
        status_ = status;
}

void Session::checkDisplay()
{
    bool tick = elapsedSince(lastLivenessTick_) >= kLivenessCheckMs;
    if (tick) {
        lastLivenessTick_ = GetTickCount();
        readMessages();  // the end of the session, even while a stream never pauses
    }
    if (!joined_ || !driving_ || left_)
        return;
    // The wait sees the process end; a window can go before its process
    // does, and a busy stream can keep the wait from saying which ended.
    bool ended = displayProcessEnded_
        || (tick
            && (!IsWindow(display_.window)
                || (displayProcess_ && WaitForSingleObject(displayProcess_, 0) == WAIT_OBJECT_0)));
    if (!ended)
        return;
    if (forProgram_) {
        fail(kDone, L"the display running as " + processName(display_.pid) + L" ended; the program goes on");
        stopDriving(kNoDisplay);
    } else {
        stopDriving(failDisplayEnded(display_));
    }
    left_ = true;
}

void Session::checkAnswerLate()
{
    if (inFlight_ && elapsedSince(sentTick_) >= options_.timeoutMs)
        stopDriving(deliveryFailed(options_, display_, ERROR_TIMEOUT));
}

bool Session::streamsDone() const
{
    bool allEnded = true, writing = false;
    for (const auto &stream : streams_) {
        allEnded = allEnded && stream->ended;
        writing = writing || (!stream->ended && stream->reader->writing());
    }
    if (allEnded)
        return true;
    // Held open by a process the program left behind: done once silent.
    return programEnded_ && !writing && elapsedSince(lastInputTick_) >= kDrainIdleMs;
}

bool Session::finished() const
{
    if (program_ && !programEnded_)
        return false;
    if (!streamsDone())
        return false;
    return !inFlight_ && !somethingToSend();
}

void Session::waitForEvents()
{
    // The lowest signalled one is named: the ends before the streams.
    HANDLE handles[8];
    DWORD count = 0;
    handles[count++] = interruptEvent_;
    if (displayProcess_ && driving_ && !left_)
        handles[count++] = displayProcess_;
    if (program_ && !programEnded_)
        handles[count++] = program_;
    bool readersWait = queueFull();
    for (const auto &stream : streams_)
        if (!stream->ended && !readersWait)
            handles[count++] = stream->reader->ready();

    DWORD timeout = INFINITE;
    auto atMost = [&timeout](DWORD ms) { timeout = ms < timeout ? ms : timeout; };
    if (clientWindow_)  // its messages, and the display while driven
        atMost(remaining(kLivenessCheckMs, elapsedSince(lastLivenessTick_)));
    if (inFlight_)
        atMost(remaining(options_.timeoutMs, elapsedSince(sentTick_)));
    if (programEnded_)
        atMost(remaining(kDrainIdleMs, elapsedSince(lastInputTick_)));
    if (hasDeadline_)
        atMost(remaining(options_.zenityTimeoutSeconds * 1000, elapsedSince(deadlineStart_)));
    DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    HANDLE signalled = woken < WAIT_OBJECT_0 + count ? handles[woken - WAIT_OBJECT_0] : nullptr;
    if (signalled && signalled == displayProcess_)
        displayProcessEnded_ = true;
    if (signalled && signalled == program_) {
        programEnded_ = true;
        lastInputTick_ = GetTickCount();  // its streams' silence counts from here
    }
    // Messages are read when they woke the wait, and while an answer is
    // awaited; a stream that brings chunk after chunk wakes it first.
    if (!signalled || inFlight_)
        readMessages();
}

// The display's answers (onAnswer runs in here) and the session's end.
void Session::readMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// Cut short: the window closes unless kept. pipe ends with the code; run
// waits on for its program, which got the same event, unless the process
// must end. Windows ends the process about five seconds after a closed
// console or the session's end, so nothing on that path waits long.
int Session::interrupted(int code)
{
    bool processEnds = code != kInterrupted;
    Options how = options_;
    if (processEnds)
        how.timeoutMs = kHurriedMs;
    leave(how, processEnds);
    // Ended here with the code: once the handler returns, Windows would
    // end the process with one of its own.
    if (processEnds)
        endProcess(code);
    SetEvent(leftEvent_);
    return processEnds || !forProgram_ ? code : kDone;
}

// Leaves the display as its last client does, or as one of several; the
// start mutex is held meanwhile, so that no client joins a display that
// this one is closing or ending. A close is sent and answered, so that
// the window is gone when the command returns.
int Session::leave(const Options &how, bool hurried)
{
    if (!joined_ || left_)
        return kDone;
    left_ = true;
    DisplayLock lock(how.timeoutMs);  // without it after that wait, rather than leave the window open
    bool othersDrive = false;
    for (DWORD client : pipeClients(display_.pid))
        othersDrive = othersDrive || client != GetCurrentProcessId();
    int status = kDone;
    if (!othersDrive && !how.keepOpen && driving_) {
        // Answered, but for a process about to end: posted then, and the
        // display's end posted after it, so that neither waits on the other.
        Options closing = how;
        closing.sync = !hurried;
        if (windowOpen_)
            status = deliverRequest(closing, display_, PROGRESS_CLOSE, 0);
        if ((status == kDone || !closing.sync) && lastClientEndsDisplay(display_.pid))
            endDisplay(how, display_);
    }
    windowOpen_ = false;
    driving_ = false;
    publishState(kClientLeft);
    return status;
}

BOOL WINAPI Session::onConsoleControl(DWORD type)
{
    bool userInterrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    int code = userInterrupt ? kInterrupted : type == CTRL_CLOSE_EVENT ? kConsoleClosed : kSessionEnded;
    Session *session = g_session;
    int none = 0;
    if (userInterrupt)
        session->interrupt_.compare_exchange_strong(none, code);
    else
        session->interrupt_ = code;  // over a Ctrl+C not yet carried out: the process ends
    SetEvent(session->interruptEvent_);
    // The process ends as soon as this returns for a closed console or the
    // session's end: the deciding thread closes the window first.
    if (!userInterrupt)
        WaitForSingleObject(session->leftEvent_, kHandlerWaitMs);
    return TRUE;
}

// Windows sends the end of a session to top-level windows, not to the
// console handler of a program that uses user32. The window's title
// also tells status which display this session drives.
LRESULT CALLBACK Session::clientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION && wParam && g_session)
        g_session->interrupted(kSessionEnded);  // ends the process: Windows may once this returns
    return DefWindowProcA(window, message, wParam, lParam);
}

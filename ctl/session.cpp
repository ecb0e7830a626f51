#include "session.h"

#include "client_windows.h"
#include "display_start.h"
#include "exit_codes.h"
#include "message_waits.h"
#include "output.h"
#include "start_mutex.h"
#include "waiting.h"
#include "zivoriz_client.h"

namespace {

// How often the display's window is checked (it can go before its
// process), and messages read while a stream keeps the wait busy.
const DWORD kLivenessCheckMs = 250;

// After run's program has ended, how long its streams are copied on: a
// process that it left running may hold them open, and write, for ever.
// The time a slow reader of progressctl's own output holds a copy up is
// not counted, so that what the program wrote is copied whole.
const DWORD kDrainMs = 500;

// Bytes that come later than this after the program's end are another
// process's: run says that output was still arriving when it let go.
const DWORD kProgramTailMs = 100;

// While a stream keeps bringing chunks, what came is taken at most once
// in this long by the tick count (under Wine a millisecond, on Windows a
// tick of 10 to 16 ms), and the readers set no event meanwhile: under
// Wine every event set and every wake of this thread is a call to the
// server, which the copy's reads and writes queue behind. A chunk after a
// pause is taken at once.
const DWORD kTakeEveryMs = 1;

// --sync: values read ahead of the display's answers; beyond this the
// readers wait (the chunk being parsed may add more).
const size_t kMaxQueuedValues = 4096;

// How long the console handler waits for the deciding thread to leave
// the display and end the process: Windows ends a process that has not
// done so for a closed console or a log-off once the user's
// timeout for programs not responding has passed (5 s by default); a
// second is kept back for Windows' own work.
DWORD handlerWaitMs()
{
    UINT hungAppMs = 0;
    if (!SystemParametersInfoW(SPI_GETHUNGAPPTIMEOUT, 0, &hungAppMs, 0) || !hungAppMs)
        hungAppMs = 5000;
    return hungAppMs > 2000 ? hungAppMs - 1000 : hungAppMs / 2;
}

// The longest each wait of a leave for a process about to end may take:
// it waits at most four times (the start mutex, the post of the close
// to a full queue, the post of the display's end, that end).
DWORD hurriedMs() { return handlerWaitMs() / 4; }

std::atomic<Session *> g_session {nullptr};
std::atomic<int> g_handlersRunning {0};

}  // namespace

void(WINAPI *Session::endProcess)(UINT code) = ExitProcess;

namespace {

DWORD elapsedSince(DWORD tick) { return GetTickCount() - tick; }

}  // namespace

Session::Session(const Options &options, Mode mode)
    : options_(options), mode_(mode), interruptEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      leftEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), counted_(options.countTotal)
{
    g_session = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    // zenity waits for input at its --percentage, even at 100.
    if (options.haveStartPercent)
        onPercent(options.startPercent, false);
    // zenity counts from its start, whatever its input does.
    hasDeadline_ = options.zenityTimeoutSeconds != 0;
    deadlineStart_ = GetTickCount();
}

// A reader's thread uses it until its stream's end, which may never come
// (an interrupted pipe's input), and cannot be waited for: the readers
// are left to the process's end.
Session::~Session()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_session = nullptr;
    SetEvent(leftEvent_);  // a handler still waiting returns now
    for (DWORD begun = GetTickCount(); g_handlersRunning && elapsedSince(begun) < handlerWaitMs();)
        Sleep(1);
    for (auto &stream : streams_)
        stream->reader.release();
    if (clientWindow_)
        DestroyWindow(clientWindow_);
    if (displayProcess_)
        CloseHandle(displayProcess_);
    CloseHandle(interruptEvent_);
    CloseHandle(leftEvent_);
}

// The one place where the phase changes; the other clients see whether
// this one drives. A phase before the current one is refused: the
// process's end, carried out from the client's window inside a message
// pump, may have left the display while the step it interrupted goes
// on, and that step must not take it up again.
void Session::enter(Phase next)
{
    if (next < phase_)
        return;
    phase_ = next;
    if (clientWindow_)
        SetWindowLongPtrA(clientWindow_, GWLP_USERDATA, next == Phase::Driving ? kClientDriving : kClientLeft);
}

void Session::follow(HANDLE stream, HANDLE copyTo, bool ownsStream)
{
    std::unique_ptr<Stream> followed(new Stream);
    using Format = ProgressLineParser::Format;
    Format format = options_.findProgress ? Format::FindProgress
        : options_.findPercent            ? Format::FindPercent
                                          : Format::LeadingNumber;
    followed->parser = ProgressLineParser(format);
    followed->narrower = Utf16Narrower(format != Format::LeadingNumber);
    followed->reader.reset(new StreamReader(stream, copyTo, ownsStream));
    streams_.push_back(std::move(followed));
}

int Session::join(const std::function<void()> &whileStarting)
{
    TargetDisplay display;
    bool started = false;
    int status = acquireDisplay(
        {options_.pid, options_.timeoutMs, options_.exe}, !options_.noStart, &display, &started, whileStarting,
        [this](const TargetDisplay &found, bool) { attach(found); }, interruptEvent_);
    if (status != kDone) {
        enter(Phase::Left);
        if (status != kInterrupted)
            recordFailure(status);
    }
    return status;
}

// Under the start mutex: the session drives this display from now on, and
// says so before the mutex is let go, so that no other client ends the
// display meanwhile.
void Session::attach(const TargetDisplay &display)
{
    display_ = display;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = clientWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClientWindowClass;
    RegisterClassA(&windowClass);
    clientWindow_ = CreateWindowExA(0, kClientWindowClass, clientWindowTitle(display.pid).c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
    enter(Phase::Driving);
    displayProcess_ = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    lastLivenessTick_ = GetTickCount();
}

int Session::driveToEnd()
{
    for (;;) {
        if (processEndCode_)  // carried out from the client's window
            return processEndCode_;
        if (int code = interrupt_.exchange(0)) {
            int status = carryOutInterrupt(code);
            if (status != kDone)
                return status;
        }
        takeInput();
        bool livenessDue = elapsedSince(lastLivenessTick_) >= kLivenessCheckMs;
        if (livenessDue) {
            lastLivenessTick_ = GetTickCount();
            readMessages();  // a log-off, even while a stream never pauses
            if (program_ && !programEnded_ && WaitForSingleObject(program_, 0) == WAIT_OBJECT_0)
                noteProgramEnded();  // a stream that never pauses keeps the wait from saying so
        }
        checkDisplayEnded(livenessDue);
        checkAnswerLate();
        if (hasDeadline_ && elapsedSince(deadlineStart_) >= options_.zenityTimeoutSeconds * 1000) {
            hasDeadline_ = false;
            leave(options_.timeoutMs, false);  // zenity's timeout closes the dialog, whatever else was asked
            // --tee's copy goes on to the input's end, then pipe exits as zenity's timeout does.
            if (mode_ == Mode::Pipe && !interrupt_ && !options_.tee)
                return kZenityTimedOut;
            if (!interrupt_)
                recordFailure(kZenityTimedOut);
        }
        sendNext();
        if (autoCloseDue()) {
            leave(options_.timeoutMs, false);  // --auto-close closes, even with --keep-open
        }
        // A display that cannot be driven is left at once, so that it takes
        // its close when it is free.
        if (phase_ == Phase::Unanswered)
            leave(options_.timeoutMs, options_.keepOpen);
        if (displayFailureEndsPipe()) {
            int status = leave(options_.timeoutMs, options_.keepOpen);
            if (!interrupt_)
                return result(status);
        }
        if (finished()) {
            letStreamsGo();
            int status = leave(options_.timeoutMs, options_.keepOpen);
            if (interrupt_)  // it came while the display was left
                continue;
            return result(status);
        }
        // Chunks that came meanwhile are taken without a wait, unless they
        // come so fast that they are taken at a pace.
        if (!takesPaced() && inputWaiting())
            readMessagesIfAnswerDue();
        else
            waitForEvents();
    }
}

// pipe --tee copies all its input, whatever the display does; an
// output that fails ends it at once.
bool Session::displayFailureEndsPipe() const
{
    return pipeResult_ != kDone && (!options_.tee || pipeResult_ == kOutputFailed);
}

// A failure reported already is pipe's result; run's program goes on
// whatever the display or an output does.
void Session::recordFailure(int status)
{
    if (mode_ == Mode::Pipe)
        pipeResult_ = status;
}

// What driveToEnd returns once the display is left, given the leave's:
// pipe's failure, else the leave's; run's is its program's.
int Session::result(int leftWith) const
{
    if (mode_ == Mode::Run)
        return kDone;
    return pipeResult_ != kDone ? pipeResult_ : leftWith;
}

bool Session::inputWaiting()
{
    if (queueFull())
        return false;
    for (auto &stream : streams_)
        if (!stream->readToEnd && stream->reader->hasPending())
            return true;
    return false;
}

bool Session::takesPaced() const
{
    return elapsedSince(lastTakeTick_) < kTakeEveryMs;
}

bool Session::queueFull() const
{
    return options_.sync && queue_.size() >= kMaxQueuedValues;
}

// Pumps messages: clientWindowProc may run in here.
void Session::readMessagesIfAnswerDue()
{
    if (inFlight_)
        readMessages();
}

void Session::takeInput()
{
    StreamReader::Taken taken;
    for (auto &stream : streams_) {
        if (stream->readToEnd || queueFull())
            continue;
        stream->reader->take(&taken);
        if (!taken.bytes.empty()) {
            stream->lateOutput = stream->lateOutput || (programEnded_ && drainedMs(*stream) >= kProgramTailMs);
            lastTakeTick_ = GetTickCount();
            size_t count;
            const char *text = stream->narrower.narrow(taken.bytes.data(), taken.bytes.size(), &count);
            read(*stream, taken.bytes, text, count, false);
        }
        if (taken.copyError) {
            // run's program goes on, its writes to that stream failing
            recordFailure(fail(kOutputFailed, L"cannot write to standard output: " + errorText(taken.copyError)));
        }
        if (taken.ended) {
            size_t count;
            const char *text = stream->narrower.finish(&count);
            read(*stream, std::string(), text, count, true);
            stream->readToEnd = true;
        }
    }
}

// A stream's bytes as read, and their text narrowed: counted, or parsed.
void Session::read(Stream &stream, const std::string &bytes, const char *text, size_t count, bool inputEnded)
{
    int percent;
    if (options_.count != Options::Count::None) {
        bool byLines = options_.count == Options::Count::Lines;
        if (counted_.add(byLines ? stream.lines.count(text, count) : bytes.size(), &percent))
            onPercent(percent, true);
        return;
    }
    auto onValue = [this](int value) { onPercent(value, true); };
    stream.parser.feed(text, count, onValue);
    if (inputEnded)
        stream.parser.finish(onValue);
    // Shown now, before its line ends; the line's end repeats it, which
    // is not sent again, and only then may it close.
    else if (stream.parser.percentSoFar(&percent))
        onPercent(percent, false);
}

void Session::onPercent(int percent, bool lineEnded)
{
    // After an --auto-close the rest of the input is read and dropped.
    bool driven = phase_ == Phase::Joining || phase_ == Phase::Driving;
    if (autoCloseReached_ || !driven)
        return;
    if (!options_.sync) {
        latest_ = percent;
    } else if (percent != (queue_.empty() ? lastSent_ : queue_.back())) {  // a repeat is not queued
        queue_.push_back(percent);
    }
    autoCloseReached_ = lineEnded && options_.autoClose && percent >= 100;
}

bool Session::somethingToSend() const
{
    if (phase_ != Phase::Driving)
        return false;
    if (!openSent_)
        return true;
    return options_.sync ? !queue_.empty() : latest_ >= 0 && latest_ != lastSent_;
}

// Once the 100 is shown: this client leaves.
bool Session::autoCloseDue() const
{
    return phase_ == Phase::Driving && autoCloseReached_ && !inFlight_ && !somethingToSend();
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
    int percent = latest_;
    if (options_.sync) {
        percent = queue_.front();
        queue_.pop_front();
    }
    latest_ = -1;
    lastSent_ = percent;
    send(PROGRESS_SET, percent);
}

void Session::send(WPARAM code, LPARAM percent)
{
    int status =
        sendRequestAsync({options_.timeoutMs, options_.sync}, display_, code, percent, onAnswer, (ULONG_PTR)this);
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
    enter(Phase::Unanswered);
    recordFailure(status);
}

// The window is looked at only when livenessDue.
void Session::checkDisplayEnded(bool livenessDue)
{
    if (!watchesDisplay())
        return;
    // The wait sees the process end; a window can go before its process
    // does, and a busy stream can keep the wait from saying which ended.
    bool gone = displayProcessEnded_
        || (livenessDue
            && (!IsWindow(display_.window)
                || (displayProcess_ && WaitForSingleObject(displayProcess_, 0) == WAIT_OBJECT_0)));
    if (!gone)
        return;
    if (mode_ == Mode::Run)
        warn(L"the display running as " + processName(display_.pid) + L" ended; the program goes on");
    else
        recordFailure(failDisplayEnded(display_));
    enter(Phase::Left);
}

void Session::checkAnswerLate()
{
    if (phase_ == Phase::Driving && inFlight_ && elapsedSince(sentTick_) >= options_.timeoutMs)
        stopDriving(deliveryFailed({options_.timeoutMs, options_.sync}, display_, ERROR_TIMEOUT));
}

void Session::noteProgramEnded()
{
    programEnded_ = true;
    programEndTick_ = GetTickCount();
    for (auto &stream : streams_)
        stream->copyingAtProgramEnd = stream->reader->copyingMs();
}

// Since the program's end, less the time copies were held up.
DWORD Session::drainedMs(const Stream &stream) const
{
    DWORD heldUp = stream.reader->copyingMs() - stream.copyingAtProgramEnd;
    DWORD since = elapsedSince(programEndTick_);
    return since > heldUp ? since - heldUp : 0;
}

// A stream still open kDrainMs after the program's end is held by a
// process the program left running: run ends with its program, not with that.
bool Session::streamsDone() const
{
    for (const auto &stream : streams_)
        if (!stream->readToEnd && !(programEnded_ && drainedMs(*stream) >= kDrainMs))
            return false;
    return true;
}

// run: the streams that are still open are read no more.
void Session::letStreamsGo()
{
    bool arriving = false;
    for (auto &stream : streams_) {
        arriving = arriving || (!stream->readToEnd && stream->lateOutput);
        stream->readToEnd = true;
    }
    if (arriving)
        warn(L"the program has ended, but a process it left running was still writing to its output; "
             L"the rest is not copied");
}

bool Session::finished() const
{
    if (program_ && !programEnded_)
        return false;
    if (!streamsDone())
        return false;
    return phase_ != Phase::Driving || (!inFlight_ && !somethingToSend());
}

// Pumps messages: clientWindowProc may run in here.
void Session::waitForEvents()
{
    // The lowest signalled one is named: the ends before the streams.
    HANDLE handles[8];
    DWORD count = 0;
    handles[count++] = interruptEvent_;
    if (displayProcess_ && watchesDisplay())
        handles[count++] = displayProcess_;
    if (program_ && !programEnded_)
        handles[count++] = program_;
    // While chunks keep coming, the readers are not asked to wake this
    // thread: the wait's time runs out when the next take is due.
    bool readersWait = queueFull(), paced = takesPaced();
    for (const auto &stream : streams_) {
        if (stream->readToEnd || readersWait || paced)
            continue;
        if (!stream->reader->wakeOnNext())
            return;  // came meanwhile: taken now
        handles[count++] = stream->reader->ready();
    }

    bool answerDue = phase_ == Phase::Driving && inFlight_;
    DWORD timeout = INFINITE;
    auto atMost = [&timeout](DWORD ms) { timeout = ms < timeout ? ms : timeout; };
    if (clientWindow_)  // its messages, and the display while watched
        atMost(timeLeft(kLivenessCheckMs, lastLivenessTick_));
    if (answerDue)
        atMost(timeLeft(options_.timeoutMs, sentTick_));
    for (const auto &stream : streams_)
        if (programEnded_ && !stream->readToEnd)
            atMost(remainingMs(kDrainMs, drainedMs(*stream)));
    if (hasDeadline_)
        atMost(timeLeft(options_.zenityTimeoutSeconds * 1000, deadlineStart_));
    if (paced && !readersWait)
        atMost(timeLeft(kTakeEveryMs, lastTakeTick_));
    DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    HANDLE signalled = woken < WAIT_OBJECT_0 + count ? handles[woken - WAIT_OBJECT_0] : nullptr;
    if (signalled && signalled == displayProcess_)
        displayProcessEnded_ = true;
    if (signalled && signalled == program_)
        noteProgramEnded();
    // Messages are read when they woke the wait, and while an answer is
    // awaited; a stream that brings chunk after chunk wakes it first.
    if (woken == WAIT_OBJECT_0 + count || answerDue)
        readMessages();
}

// The display's answers (onAnswer runs in here) and a close or a log-off
// (clientWindowProc). Called only where the session may act on either:
// between the loop's steps, and in leave()'s waits, where the process's
// end is only recorded (see processEndInsideLeave).
void Session::readMessages() { readThreadMessages(); }

// From the console handler's thread or the client's window: a Ctrl+C
// never replaces an interrupt not yet carried out; a process-ending one
// replaces a Ctrl+C.
void Session::recordInterrupt(int code)
{
    int none = 0;
    if (code == kInterrupted)
        interrupt_.compare_exchange_strong(none, code);
    else
        interrupt_ = code;
    SetEvent(interruptEvent_);
}

// Cut short: the window closes unless kept. pipe ends with the code; run
// waits on for its program, which got the same event, unless the process
// must end. Windows ends the process soon after a closed console or a
// log-off, so nothing on that path waits long. Pumps messages (in
// leave()).
int Session::carryOutInterrupt(int code)
{
    ResetEvent(interruptEvent_);  // carried out now: the leave's waits wait for what comes next
    bool processEnds = code != kInterrupted;
    if (processEnds)
        processEndCode_ = code;
    leave(processEnds ? hurriedMs() : options_.timeoutMs, options_.keepOpen);
    // Ended here with the code: once the handler returns, Windows would
    // end the process with one of its own.
    if (processEnds)
        endProcess(code);
    SetEvent(leftEvent_);
    return processEnds || mode_ == Mode::Pipe ? code : kDone;
}

// Leaves the display as its last client does, or as one of several; the
// start mutex is held meanwhile, so that no client joins a display that
// this one is closing or ending. The window closes as the display can
// take it: a close sent and answered, so that the window is gone when the
// command returns; posted, with the display's end after it, when the
// display does not answer or the process is about to end, so that the
// display takes them once it is free. An interrupt wakes each wait.
// Pumps messages in every wait (the start mutex, the posts, the close's
// answer, the display's end): the process's end arriving meanwhile (a
// close, a log-off) takes processEndInsideLeave, and is carried out once
// this leave is done.
int Session::leave(DWORD timeoutMs, bool keepOpen)
{
    if (phase_ == Phase::Joining || phase_ == Phase::Left) {
        enter(Phase::Left);
        return kDone;
    }
    bool posted = phase_ == Phase::Unanswered || processEnding();
    leaving_ = true;
    DisplayLock lock(timeoutMs, interruptEvent_);  // without it after that wait, rather than leave the window open
    bool othersDrive = false;
    for (DWORD client : drivingClients(display_.pid))
        othersDrive = othersDrive || client != GetCurrentProcessId();
    int status = kDone;
    bool lastToLeave = !othersDrive && !keepOpen;
    endsDisplay_ = lastToLeave && lastClientEndsDisplay(display_.pid);
    if (lastToLeave && windowOpen_) {
        // Posted, the display's failure reported already, or no time to.
        if (posted)
            postMessageUntil(display_.window, WM_PROGRESS_REMOTE, PROGRESS_CLOSE, 0, timeoutMs);
        else
            status = closeAndWait({timeoutMs, options_.sync});
        posted = posted || status != kDone || processEnding();
    }
    windowOpen_ = false;
    if (endsDisplay_ && IsWindow(display_.window)) {
        // Posted: the display is busy, or this process ends.
        endDisplay(!posted ? timeoutMs : processEnding() ? hurriedMs() : 0, display_, interruptEvent_);
    }
    endsDisplay_ = false;
    leaving_ = false;
    enter(Phase::Left);
    return status;
}

// The close goes after what is in flight, as every request does, and its
// answer is awaited here, the display's other answers and a log-off
// read meanwhile. A close that cannot wait its turn is posted, so
// that the display takes it once it is free. Pumps messages.
int Session::closeAndWait(const Delivery &how)
{
    if (!awaitAnswer(how)) {
        zivoriz_post_message(display_.window, WM_PROGRESS_REMOTE, PROGRESS_CLOSE, 0, how.timeoutMs);
        return processEnding() ? kDone : answerFailed(how);
    }
    int status = sendRequestAsync(how, display_, PROGRESS_CLOSE, 0, onAnswer, (ULONG_PTR)this);
    if (status != kDone)
        return status;
    inFlight_ = true;
    sentTick_ = GetTickCount();
    return awaitAnswer(how) || processEnding() ? kDone : answerFailed(how);
}

// Whether the request in flight (if any) was answered within how.timeoutMs
// of its send; false too when the display's window went or the process is
// about to end. Pumps messages.
bool Session::awaitAnswer(const Delivery &how)
{
    while (inFlight_ && !processEnding()) {
        DWORD left = timeLeft(how.timeoutMs, sentTick_);
        if (!left || !IsWindow(display_.window))
            break;
        MsgWaitForMultipleObjectsEx(1, &interruptEvent_, left < kLivenessCheckMs ? left : kLivenessCheckMs,
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        readMessages();
    }
    return !inFlight_;
}

int Session::answerFailed(const Delivery &how)
{
    return deliveryFailed(how, display_, IsWindow(display_.window) ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
}

BOOL WINAPI Session::onConsoleControl(DWORD type)
{
    g_handlersRunning++;
    bool userInterrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    int code = userInterrupt ? kInterrupted : type == CTRL_CLOSE_EVENT ? kConsoleClosed : kSessionEnded;
    if (Session *session = g_session) {
        session->recordInterrupt(code);
        // The process ends as soon as this returns for a closed console or
        // a log-off: the deciding thread closes the window first.
        if (!userInterrupt)
            WaitForSingleObject(session->leftEvent_, handlerWaitMs());
    }
    g_handlersRunning--;
    return TRUE;
}

// Windows sends a log-off to top-level windows, not to the
// console handler of a program that uses user32. The Restart Manager (an
// installer closing the programs that hold its files) closes a console
// program such as this one with CTRL_C_EVENT, not ENDSESSION_CLOSEAPP: the
// handler cannot tell it from the user's Ctrl+C, so pipe ends with 130 and
// run closes the window at once and waits for its program, which got the
// same event; one that runs on is forced, with run, after the Restart
// Manager's timeout, the window closed already. ENDSESSION_CLOSEAPP, then
// WM_CLOSE, come from whatever treats this window as a GUI program's: a
// close. Windows may end the process once this returns, so the interrupt
// is carried out here, but inside leave() only recorded (processEndInsideLeave).
// The window's title also tells status which display this session drives.
LRESULT CALLBACK Session::clientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Session *session = g_session;
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    bool closing = message == WM_CLOSE || (message == WM_ENDSESSION && wParam && (lParam & ENDSESSION_CLOSEAPP));
    bool loggingOff = message == WM_ENDSESSION && wParam && !(lParam & ENDSESSION_CLOSEAPP);
    if (!session || !(closing || loggingOff))
        return DefWindowProcA(window, message, wParam, lParam);
    session->recordInterrupt(closing ? kConsoleClosed : kSessionEnded);
    if (session->leaving_)
        session->processEndInsideLeave();
    else
        session->carryOutInterrupt(session->interrupt_.exchange(0));  // ends the process
    return 0;
}

// The process's end (a close, a log-off) that came to the client's
// window inside leave()'s message pump, recorded already: a second leave
// started here would close and end what the first is closing, and end the
// process while the first holds the start mutex. The first goes on,
// hurried (the process is ending), and the loop carries out the process's
// end once it is done. The display's end is posted now, after the close,
// in case Windows ends the process before that leave is done; with no
// time to wait, endDisplay pumps nothing here.
void Session::processEndInsideLeave()
{
    if (endsDisplay_)
        endDisplay(0, display_);
}

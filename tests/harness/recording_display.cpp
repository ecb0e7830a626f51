#include "recording_display.h"

#include "harness.h"
#include "waiting.h"
#include "zivoriz_client.h"

namespace {

const UINT kMarker = WM_APP + 7;

}  // namespace

RecordingDisplay::RecordingDisplay(DWORD msPerRequest, DWORD msPerClose)
    : msPerRequest_(msPerRequest), msPerClose_(msPerClose ? msPerClose : msPerRequest),
      heldEvent_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      releaseEvent_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      display_([this](UINT message, WPARAM wParam, LPARAM lParam) { return record(message, wParam, lParam); })
{
    ok(display_.window() != nullptr, "the recording display's window exists");
}

RecordingDisplay::~RecordingDisplay()
{
    holding_ = false;
    SetEvent(releaseEvent_);  // before the window is closed: its thread may be holding
    display_.close();
    CloseHandle(heldEvent_);
    CloseHandle(releaseEvent_);
}

void RecordingDisplay::hold() { holding_ = true; }

bool RecordingDisplay::waitForHeld(Request *request, DWORD timeoutMs)
{
    bool held = WaitForSingleObject(heldEvent_, timeoutMs) == WAIT_OBJECT_0;
    *request = held ? held_ : Request {};
    return held;
}

void RecordingDisplay::release(bool holdNext)
{
    holding_ = holdNext;
    SetEvent(releaseEvent_);
}

void RecordingDisplay::endWhileHeld()
{
    endOnRelease_ = true;
    release(false);
    for (int i = 0; i < 1000 && IsWindow(window()); i++)
        Sleep(5);
}

bool RecordingDisplay::sentWhileHeld() { return sentWhileHeld_; }

// On the display's thread, inside the request: a request sent meanwhile
// is seen arriving, and left queued until this one is answered.
void RecordingDisplay::holdUntilReleased(const Request &request)
{
    held_ = request;
    SetEvent(heldEvent_);
    const DWORD kLongestHoldMs = 60000;
    if (MsgWaitForMultipleObjects(1, &releaseEvent_, FALSE, kLongestHoldMs, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        sentWhileHeld_ = true;
        WaitForSingleObject(releaseEvent_, kLongestHoldMs);
    }
    if (endOnRelease_) {
        DestroyWindow(window());
        ExitThread(0);  // the request is never answered
    }
}

bool RecordingDisplay::record(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PROGRESS_REMOTE && message != WM_COMMAND && message != kMarker)
        return false;
    bool request = message == WM_PROGRESS_REMOTE;
    bool sentMeanwhile = request && busy_;
    if (request && holding_)
        holdUntilReleased({message, wParam, lParam});
    if (request && msPerRequest_) {
        busy_ = true;
        Sleep(wParam == PROGRESS_CLOSE ? msPerClose_ : msPerRequest_);
        // A request sent meanwhile is handled now, inside this one, where
        // it is seen to have come before this one was answered.
        MSG pending;
        PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);
        busy_ = false;
    }
    // Recorded once handled, as a window shows a value once drawn.
    EnterCriticalSection(&lock_.section);
    if (message == kMarker)
        markersSeen_ = (LONG)wParam;
    else
        received_.push_back({message, wParam, lParam});
    sentWhileBusy_ = sentWhileBusy_ || sentMeanwhile;
    LeaveCriticalSection(&lock_.section);
    return true;
}

bool RecordingDisplay::sentWhileBusy()
{
    EnterCriticalSection(&lock_.section);
    bool sent = sentWhileBusy_;
    LeaveCriticalSection(&lock_.section);
    return sent;
}

std::vector<Request> RecordingDisplay::requests()
{
    static LONG nextMarker = 1;
    LONG marker = nextMarker++;
    if (IsWindow(window())) {
        zivoriz_post_message(window(), kMarker, marker, 0, 5000);
        ok(waitFor([&] {
               EnterCriticalSection(&lock_.section);
               bool seen = markersSeen_ == marker;
               LeaveCriticalSection(&lock_.section);
               return seen;
           }),
           "the recording display handled what was posted to it");
    }
    return handledSoFar();
}

std::vector<Request> RecordingDisplay::handledSoFar()
{
    EnterCriticalSection(&lock_.section);
    std::vector<Request> copy = received_;
    LeaveCriticalSection(&lock_.section);
    return copy;
}

Request openRequest() { return {WM_PROGRESS_REMOTE, PROGRESS_OPEN, 0}; }
Request closeRequest() { return {WM_PROGRESS_REMOTE, PROGRESS_CLOSE, 0}; }
Request setRequest(LPARAM percent) { return {WM_PROGRESS_REMOTE, PROGRESS_SET, percent}; }

std::string describe(const std::vector<Request> &requests)
{
    std::string text;
    for (const Request &r : requests) {
        if (!text.empty())
            text += " ";
        if (r.message == WM_COMMAND)
            text += "command " + std::to_string(r.wParam);
        else if (r.wParam == PROGRESS_OPEN)
            text += "open";
        else if (r.wParam == PROGRESS_CLOSE)
            text += "close";
        else if (r.wParam == PROGRESS_SET)
            text += std::to_string((long)r.lParam);
        else
            text += "code " + std::to_string(r.wParam);
    }
    return "[" + text + "]";
}

#include "message_waits.h"

#include "waiting.h"

void readThreadMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

Woken waitUnlessInterrupted(HANDLE object, DWORD timeoutMs, HANDLE interrupt)
{
    HANDLE handles[] = {object, interrupt};
    DWORD count = interrupt ? 2 : 1;
    DWORD begun = GetTickCount();
    for (;;) {
        DWORD left = timeoutMs == INFINITE ? INFINITE : timeLeft(timeoutMs, begun);
        DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0 + count) {
            readThreadMessages();
            continue;
        }
        if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0)
            return Woken::kSignalled;
        return woken == WAIT_OBJECT_0 + 1 ? Woken::kInterrupted : Woken::kTimedOut;
    }
}

bool interruptedInPause(HANDLE interrupt)
{
    DWORD count = interrupt ? 1 : 0;
    DWORD woken = MsgWaitForMultipleObjectsEx(count, &interrupt, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 + count)
        readThreadMessages();
    return interrupt && woken == WAIT_OBJECT_0;
}

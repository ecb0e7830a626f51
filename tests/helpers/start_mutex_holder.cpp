// Holds progressctl's start mutex until it is killed, as a client does
// that is killed while it starts a display. Sets the event named
// "Local\ZivoRiz.test.start-mutex-held.PID" (its own process id) once it
// holds the mutex.
#include <windows.h>

#include <string>

#include "start_mutex.h"

int main()
{
    DisplayLock lock(INFINITE);
    std::string name = "Local\\ZivoRiz.test.start-mutex-held." + std::to_string(GetCurrentProcessId());
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!lock.held() || !held)
        return 1;
    SetEvent(held);
    Sleep(INFINITE);
}

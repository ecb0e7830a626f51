#include "client_windows.h"

#include "display_access.h"
#include "zivoriz_client.h"

const char kClientWindowClass[] = "ZivoRizClient";

std::string clientWindowTitle(DWORD displayPid) { return "client of " + std::to_string(displayPid); }

std::vector<DWORD> drivingClients(DWORD displayPid)
{
    std::vector<DWORD> clients;
    for (HWND window : windowsOf(0, kClientWindowClass, clientWindowTitle(displayPid).c_str()))
        if (GetWindowLongPtrA(window, GWLP_USERDATA) == kClientDriving)
            clients.push_back(zivoriz_window_pid(window));
    return clients;
}

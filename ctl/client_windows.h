// The hidden window by which a running pipe or run says whom it drives;
// its GWLP_USERDATA says how, and can be read by any process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

extern const char kClientWindowClass[];
std::string clientWindowTitle(DWORD displayPid);
enum ClientState {
    kClientLeft = 0,
    kClientDriving = 1,
};
std::vector<DWORD> drivingClients(DWORD displayPid);  // their process ids

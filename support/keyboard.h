// Keys typed through SendInput, as a user types them: pressed in order,
// released in reverse. Whoever types checks first that the right window
// has the keyboard.
#pragma once

#include <windows.h>

#include <vector>

// How many of the key events SendInput took.
inline UINT sendKeyPresses(const std::vector<WORD> &virtualKeysDown)
{
    std::vector<INPUT> inputs;
    for (WORD key : virtualKeysDown) {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = virtualKeysDown.rbegin(); key != virtualKeysDown.rend(); ++key) {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    return SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

// The displays that run on this desktop, for tests that have it to
// themselves.
#pragma once

#include <string>

int runningDisplayCount();
// Asks every display to end, and checks that they did.
void endEveryDisplay();
// What the one display's progress window shows, "" with none.
std::string shownText();

// The displays that run on this desktop, for tests that have it to
// themselves.
#pragma once

int runningDisplayCount();

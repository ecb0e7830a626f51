/* What the program's source files share. */
#ifndef ZIVORIZ_H
#define ZIVORIZ_H

#include <windows.h>

extern HINSTANCE g_instance;

/* Main window */
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Menu commands and About box */
LRESULT HandleMenuCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* Progress window */
HWND OpenProgressWindow(void);
void ShowProgressPercent(HWND window, int percent);
void CloseProgressWindow(HWND window);
INT_PTR CALLBACK ProgressWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* Remote control */
LRESULT HandleRemoteRequest(WPARAM code, LPARAM percent);

#endif

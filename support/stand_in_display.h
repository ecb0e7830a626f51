// A window of the display's class and title in this process, on a thread
// of its own, standing in for ZivoRiz so that what clients send it can be
// seen exactly. Used by the tests and the benchmarks.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "remote_protocol.h"

class StandInDisplay {
public:
    // Called on the display's thread with every message before the
    // default handling; true means handled, answered with 0.
    using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit StandInDisplay(Handler handler) : handler_(std::move(handler))
    {
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ready_ = ready;
        thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
        WaitForSingleObject(ready, 5000);
        CloseHandle(ready);
    }
    ~StandInDisplay()
    {
        close();
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
    }
    StandInDisplay(const StandInDisplay &) = delete;
    StandInDisplay &operator=(const StandInDisplay &) = delete;

    HWND window() const { return window_; }

    // The display "ends": its window goes, and with it its thread.
    void close()
    {
        if (IsWindow(window_))
            PostMessageA(window_, WM_CLOSE, 0, 0);
        for (int i = 0; i < 1000 && IsWindow(window_); i++)
            Sleep(5);
    }

private:
    static DWORD WINAPI run(void *context)
    {
        StandInDisplay *self = static_cast<StandInDisplay *>(context);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = ZIVORIZ_WINDOW_CLASS;
        RegisterClassA(&windowClass);
        self->createWindow();
        SetEvent(self->ready_);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        return 0;
    }

    void createWindow()
    {
        window_ = CreateWindowExA(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), this);
    }

    // Told to exit, a display's window goes, so that no client finds it
    // again; this one then comes back at once as a new window of the same
    // process, for the next client.
    void comeBackAfterExit(HWND window)
    {
        restarting_ = true;
        DestroyWindow(window);
        restarting_ = false;
        createWindow();
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              (LONG_PTR)reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        auto *self = reinterpret_cast<StandInDisplay *>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message != WM_NCCREATE && self->handler_(message, wParam, lParam)) {
            if (message == WM_COMMAND && LOWORD(wParam) == ZIVORIZ_CMD_EXIT)
                self->comeBackAfterExit(window);
            return 0;
        }
        if (message == WM_DESTROY && !(self && self->restarting_))
            PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    }

    Handler handler_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    std::atomic<HWND> window_ {nullptr};  // written on the display's thread, read by the test's
    bool restarting_ = false;  // the display's thread only
};

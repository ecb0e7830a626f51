// Renders pictures of ZivoRiz as a user sees it, as PNG files:
//   screenshots OUTDIR
// Run on a desktop of its own (tools/screenshots uses a private Xvfb).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "built_programs.h"
#include "keyboard.h"
#include "waiting.h"
#include "zivoriz_client.h"

// PNG through stb's writer (Debian's libstb-dev), compressed.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace {

// What the screen shows inside rect, margin included.
void capture(RECT rect, const std::string &path)
{
    const int margin = 8;
    InflateRect(&rect, margin, margin);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    std::vector<uint8_t> rgb;
    const uint8_t *pixel = static_cast<const uint8_t *>(bits);
    for (int i = 0; i < width * height; i++, pixel += 4) {
        rgb.push_back(pixel[2]);
        rgb.push_back(pixel[1]);
        rgb.push_back(pixel[0]);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::string png;
    stbi_write_png_compression_level = 9;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) { static_cast<std::string *>(context)->append((char *)data, size); },
        &png, width, height, 3, rgb.data(), width * 3);
    std::ofstream(path, std::ios::binary) << png;
    std::printf("wrote %s (%dx%d)\n", path.c_str(), width, height);
}

RECT windowRect(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    return rect;
}

// Lets the display paint before the picture is taken.
void settle() { Sleep(500); }


}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR\n");
        return 2;
    }
    std::string folder = std::string(argv[1]) + "\\";
    std::string exe = builtProgram("ZivoRiz.exe");
    PROCESS_INFORMATION process;
    HWND display = zivoriz_start(exe.c_str(), "", -1, 15000, &process);
    if (!display) {
        std::fprintf(stderr, "screenshots: %s did not start\n", exe.c_str());
        return 1;
    }
    ZivorizWindowList found;

    zivoriz_send(display, PROGRESS_OPEN, 0, 15000, nullptr);
    zivoriz_find_progress_windows(process.dwProcessId, &found);
    HWND progress = found.stored ? found.windows[0] : nullptr;
    settle();
    capture(windowRect(progress), folder + "progress-0.png");
    zivoriz_send(display, PROGRESS_SET, 42, 15000, nullptr);
    settle();
    capture(windowRect(progress), folder + "progress-42.png");
    zivoriz_send(display, PROGRESS_CLOSE, 0, 15000, nullptr);

    zivoriz_post_command(display, ZIVORIZ_CMD_ABOUT, 1000);
    waitFor([&] {
        return zivoriz_find_windows(process.dwProcessId, "#32770", "About", &found) && IsWindowVisible(found.windows[0]);
    });
    HWND about = found.windows[0];
    settle();
    capture(windowRect(about), folder + "about.png");
    zivoriz_post_command(about, IDOK, 1000);
    waitFor([&] { return !IsWindow(about); });

    ShowWindow(display, SW_SHOWNORMAL);
    SetWindowPos(display, HWND_TOP, 40, 40, 360, 200, 0);
    SetForegroundWindow(display);
    settle();
    capture(windowRect(display), folder + "main-window.png");

    sendKeyPresses({VK_MENU, 'F'});
    waitFor([&] { return zivoriz_find_windows(process.dwProcessId, "#32768", "", &found) > 0; });
    settle();
    RECT both = windowRect(display), menu = windowRect(found.windows[0]);
    UnionRect(&both, &both, &menu);
    capture(both, folder + "file-menu.png");
    sendKeyPresses({VK_ESCAPE});
    sendKeyPresses({VK_ESCAPE});

    zivoriz_post_command(display, ZIVORIZ_CMD_EXIT, 1000);
    WaitForSingleObject(process.hProcess, 5000);
    return 0;
}

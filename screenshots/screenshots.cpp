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
#include "zivoriz_client.h"

namespace {

uint32_t crc32(const uint8_t *data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBigEndian(std::string &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

void chunk(std::string &png, const char *type, const std::string &data)
{
    putBigEndian(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    putBigEndian(png, crc32(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
}

// RGB rows in a zlib stream of stored (uncompressed) blocks: no zlib needed.
std::string encodePng(int width, int height, const std::vector<uint8_t> &rgb)
{
    std::string raw;
    for (int y = 0; y < height; y++) {
        raw += char(0);
        raw.append(reinterpret_cast<const char *>(&rgb[y * width * 3]), width * 3);
    }
    std::string zlib = "\x78\x01";
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib += char(at + length == raw.size() ? 1 : 0);
        zlib += char(length & 0xFF);
        zlib += char(length >> 8);
        zlib += char(~length & 0xFF);
        zlib += char((~length >> 8) & 0xFF);
        zlib.append(raw, at, length);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(zlib, (b << 16) | a);

    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    return png;
}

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
    std::ofstream(path, std::ios::binary) << encodePng(width, height, rgb);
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

template <class Condition>
bool waitFor(Condition condition)
{
    for (int i = 0; i < 2000; i++, Sleep(5))
        if (condition())
            return true;
    return false;
}

void typeKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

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

    typeKeys({VK_MENU, 'F'});
    waitFor([&] { return zivoriz_find_windows(process.dwProcessId, "#32768", "", &found) > 0; });
    settle();
    RECT both = windowRect(display), menu = windowRect(found.windows[0]);
    UnionRect(&both, &both, &menu);
    capture(both, folder + "file-menu.png");
    typeKeys({VK_ESCAPE});
    typeKeys({VK_ESCAPE});

    zivoriz_post_command(display, ZIVORIZ_CMD_EXIT, 1000);
    WaitForSingleObject(process.hProcess, 5000);
    return 0;
}

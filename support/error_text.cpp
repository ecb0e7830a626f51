#include "error_text.h"

std::wstring escaped(const std::wstring &text)
{
    static const wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\t')
            out += L"\\t";
        else if (c == 0x1B)
            out += L"\\e";
        else if (c < 0x20 || c == 0x7F)
            out += std::wstring(L"\\x") + hex[c >> 4] + hex[c & 15];
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            // C1 controls (0x9B opens an escape sequence on some terminals) and line separators
            out += std::wstring(L"\\u{") + hex[c >> 12] + hex[(c >> 8) & 15] + hex[(c >> 4) & 15] + hex[c & 15] + L"}";
        else
            out += c;
    }
    return out;
}

std::wstring errorText(DWORD error)
{
    wchar_t *text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                      | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, (wchar_t *)&text, 0, nullptr);
    std::wstring message(text ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        message = L"Unknown error.";
    // Inserts are not filled ("Bad EXE format for %1."): one never left showing.
    for (size_t at; (at = message.find(L"%1")) != std::wstring::npos;)
        message.replace(at, 2, L"the file");
    return escaped(message) + L" (error " + std::to_wstring(error) + L")";
}

#include "folder_names.h"

#include "full_path.h"
#include "path_entries.h"

#include <windows.h>

#include <vector>

namespace folder_names {

namespace {

// How long the root is: "C:\" or "\\server\share\"; 0 for anything else.
size_t rootLength(const std::wstring &path)
{
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\')
        return 3;
    if (path.size() < 3 || path.compare(0, 2, L"\\\\") != 0 || path[2] == L'?' || path[2] == L'.')
        return 0;
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2)
        return 0;
    size_t share = path.find(L'\\', server + 1);
    if (share == server + 1)
        return 0;
    return share == std::wstring::npos ? path.size() : share + 1;
}

// The long name of a path that exists; empty if it does not.
std::wstring longPath(const std::wstring &path)
{
    std::wstring result(32768, L'\0');
    DWORD length = GetLongPathNameW(path.c_str(), &result[0], (DWORD)result.size());
    if (length == 0 || length >= result.size())
        return L"";
    result.resize(length);
    return result;
}

}  // namespace

std::wstring canonical(const std::wstring &folder)
{
    std::wstring typed = folder;
    for (wchar_t &c : typed)
        if (c == L'/')
            c = L'\\';
    if (rootLength(typed) == 0)
        return L"";  // relative, or a device path: nothing to install into
    std::wstring full = fullPath(typed);
    size_t root = rootLength(full);
    if (root == 0)
        return L"";
    std::vector<std::wstring> names;
    for (size_t begin = root; begin < full.size();) {
        size_t end = full.find(L'\\', begin);
        if (end == std::wstring::npos)
            end = full.size();
        std::wstring name = full.substr(begin, end - begin);
        size_t kept = name.find_last_not_of(L". ");
        if (!name.empty() && kept == std::wstring::npos)
            return L"";
        if (!name.empty())
            names.push_back(name.substr(0, kept + 1));
        begin = end + 1;
    }
    std::wstring result = full.substr(0, root);
    if (result[1] == L':')
        result[0] = towupper(result[0]);
    // The longest part that exists, in its long spelling, then the rest.
    for (size_t existing = names.size() + 1; existing-- > 0;) {
        std::wstring head = result;
        for (size_t i = 0; i < existing; i++)
            head += (i ? L"\\" : L"") + names[i];
        std::wstring spelled = longPath(head);
        if (spelled.empty())
            continue;
        if (spelled.size() > root && spelled.back() == L'\\')
            spelled.pop_back();
        for (size_t i = existing; i < names.size(); i++)
            spelled += (spelled.back() == L'\\' ? L"" : L"\\") + names[i];
        if (spelled[1] == L':')
            spelled[0] = towupper(spelled[0]);
        return spelled;
    }
    for (size_t i = 0; i < names.size(); i++)
        result += (i ? L"\\" : L"") + names[i];
    return result;
}

bool isWithin(const std::wstring &inner, const std::wstring &outer)
{
    for (std::wstring folder = inner; !folder.empty(); folder = parentOf(folder))
        if (path_entries::sameFolder(folder, outer))
            return true;
    return false;
}

bool isRemote(const std::wstring &folder)
{
    size_t root = rootLength(folder);
    if (root == 0)
        return false;
    return folder[1] != L':' || GetDriveTypeW(folder.substr(0, root).c_str()) == DRIVE_REMOTE;
}

std::wstring parentOf(const std::wstring &folder)
{
    size_t root = rootLength(folder);
    if (root == 0 || folder.size() <= root)
        return L"";
    size_t separator = folder.find_last_of(L'\\');
    return separator < root ? folder.substr(0, root) : folder.substr(0, separator);
}

}  // namespace folder_names

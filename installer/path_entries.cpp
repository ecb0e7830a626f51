#include "path_entries.h"

#include <windows.h>

namespace path_entries {

namespace {

std::wstring withoutTrailingBackslashes(const std::wstring &text)
{
    size_t end = text.find_last_not_of(L'\\');
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

// The folder as Windows opens it: "C:\Z.", "C:\Z " and "C:\Z\" are C:\Z
// (an older setup wrote the folder into the PATH as it was typed). A
// name of dots alone ("..") is left whole: it names another folder.
std::wstring asOpened(const std::wstring &entry)
{
    std::wstring text = withoutTrailingBackslashes(entry);
    size_t nameStart = text.find_last_of(L'\\') + 1;  // 0 when there is none
    size_t kept = text.find_last_not_of(L". ");
    if (kept != std::wstring::npos && kept >= nameStart && text.find_first_not_of(L'.', nameStart) != std::wstring::npos)
        text.resize(kept + 1);
    return text;
}

// Calls what for each entry with its position and length; stops when it
// returns false.
template <typename Visit> void forEachEntry(const std::wstring &value, Visit what)
{
    size_t begin = 0;
    for (;;) {
        size_t end = value.find(L';', begin);
        size_t length = (end == std::wstring::npos ? value.size() : end) - begin;
        if (!what(begin, length) || end == std::wstring::npos)
            return;
        begin = end + 1;
    }
}

}  // namespace

bool sameFolder(const std::wstring &entry, const std::wstring &folder)
{
    std::wstring a = asOpened(entry), b = asOpened(folder);
    if (a.empty() || b.empty())
        return false;
    // Ordinal, as the file system compares names; not the user's locale.
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_EQUAL;
}

bool contains(const std::wstring &value, const std::wstring &folder)
{
    bool found = false;
    forEachEntry(value, [&](size_t begin, size_t length) {
        found = sameFolder(value.substr(begin, length), folder);
        return !found;
    });
    return found;
}

std::wstring withAdded(const std::wstring &value, const std::wstring &folder)
{
    if (value.empty())
        return folder;
    if (value.back() == L';')
        return value + folder + L";";
    return value + L";" + folder;
}

bool removeLast(std::wstring *value, const std::wstring &folder)
{
    size_t foundAt = std::wstring::npos, foundLength = 0;
    forEachEntry(*value, [&](size_t begin, size_t length) {
        if (sameFolder(value->substr(begin, length), folder)) {
            foundAt = begin;
            foundLength = length;
        }
        return true;
    });
    if (foundAt == std::wstring::npos)
        return false;
    if (foundAt + foundLength < value->size())
        value->erase(foundAt, foundLength + 1);  // the entry and the ';' after it
    else if (foundAt > 0)
        value->erase(foundAt - 1, foundLength + 1);  // the last one: the ';' before it
    else
        value->clear();
    return true;
}

bool canBeEntry(const std::wstring &folder, bool valueExpands)
{
    return !folder.empty() && folder.find(L';') == std::wstring::npos
        && (!valueExpands || folder.find(L'%') == std::wstring::npos);
}

Removal removeEntry(std::wstring *value, const std::wstring &folder, bool valueWasCreated)
{
    if (!removeLast(value, folder))
        return Removal::kNotFound;
    return valueWasCreated && value->empty() ? Removal::kDeleteValue : Removal::kWriteValue;
}

}  // namespace path_entries

// The PATH as a list of ';'-separated entries, edited so that an entry
// added and then removed gives back the value byte for byte. Pure string
// work: the registry is setup_helper's.
#pragma once

#include <string>

namespace path_entries {

// The longest value an environment variable may hold, in characters.
const size_t kLongestValue = 32767;

// Whether two entries name the same folder: letter case, trailing
// backslashes and a name's trailing dots and spaces do not count.
bool sameFolder(const std::wstring &entry, const std::wstring &folder);

// Whether some entry of the value names the folder.
bool contains(const std::wstring &value, const std::wstring &folder);

// The value with the folder added as its last entry. A trailing ';' stays
// last, so that removing the entry again restores the value exactly.
std::wstring withAdded(const std::wstring &value, const std::wstring &folder);

// The value without its last entry that names the folder, and one of the
// separators beside it (the one after it, if any); false if none does.
bool removeLast(std::wstring *value, const std::wstring &folder);

// Whether the folder can stand as one entry: a ';' would split it in two,
// and a '%' in a value that Windows expands could be read as a variable.
bool canBeEntry(const std::wstring &folder, bool valueExpands);

// What an uninstall does with the value once its entry is taken out.
enum class Removal {
    kNotFound,     // no entry names the folder: nothing to write
    kWriteValue,   // the value without the entry
    kDeleteValue,  // the install made the value, and nothing else is in it
};
Removal removeEntry(std::wstring *value, const std::wstring &folder, bool valueWasCreated);

}  // namespace path_entries

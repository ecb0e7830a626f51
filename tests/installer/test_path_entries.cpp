// The installer's PATH edit, in-process: an entry added and removed gives
// back the value byte for byte, whatever its length and shape; an entry
// is a whole ';'-separated item, without regard to case or a trailing
// backslash; only the entry added is removed.
#include "harness.h"
#include "utf.h"
#include "path_entries.h"

#include <string>

namespace {

const std::wstring kFolder = L"C:\\Program Files\\ZivoRiz";


// A PATH of exactly length characters, of entries like a developer's.
std::wstring pathOfLength(size_t length)
{
    std::wstring value;
    for (int i = 0; value.size() < length; i++)
        value += (value.empty() ? L"" : L";") + std::wstring(L"C:\\Tools\\tool") + std::to_wstring(i) + L"\\bin";
    value.resize(length);
    if (value.back() == L';' || value.back() == L'\\')
        value.back() = L'x';
    return value;
}

void test_add_then_remove_restores_the_value()
{
    std::wstring cases[] = {
        L"",
        L";",
        L"C:\\Windows\\system32",
        L"C:\\Windows\\system32;",
        L"C:\\Windows\\system32;;C:\\Windows",
        L"%SystemRoot%\\system32;%SystemRoot%",
        L"C:\\Program Files\\ZivoRiz Tools\\bin",                // a sibling whose name starts the same
        L"C:\\A;C:\\Program Files\\ZivoRizzy;C:\\B",
        L"D:\\Program Files\\ZivoRiz;C:\\A",                      // the same name on another drive
        pathOfLength(1000), pathOfLength(1023), pathOfLength(1024), pathOfLength(1500),
        pathOfLength(9000), pathOfLength(30000), pathOfLength(30000) + L";",
    };
    for (const std::wstring &before : cases) {
        ok(!path_entries::contains(before, kFolder), "\"%.60s\" (%u characters) does not hold the folder",
           utf8(before).c_str(), (unsigned)before.size());
        std::wstring added = path_entries::withAdded(before, kFolder);
        ok(path_entries::contains(added, kFolder), "after the add, %u characters hold the folder",
           (unsigned)before.size());
        ok(added.size() == before.size() + kFolder.size() + (before.empty() ? 0 : 1),
           "the add of %u characters adds the folder and one separator, got %u", (unsigned)before.size(),
           (unsigned)added.size());
        ok(added.compare(0, before.size(), before) == 0 || before.back() == L';',
           "what was there (%u characters) stays first, unchanged", (unsigned)before.size());
        std::wstring after = added;
        ok(path_entries::removeLast(&after, kFolder), "the entry added is found again");
        ok(after == before, "the value of %u characters comes back exactly, got %u characters: \"%.60s\"",
           (unsigned)before.size(), (unsigned)after.size(), utf8(after).c_str());
    }
}

void test_entries_are_whole_items_in_any_case()
{
    const struct {
        const wchar_t *value;
        bool holdsFolder;
    } cases[] = {
        {L"C:\\Program Files\\ZivoRiz", true},
        {L"c:\\program files\\zivoriz", true},
        {L"C:\\A;C:\\PROGRAM FILES\\ZIVORIZ\\;C:\\B", true},
        {L"C:\\Program Files\\ZivoRiz\\\\", true},
        {L"C:\\Program Files\\ZivoRiz Tools\\bin", false},
        {L"C:\\Program Files\\ZivoRiz2", false},
        {L"C:\\Program Files", false},
        {L"\"C:\\Program Files\\ZivoRiz\";C:\\A", false},  // quoted: another item to cmd
        {L"X;C:\\Program Files\\ZivoRiz;X", true},
        // Windows drops a name's trailing dots and spaces: an older setup's entry as typed.
        {L"C:\\Program Files\\ZivoRiz.", true},
        {L"C:\\Program Files\\ZivoRiz. .\\", true},
        {L"C:\\Program Files\\ZivoRiz.x", false},
        {L"C:\\Program Files\\ZivoRiz\\..", false},  // its parent
        {L"C:\\Program Files\\ZivoRiz\\...", false},
        {L";;", false},
    };
    for (const auto &c : cases)
        ok(path_entries::contains(c.value, kFolder) == c.holdsFolder, "\"%s\" %s the folder",
           utf8(c.value).c_str(), c.holdsFolder ? "holds" : "does not hold");
}

void test_remove_takes_only_one_entry_and_its_separator()
{
    const struct {
        const wchar_t *before, *after;
        bool found;
    } cases[] = {
        {L"C:\\A;C:\\Program Files\\ZivoRiz;C:\\B", L"C:\\A;C:\\B", true},
        {L"C:\\Program Files\\ZivoRiz;C:\\B", L"C:\\B", true},
        {L"C:\\A;C:\\Program Files\\ZivoRiz", L"C:\\A", true},
        {L"C:\\Program Files\\ZivoRiz", L"", true},
        {L"C:\\A;C:\\Program Files\\ZivoRiz.", L"C:\\A", true},
        // The last of two is the one an install appends; the user's own stays.
        {L"c:\\program files\\zivoriz\\;C:\\A;C:\\Program Files\\ZivoRiz", L"c:\\program files\\zivoriz\\;C:\\A", true},
        {L"C:\\A;C:\\Program Files\\ZivoRiz Tools\\bin", L"C:\\A;C:\\Program Files\\ZivoRiz Tools\\bin", false},
        {L"", L"", false},
    };
    for (const auto &c : cases) {
        std::wstring value = c.before;
        bool found = path_entries::removeLast(&value, kFolder);
        ok(found == c.found && value == c.after, "removing from \"%s\": %s \"%s\", got %s \"%s\"",
           utf8(c.before).c_str(), c.found ? "found, leaving" : "not found, leaving", utf8(c.after).c_str(),
           found ? "found" : "not found", utf8(value).c_str());
    }
}

// A folder may come with its own trailing backslash, and an entry with
// or without one: the same folder, found once, never added twice, and
// taken out again at removal.
void test_a_folder_with_its_own_trailing_backslash()
{
    const struct {
        const wchar_t *value, *folder;
        bool holds;
        const wchar_t *afterRemoval;
    } cases[] = {
        {L"C:\\A;C:\\Z", L"C:\\Z\\", true, L"C:\\A"},
        {L"C:\\Z;C:\\A", L"C:\\Z\\", true, L"C:\\A"},
        {L"C:\\A;C:\\Z\\", L"C:\\Z", true, L"C:\\A"},
        {L"C:\\A;C:\\Z\\", L"C:\\Z\\", true, L"C:\\A"},
        {L"C:\\Z", L"C:\\Z\\\\", true, L""},
        {L"C:\\A;C:\\Zz", L"C:\\Z\\", false, L"C:\\A;C:\\Zz"},
        {L"C:\\A;C:\\", L"C:\\Z\\", false, L"C:\\A;C:\\"},
    };
    for (const auto &c : cases) {
        ok(path_entries::contains(c.value, c.folder) == c.holds, "\"%s\" %s \"%s\"", utf8(c.value).c_str(),
           c.holds ? "holds" : "does not hold", utf8(c.folder).c_str());
        std::wstring added = path_entries::contains(c.value, c.folder) ? c.value : path_entries::withAdded(c.value, c.folder);
        ok(path_entries::contains(added, c.folder), "after an add, \"%s\" holds \"%s\"", utf8(added).c_str(),
           utf8(c.folder).c_str());
        std::wstring value = c.value;
        bool removed = path_entries::removeLast(&value, c.folder);
        ok(removed == c.holds && value == c.afterRemoval, "removing \"%s\" from \"%s\" leaves \"%s\", got \"%s\"",
           utf8(c.folder).c_str(), utf8(c.value).c_str(), utf8(c.afterRemoval).c_str(), utf8(value).c_str());
    }
}

// The uninstall of a value the install made: entries added to it since
// stay; the value goes only when nothing else is left in it.
void test_a_value_the_install_made_keeps_what_was_added_since()
{
    using path_entries::Removal;
    const struct {
        const wchar_t *before;
        bool valueWasCreated;
        Removal removal;
        const wchar_t *after;
    } cases[] = {
        {L"C:\\Program Files\\ZivoRiz", true, Removal::kDeleteValue, L""},
        {L"C:\\Program Files\\ZivoRiz;C:\\Later", true, Removal::kWriteValue, L"C:\\Later"},
        {L"C:\\Earlier;C:\\Program Files\\ZivoRiz", true, Removal::kWriteValue, L"C:\\Earlier"},
        {L"C:\\Later;C:\\Program Files\\ZivoRiz;D:\\Later", true, Removal::kWriteValue, L"C:\\Later;D:\\Later"},
        // A value that was there, empty, before the install: written back empty.
        {L"C:\\Program Files\\ZivoRiz", false, Removal::kWriteValue, L""},
        {L"C:\\Later", true, Removal::kNotFound, L"C:\\Later"},
    };
    for (const auto &c : cases) {
        std::wstring value = c.before;
        Removal removal = path_entries::removeEntry(&value, kFolder, c.valueWasCreated);
        ok(removal == c.removal && value == c.after, "removing from \"%s\" (%s): removal %d leaving \"%s\", got %d \"%s\"",
           utf8(c.before).c_str(), c.valueWasCreated ? "made by the install" : "there before", (int)c.removal,
           utf8(c.after).c_str(), (int)removal, utf8(value).c_str());
    }
}

// A ';' splits a folder into two entries, one of them relative; a '%'
// reads as a variable where the value is expanded.
void test_folders_that_cannot_stand_as_one_entry()
{
    const struct {
        const wchar_t *folder;
        bool valueExpands, canBe;
    } cases[] = {
        {L"C:\\Program Files\\ZivoRiz", true, true},
        {L"C:\\My;Dir\\ZivoRiz", false, false},
        {L"C:\\My;Dir\\ZivoRiz", true, false},
        {L"C:\\ZivoRiz;", false, false},
        {L"C:\\100%\\ZivoRiz", true, false},
        {L"C:\\100%\\ZivoRiz", false, true},
        {L"C:\\%TEMP%", true, false},
        {L"", false, false},
    };
    for (const auto &c : cases)
        ok(path_entries::canBeEntry(c.folder, c.valueExpands) == c.canBe, "\"%s\" %s one entry of a %s value",
           utf8(c.folder).c_str(), c.canBe ? "can be" : "cannot be", c.valueExpands ? "REG_EXPAND_SZ" : "REG_SZ");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"add_then_remove_restores_the_value", test_add_then_remove_restores_the_value},
        {"entries_are_whole_items_in_any_case", test_entries_are_whole_items_in_any_case},
        {"remove_takes_only_one_entry_and_its_separator", test_remove_takes_only_one_entry_and_its_separator},
        {"a_folder_with_its_own_trailing_backslash", test_a_folder_with_its_own_trailing_backslash},
        {"a_value_the_install_made_keeps_what_was_added_since", test_a_value_the_install_made_keeps_what_was_added_since},
        {"folders_that_cannot_stand_as_one_entry", test_folders_that_cannot_stand_as_one_entry},
    });
}

// The install folder's one spelling: every way of writing a folder that
// Windows opens as the same folder comes out the same, and a folder that
// exists comes out with its long names.
#include "folder_names.h"
#include "harness.h"
#include "utf.h"

#include <string>

namespace {

void test_spellings_of_one_folder_come_out_as_one()
{
    const struct {
        const wchar_t *typed, *canonical;
    } cases[] = {
        {L"C:\\ZivoRiz-none", L"C:\\ZivoRiz-none"},
        {L"C:\\ZivoRiz-none.", L"C:\\ZivoRiz-none"},
        {L"C:\\ZivoRiz-none. . ", L"C:\\ZivoRiz-none"},
        {L"C:\\ZivoRiz-none\\", L"C:\\ZivoRiz-none"},
        {L"C:\\ZivoRiz-none\\\\", L"C:\\ZivoRiz-none"},
        {L"C:\\Tools-none\\..\\ZivoRiz-none", L"C:\\ZivoRiz-none"},
        {L"C:\\.\\ZivoRiz-none", L"C:\\ZivoRiz-none"},
        {L"C:/Tools-none/ZivoRiz-none", L"C:\\Tools-none\\ZivoRiz-none"},
        {L"c:\\Tools-none\\ZivoRiz-none", L"C:\\Tools-none\\ZivoRiz-none"},
        {L"C:\\Tools-none.\\ZivoRiz-none", L"C:\\Tools-none\\ZivoRiz-none"},
        {L"C:\\Tools-none \\ZivoRiz-none", L"C:\\Tools-none\\ZivoRiz-none"},
        {L"C:\\My;Dir-none\\ZivoRiz", L"C:\\My;Dir-none\\ZivoRiz"},  // legal: refused later, as a PATH entry
        {L"C:\\", L"C:\\"},
        {L"C:\\ZivoRiz-none\\..", L"C:\\"},
        {L"\\\\server\\share\\ZivoRiz\\", L"\\\\server\\share\\ZivoRiz"},
        // Not a folder of a drive or a share.
        {L"", L""},
        {L"ZivoRiz", L""},
        {L"C:ZivoRiz", L""},
        {L"\\ZivoRiz", L""},
        {L"\\\\?\\C:\\ZivoRiz", L""},
        {L"\\\\.\\C:", L""},
        {L"\\\\server", L""},
    };
    for (const auto &c : cases) {
        std::wstring got = folder_names::canonical(c.typed);
        ok(got == c.canonical, "\"%s\" is spelled \"%s\", got \"%s\"", utf8(c.typed).c_str(),
           utf8(c.canonical).c_str(), utf8(got).c_str());
        if (!got.empty())
            ok(folder_names::canonical(got) == got, "\"%s\" stays as it is", utf8(got).c_str());
    }
}

// A folder that exists, named by its short (8.3) name and by its long one.
void test_a_folder_that_exists_gets_its_long_name()
{
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring parent = folder_names::canonical(temp);
    std::wstring folder = parent + L"\\ZivoRiz folder names " + std::to_wstring(GetCurrentProcessId());
    ok(CreateDirectoryW(folder.c_str(), nullptr), "made %s", utf8(folder).c_str());
    wchar_t shortName[MAX_PATH + 1] = L"";
    GetShortPathNameW(folder.c_str(), shortName, MAX_PATH + 1);
    if (std::wstring(shortName).empty() || folder == shortName) {
        skip("%s has no short name here: the file system makes none", utf8(folder).c_str());
    } else {
        const std::wstring typed[] = {shortName, std::wstring(shortName) + L"\\", std::wstring(shortName) + L".",
                                      std::wstring(shortName) + L"\\Inner-none"};
        const std::wstring expected[] = {folder, folder, folder, folder + L"\\Inner-none"};
        for (size_t i = 0; i < 4; i++) {
            std::wstring got = folder_names::canonical(typed[i]);
            ok(got == expected[i], "\"%s\" is spelled \"%s\", got \"%s\"", utf8(typed[i]).c_str(),
               utf8(expected[i]).c_str(), utf8(got).c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

void test_folders_within_and_above()
{
    const struct {
        const wchar_t *inner, *outer;
        bool within;
    } cases[] = {
        {L"C:\\Tools\\ZivoRiz", L"C:\\Tools", true},
        {L"C:\\Tools\\ZivoRiz", L"C:\\Tools\\ZivoRiz", true},
        {L"c:\\tools\\zivoriz", L"C:\\Tools", true},
        {L"C:\\Tools\\A\\B\\ZivoRiz", L"C:\\Tools\\A", true},
        {L"C:\\ToolsX\\ZivoRiz", L"C:\\Tools", false},  // a sibling whose name starts the same
        {L"C:\\Tools", L"C:\\Tools\\ZivoRiz", false},
        {L"D:\\Tools\\ZivoRiz", L"C:\\Tools", false},
        {L"C:\\Tools\\ZivoRiz", L"", false},
    };
    for (const auto &c : cases)
        ok(folder_names::isWithin(c.inner, c.outer) == c.within, "\"%s\" %s within \"%s\"", utf8(c.inner).c_str(),
           c.within ? "lies" : "does not lie", utf8(c.outer).c_str());
    const struct {
        const wchar_t *folder, *parent;
    } parents[] = {
        {L"C:\\Tools\\ZivoRiz", L"C:\\Tools"},
        {L"C:\\Tools", L"C:\\"},
        {L"C:\\", L""},
        {L"\\\\server\\share\\ZivoRiz", L"\\\\server\\share\\"},
        {L"\\\\server\\share", L""},
    };
    for (const auto &c : parents) {
        std::wstring got = folder_names::parentOf(c.folder);
        ok(got == c.parent, "\"%s\" is in \"%s\", got \"%s\"", utf8(c.folder).c_str(), utf8(c.parent).c_str(),
           utf8(got).c_str());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"spellings_of_one_folder_come_out_as_one", test_spellings_of_one_folder_come_out_as_one},
        {"a_folder_that_exists_gets_its_long_name", test_a_folder_that_exists_gets_its_long_name},
        {"folders_within_and_above", test_folders_within_and_above},
    });
}

// The installer's programs as Windows starts them: GUI programs, so that
// no console window shows, each with the manifest that says what rights
// it needs (without one, Windows guesses from the name: "setup" in it
// makes a program an installer that must be elevated).
#include "built_programs.h"
#include "harness.h"

#include <string>

namespace {

void test_each_is_a_gui_program_with_its_manifest()
{
    const struct {
        const char *program, *level;
    } cases[] = {
        {"setup_helper.exe", "asInvoker"},
        {"uninstall.exe", "requireAdministrator"},
    };
    for (const auto &c : cases) {
        std::string path = builtProgram(c.program);
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
        ok(module != nullptr, "%s loads as a data file (error %lu)", path.c_str(), GetLastError());
        if (!module)
            continue;
        const BYTE *base = (const BYTE *)((ULONG_PTR)module & ~(ULONG_PTR)3);
        const IMAGE_NT_HEADERS32 *nt =
            (const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
        ok(nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI, "%s is a GUI program, subsystem %u",
           c.program, nt->OptionalHeader.Subsystem);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
        ok(found != nullptr, "%s has a manifest (resource 1 of type RT_MANIFEST)", c.program);
        if (found) {
            const char *text = (const char *)LockResource(LoadResource(module, found));
            std::string manifest(text, SizeofResource(module, found));
            std::string wanted = std::string("<requestedExecutionLevel level=\"") + c.level + "\"";
            ok(manifest.find(wanted) != std::string::npos, "%s's manifest asks for %s", c.program, c.level);
        }
        FreeLibrary(module);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"each_is_a_gui_program_with_its_manifest", test_each_is_a_gui_program_with_its_manifest},
    });
}

// ZivoRiz.exe as a file: a 32-bit GUI program that needs only system DLLs.
#include "display_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> readProgram()
{
    std::ifstream in(builtProgram("ZivoRiz.exe"), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class T>
const T *at(const std::vector<uint8_t> &file, size_t offset)
{
    return offset + sizeof(T) <= file.size() ? reinterpret_cast<const T *>(file.data() + offset) : nullptr;
}

const IMAGE_NT_HEADERS32 *ntHeaders(const std::vector<uint8_t> &file)
{
    const IMAGE_DOS_HEADER *dos = at<IMAGE_DOS_HEADER>(file, 0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const IMAGE_NT_HEADERS32 *nt = at<IMAGE_NT_HEADERS32>(file, dos->e_lfanew);
    return nt && nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// File offset of a relative virtual address, through the section table.
size_t fileOffset(const std::vector<uint8_t> &file, const IMAGE_NT_HEADERS32 *nt, DWORD rva)
{
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; i++, section++)
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
            return rva - section->VirtualAddress + section->PointerToRawData;
    return file.size();
}

std::vector<std::string> importedDlls(const std::vector<uint8_t> &file, const IMAGE_NT_HEADERS32 *nt)
{
    std::vector<std::string> names;
    DWORD rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t offset = fileOffset(file, nt, rva);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR *import = at<IMAGE_IMPORT_DESCRIPTOR>(file, offset);
        if (!import || !import->Name)
            break;
        size_t nameAt = fileOffset(file, nt, import->Name);
        std::string name;
        for (; nameAt < file.size() && file[nameAt]; nameAt++)
            name += char(std::tolower(file[nameAt]));
        names.push_back(name);
    }
    return names;
}

void test_is_32bit_gui_program()
{
    std::vector<uint8_t> file = readProgram();
    const IMAGE_NT_HEADERS32 *nt = ntHeaders(file);
    ok(nt != nullptr, "ZivoRiz.exe is a PE file (%u bytes)", (unsigned)file.size());
    if (!nt)
        return;
    ok(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "machine i386, not 0x%04x", nt->FileHeader.Machine);
    ok(nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC, "PE32 optional header, not 0x%04x",
       nt->OptionalHeader.Magic);
    ok(nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI, "GUI subsystem, not %u",
       nt->OptionalHeader.Subsystem);
    ok(!(nt->FileHeader.Characteristics & IMAGE_FILE_DLL), "a program, not a DLL");
}

void test_imports_only_system_dlls()
{
    std::vector<uint8_t> file = readProgram();
    const IMAGE_NT_HEADERS32 *nt = ntHeaders(file);
    if (!nt) {
        ok(false, "ZivoRiz.exe is a PE file");
        return;
    }
    const char *system[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll"};
    std::vector<std::string> dlls = importedDlls(file, nt);
    ok(!dlls.empty(), "the import table lists DLLs");
    for (const std::string &dll : dlls)
        ok(std::find_if(std::begin(system), std::end(system), [&](const char *s) { return dll == s; })
               != std::end(system),
           "imports only system DLLs, not %s", dll.c_str());
    for (const char *needed : {"user32.dll", "comctl32.dll"})
        ok(std::find(dlls.begin(), dlls.end(), needed) != dlls.end(), "imports %s", needed);
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"is_32bit_gui_program", test_is_32bit_gui_program},
        {"imports_only_system_dlls", test_imports_only_system_dlls},
    });
}

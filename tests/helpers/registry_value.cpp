// A registry value as raw bytes in a file, so that a shell test can set a
// value of any size and type and compare it byte for byte afterwards
// (reg.exe's text cannot show a type change or a missing NUL).
//   registry_value get KEY NAME FILE         prints the type; 1 if absent
//   registry_value set KEY NAME TYPE FILE    TYPE: sz, expand_sz, binary, multi_sz, dword
//   registry_value delete KEY NAME
// KEY is under HKEY_LOCAL_MACHINE, seen as a 32-bit program sees it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const struct {
    const wchar_t *name;
    DWORD type;
} kTypes[] = {{L"sz", REG_SZ}, {L"expand_sz", REG_EXPAND_SZ}, {L"binary", REG_BINARY}, {L"multi_sz", REG_MULTI_SZ},
              {L"dword", REG_DWORD}};

bool readFile(const wchar_t *path, std::vector<BYTE> *data)
{
    FILE *file = _wfopen(path, L"rb");
    if (!file)
        return false;
    BYTE chunk[65536];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0)
        data->insert(data->end(), chunk, chunk + count);
    fclose(file);
    return true;
}

int get(HKEY key, const wchar_t *name, const wchar_t *path)
{
    DWORD type, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return 1;
    std::vector<BYTE> data(size + 1);
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return 2;
    FILE *file = _wfopen(path, L"wb");
    if (!file || fwrite(data.data(), 1, size, file) != size)
        return 2;
    fclose(file);
    for (const auto &known : kTypes)
        if (known.type == type)
            printf("%ls\n", known.name);
    return 0;
}

int set(HKEY key, const wchar_t *name, const std::wstring &typeName, const wchar_t *path)
{
    std::vector<BYTE> data;
    if (!readFile(path, &data))
        return 2;
    for (const auto &known : kTypes)
        if (typeName == known.name)
            return RegSetValueExW(key, name, 0, known.type, data.data(), (DWORD)data.size()) == ERROR_SUCCESS ? 0 : 2;
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4)
        return 2;
    std::wstring command = argv[1];
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 2;
    int status = 2;
    if (command == L"get" && argc == 5)
        status = get(key, argv[3], argv[4]);
    else if (command == L"set" && argc == 6)
        status = set(key, argv[3], argv[4], argv[5]);
    else if (command == L"delete" && argc == 4)
        status = RegDeleteValueW(key, argv[3]) == ERROR_SUCCESS ? 0 : 1;
    RegCloseKey(key);
    return status;
}

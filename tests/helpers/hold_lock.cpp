// Holds a named mutex as another setup would: takes it, says "held" on
// standard output, and keeps it until killed or MS milliseconds passed.
//   hold_lock NAME MS
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 2;
    HANDLE lock = CreateMutexW(nullptr, TRUE, argv[1]);
    if (!lock || GetLastError() == ERROR_ALREADY_EXISTS)
        return 1;
    printf("held\n");
    fflush(stdout);
    Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
    return 0;
}

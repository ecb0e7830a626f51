// progressctl's entry. Arguments arrive as UTF-16: the ANSI conversion
// would turn look-alike characters (fullwidth digits, say) into ASCII and
// characters outside the code page into '?'.
#include "progressctl.h"

#ifdef __MINGW32__
// Arguments are never expanded as wildcards, whichever runtime links this.
extern "C" {
int _dowildcard = 0;
}
#endif

int wmain(int argc, wchar_t **argv)
{
    return progressctlMain(argc, argv);
}

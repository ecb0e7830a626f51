// Who may change the folders that setup installs into, and the access
// lists of the folders that setup and the uninstall make. The install
// folder goes on the system PATH and holds uninstall.exe, which runs
// elevated: a user who can write it, or delete, rename or re-list it or
// a folder above it, can plant a program that an administrator runs.
#pragma once

#include <windows.h>

#include <string>

namespace folder_access {

// The outermost folder that setup makes outside Program Files: nothing
// inherited from its parent (C:\'s list gives Authenticated Users Modify
// on new subfolders), SYSTEM and Administrators full, Users read and
// execute; what it holds inherits the list.
extern const wchar_t kMadeFolder[];

// The uninstall's worker folder in %TEMP%: SYSTEM and Administrators only.
extern const wchar_t kWorkerFolder[];

// What others may do to a folder, by its access list.
enum Change : DWORD {
    kWrite = 1,           // add files or folders
    kDelete = 2,          // delete or rename it
    kChangeAccess = 4,    // change its list or owner (an owner always may)
    kDeleteChildren = 8,  // delete or rename what it holds
};

// The first account other than SYSTEM, Administrators, TrustedInstaller
// and trustedUser (the account that runs setup) that the descriptor lets
// make one of the changes, as a SID ("S-1-5-11"); *made gets
// the changes it may make. Empty when there is none.
std::wstring untrustedChanger(PSECURITY_DESCRIPTOR descriptor, DWORD changes, PSID trustedUser, DWORD *made);

// The descriptor of that SDDL, to be freed with LocalFree; null, with the
// error set, when it does not parse.
PSECURITY_DESCRIPTOR descriptorOf(const wchar_t *sddl);

// A folder's owner and list as Windows reports them; null, with the error
// set, when they cannot be read.
PSECURITY_DESCRIPTOR descriptorOfFolder(const std::wstring &folder);

// What each Change is called in a message ("write in", "delete or rename").
std::wstring changesText(DWORD changes);

}  // namespace folder_access

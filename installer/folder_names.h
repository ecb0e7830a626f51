// The install folder in the one spelling that setup, the uninstall and
// every comparison use. Windows accepts a folder in many spellings
// ("C:\ZivoRiz.", "C:\Tools\..\ZivoRiz", "C:\PROGRA~1\ZivoRiz") and
// opens the same folder for each, so a spelling kept as typed would
// not match the one Windows gives back later.
#pragma once

#include <string>

namespace folder_names {

// The folder absolute, with "\" for "/", "." and ".." resolved, no
// trailing dots or spaces in any name (Windows drops them), the long name
// of every part that exists and no trailing backslash but a drive's
// root's. Empty for what cannot name a folder on a drive or a share: a
// relative path, a device path (\\?\, \\.\), a name of dots and spaces.
std::wstring canonical(const std::wstring &folder);

// Whether inner is outer or lies within it (both canonical).
bool isWithin(const std::wstring &inner, const std::wstring &outer);

// Whether the folder (canonical) lies on a share, by its name or its
// drive's type: what Windows deletes at its next start cannot be there,
// and an elevated setup does not see the user's drive mappings.
bool isRemote(const std::wstring &folder);

// The folder that holds this one; empty for a drive's or a share's root.
std::wstring parentOf(const std::wstring &folder);

}  // namespace folder_names

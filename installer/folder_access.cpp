#include "folder_access.h"

#include <aclapi.h>
#include <sddl.h>

namespace folder_access {

const wchar_t kMadeFolder[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const wchar_t kWorkerFolder[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

namespace {

// NT SERVICE\TrustedInstaller, which owns what Windows installs.
const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool isSid(PSID sid, const wchar_t *text)
{
    PSID other = nullptr;
    bool same = ConvertStringSidToSidW(text, &other) && EqualSid(sid, other);
    LocalFree(other);
    return same;
}

bool trusted(PSID sid, PSID trustedUser)
{
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)
        || isSid(sid, kTrustedInstaller) || (trustedUser && EqualSid(sid, trustedUser));
}

std::wstring sidText(PSID sid)
{
    wchar_t *text = nullptr;
    std::wstring result = ConvertSidToStringSidW(sid, &text) ? text : L"?";
    LocalFree(text);
    return result;
}

// The changes that rights allow.
DWORD changesOf(ACCESS_MASK rights)
{
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&rights, &mapping);
    DWORD changes = 0;
    if (rights & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY))
        changes |= kWrite;
    if (rights & DELETE)
        changes |= kDelete;
    if (rights & (WRITE_DAC | WRITE_OWNER))
        changes |= kChangeAccess;
    if (rights & FILE_DELETE_CHILD)
        changes |= kDeleteChildren;
    return changes;
}

}  // namespace

std::wstring untrustedChanger(PSECURITY_DESCRIPTOR descriptor, DWORD changes, PSID trustedUser, DWORD *made)
{
    *made = 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // Its owner may always change its list.
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner && !trusted(owner, trustedUser)
        && (changes & kChangeAccess)) {
        *made = kChangeAccess;
        return sidText(owner);
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) {
        *made = changes;  // no list: everyone may do anything
        return L"S-1-1-0";
    }
    // Allowing entries only: a denying one may take some of a right
    // away, but a list that needs it is refused all the same.
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        if (!GetAce(dacl, i, (void **)&ace) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE
            || (ace->Header.AceFlags & INHERIT_ONLY_ACE))
            continue;
        PSID sid = (PSID)&ace->SidStart;
        // CREATOR OWNER and CREATOR GROUP name no one on the folder itself.
        if (trusted(sid, trustedUser) || IsWellKnownSid(sid, WinCreatorOwnerSid)
            || IsWellKnownSid(sid, WinCreatorGroupSid))
            continue;
        if (IsWellKnownSid(sid, WinCreatorOwnerRightsSid) && owner && trusted(owner, trustedUser))
            continue;  // OWNER RIGHTS: the owner, trusted
        *made = changesOf(ace->Mask) & changes;
        if (*made)
            return sidText(sid);
    }
    return L"";
}

PSECURITY_DESCRIPTOR descriptorOf(const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

PSECURITY_DESCRIPTOR descriptorOfFolder(const std::wstring &folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        nullptr, nullptr, &descriptor);
    SetLastError(error);
    return error ? nullptr : descriptor;
}

std::wstring changesText(DWORD changes)
{
    const struct {
        DWORD change;
        const wchar_t *text;
    } names[] = {
        {kWrite, L"write in"},
        {kDelete, L"delete or rename"},
        {kChangeAccess, L"change the access list of"},
        {kDeleteChildren, L"delete or rename what is in"},
    };
    std::wstring text;
    for (const auto &name : names)
        if (changes & name.change)
            text += (text.empty() ? L"" : L", ") + std::wstring(name.text);
    return text;
}

}  // namespace folder_access

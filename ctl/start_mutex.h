// The start mutex, held while a client finds, starts, joins or leaves a
// display, and the descriptor that it and the started-display record are
// made with, so that every program of the user's session may use them.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>

// The descriptor (SDDL) of the start mutex and the started-display record:
// any program of the user's session may use them (othersRights: what the
// session's interactive user gets), whichever of them made them. Made by
// an elevated progressctl they would otherwise carry that token's default
// DACL, closed to the user's other programs, and its high label, which
// keeps a standard client from writing: the label is medium, explicitly.
// Empty when the token's user cannot be read.
std::wstring sessionObjectDescriptor(DWORD othersRights);

// An object made by make with the session's descriptor; null when the
// descriptor could not be made. The error is kept for the caller.
template <class Make>
HANDLE madeWithSessionAccess(DWORD othersRights, bool inheritable, Make make)
{
    std::wstring access = sessionObjectDescriptor(othersRights);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (access.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &descriptor,
                                                                 nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, inheritable};
    HANDLE made = make(&attributes);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

// Held while a display is found, started, joined or left by a client, so
// that no client joins a display that another is ending, and no display
// is started twice: a mutex of the user's session, waited for at most
// timeoutMs or until interrupt (an event) is signalled, the thread's
// messages read meanwhile. held() says whether it was had; a mutex left
// by a client that was killed holding it is had as any other.
class DisplayLock {
public:
    explicit DisplayLock(DWORD timeoutMs, HANDLE interrupt = nullptr);
    ~DisplayLock();
    DisplayLock(const DisplayLock &) = delete;
    DisplayLock &operator=(const DisplayLock &) = delete;
    bool held() const { return held_; }
    bool interrupted() const { return interrupted_; }
    // Reports why it was not had: the mutex refused, or the wait ran out.
    int failNotHeld() const;

private:
    HANDLE mutex_;
    DWORD error_ = 0;  // why the mutex could not be made or opened; 0 when it was
    DWORD waitedMs_ = 0;
    bool held_ = false;
    bool interrupted_ = false;
};

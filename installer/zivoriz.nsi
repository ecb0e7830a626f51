; The ZivoRiz installer: Program Files, progressctl on the PATH, an entry
; in Apps & features with the version; /S installs and uninstalls
; silently, and a newer version installs over an older one in place.
; tools/release builds it:
;   makensis -DVERSION=1.0.0 -DSTAGE=folder -DHELPER=setup_helper.exe
;            -DLAUNCHER=uninstall.exe -DOUTFILE=setup.exe
; uninstall.exe is a small program of ours that runs this script's
; uninstaller (uninstall-worker.exe) and waits for it. -DSIGN=COMMAND
; signs the uninstaller and the setup as they are made.
;
; Exit codes, of setup and of the uninstaller alike (the one table:
; setup_helper's codes are these numbers):
;   0 done
;   1 cancelled by the user
;   2 aborted for another reason (NSIS's own; uninstall.exe's when it
;     cannot start the uninstaller)
;   3 the system PATH could not be read whole or written, or would grow
;     beyond the 32,767 characters of an environment variable: nothing
;     changed when the checks find it; found once the files are in place,
;     setup leaves ZivoRiz unregistered and the uninstall its PATH entry
;   4 a program running from the folder kept its files (a display that
;     did not end, a progressctl still running): nothing changed when the
;     checks find it; a file still held afterwards leaves setup
;     unregistered, the uninstall registered, to be run again
;   5 the folder cannot be made or written, or cannot stand in the PATH
;     (a ';' in its name, or a '%' while the PATH expands variables, a
;     share, a folder that other users could change): nothing changed
;   6 setup only: ZivoRiz is installed in another folder; uninstall it
;     first, or install into that folder
;   7 setup only: a newer version is installed; /ALLOWDOWNGRADE installs
;     this one over it
;   8 another setup or uninstall of ZivoRiz ran and did not end within
;     60 seconds: nothing changed
;   9 the setup lock is held by a program that is not an administrator's
;     (another user's, made before any setup ran): nothing changed
Unicode true
SetCompressor /SOLID lzma
!ifdef SIGN
    !uninstfinalize '"${SIGN}" "%1"' = 0
    !finalize '"${SIGN}" "%1"' = 0
!endif
SetDateSave off        ; no file times stored: the same bytes from every build
RequestExecutionLevel admin

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZivoRiz"
!define RUN_HELPER '"$PLUGINSDIR\setup_helper.exe"'
!define HELPER_REPORT "$PLUGINSDIR\setup_helper.txt"
; One setup or uninstall at a time, in every session of the machine.
!define SETUP_LOCK "Global\ZivoRiz-setup"
!define SETUP_LOCK_ACCESS "O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)"
!define SETUP_LOCK_WAIT_MS 60000
; Everything the install puts in its folder but the uninstaller itself.
!define PROGRAM_FILES "ZivoRiz.exe progressctl.exe README.txt LICENSE.txt"
!define HEADERS "include\zivoriz_client.h include\remote_protocol.h"
!define EXAMPLES "examples\caller.c examples\client.c examples\progress.bat examples\progress.ps1"

Name "ZivoRiz ${VERSION}"
OutFile "${OUTFILE}"
Icon "../res/main.ico"   ; the program's camera, not NSIS's own (makensis runs in this folder)
UninstallIcon "../res/main.ico"
InstallDir "$PROGRAMFILES\ZivoRiz"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"   ; an upgrade goes where the last one went

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "ZivoRiz"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "ZivoRiz ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the ZivoRiz authors, MIT licence"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; What the PATH entry owes to this install: 0 it was there before (left
; alone by the uninstall), 1 added, 2 added as the whole of a PATH that
; did not exist (the uninstall deletes the value again).
Var pathEntry
Var previousDir
Var requestedDir
Var previousVersion
; The outermost folder that setup made for the install folder (empty: it
; made none); the uninstall removes up to it, each folder only when empty.
Var madeFolder

; Stops with an exit code and says why (silently: the code alone).
!macro Fail code message
    SetErrorLevel ${code}
    MessageBox MB_ICONSTOP|MB_OK "${message}" /SD IDOK
    Abort
!macroend

; A second setup or uninstall waits for the first. The lock is never let
; go by hand: Windows does when this process ends, and one left by a
; process that ended without finishing is taken over (WAIT_ABANDONED).
; Any program may make a Global\ mutex first: ours is owned by the
; Administrators and open to them and SYSTEM only, and one already there
; is used only when its owner is one of them (setups before this one made
; it with an administrator's default owner, the Administrators).
!macro TakeSetupLock
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SETUP_LOCK_ACCESS}", i 1, *p .R0, p 0) i .R1'
    System::Call '*(i 12, p R0, i 0) p .R2'  ; SECURITY_ATTRIBUTES
    System::Call 'kernel32::CreateMutexW(p R2, i 0, w "${SETUP_LOCK}") p .r0 ?e'
    Pop $R3  ; its error: 183 when it was there, 5 when it shuts out administrators
    System::Free $R2
    System::Call 'kernel32::LocalFree(p R0)'
    ${If} $0 == 0
    ${AndIf} $R3 == 5
        !insertmacro Fail 9 "${SETUP_LOCK} is held by a program that shuts administrators out, not by a setup of ZivoRiz. Nothing was changed."
    ${EndIf}
    ${If} $0 != 0
    ${AndIf} $R3 == 183
        StrCpy $R4 0
        StrCpy $R5 0
        System::Call 'advapi32::GetSecurityInfo(p r0, i 6, i 1, *p .R6, p 0, p 0, p 0, *p .R7) i .R8'  ; SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION
        ${If} $R8 == 0
            System::Call 'advapi32::IsWellKnownSid(p R6, i 26) i .R4'  ; WinBuiltinAdministratorsSid
            System::Call 'advapi32::IsWellKnownSid(p R6, i 22) i .R5'  ; WinLocalSystemSid
            System::Call 'kernel32::LocalFree(p R7)'
        ${EndIf}
        ${If} $R4 == 0
        ${AndIf} $R5 == 0
            !insertmacro Fail 9 "${SETUP_LOCK} is held by a program that is not an administrator's, not by a setup of ZivoRiz. Nothing was changed."
        ${EndIf}
    ${EndIf}
    StrCpy $1 "error"
    ${If} $0 != 0
        System::Call 'kernel32::WaitForSingleObject(p r0, i ${SETUP_LOCK_WAIT_MS}) i .r1'
    ${EndIf}
    ${If} $1 != 0
    ${AndIf} $1 != 128
        !insertmacro Fail 8 "Another setup or uninstall of ZivoRiz is running. Try again when it has finished. Nothing was changed."
    ${EndIf}
!macroend

; NSIS drops a /D= folder that it finds unusable (a file in its way, say)
; and installs into the default one; the command line itself still says
; what was asked for. /D= comes last, unquoted; NSIS ignores a quoted one.
; It is compared in its canonical spelling, as $INSTDIR is.
Function .onInit
    !insertmacro TakeSetupLock
    System::Call 'kernel32::GetCommandLineW() t .r0'
    StrCpy $requestedDir ""
    StrLen $1 $0
    ${ForEach} $2 $1 0 - 1
        StrCpy $3 $0 4 $2
        ${If} $3 == " /D="
        ${OrIf} $3 == '"/D='
            IntOp $2 $2 + 4
            StrCpy $requestedDir $0 "" $2
            ${If} $3 == '"/D='
                StrCpy $requestedDir $requestedDir -1
            ${EndIf}
            ${Break}
        ${EndIf}
    ${Next}
    ; Its canonical spelling drops a trailing backslash, which as the last
    ; character of a quoted argument would escape the closing quote.
    ${DoWhile} $requestedDir != ""
        StrCpy $4 $requestedDir 1 -1
        ${IfThen} $4 != "\" ${|} ${ExitDo} ${|}
        StrCpy $requestedDir $requestedDir -1
    ${Loop}
FunctionEnd

Function un.onInit
    !insertmacro TakeSetupLock
FunctionEnd

!macro UnpackHelper
    InitPluginsDir
    File "/oname=$PLUGINSDIR\setup_helper.exe" "${HELPER}"
!macroend

; Runs setup_helper: its exit code in $0 ("error" if it did not run), its
; one line (what failed, or its answer) in $1.
!macro Helper arguments
    StrCpy $0 "error"
    StrCpy $1 ""
    ExecWait '${RUN_HELPER} "/report=${HELPER_REPORT}" ${arguments}' $0
    ClearErrors
    FileOpen $9 "${HELPER_REPORT}" r
    ${IfNot} ${Errors}
        FileReadUTF16LE $9 $1
        FileClose $9
    ${EndIf}
!macroend

; $INSTDIR as Windows spells it, the one form every later step uses.
!macro CanonicalInstallFolder
    !insertmacro Helper 'canonical "$INSTDIR"'
    ${If} $0 != 0
        !insertmacro Fail 5 "$INSTDIR cannot be the install folder: $1. Nothing was changed."
    ${EndIf}
    StrCpy $INSTDIR $1
!macroend

; Nothing is changed until every check has passed: the PATH reads whole
; (and takes the folder), no program from the folder holds a file, the
; folder can be written. prepare leaves the folder it made in $1.
!macro CheckBeforeChanging pathCheck files
    !insertmacro Helper 'path-check ${pathCheck}'
    ${If} $0 == 5
        !insertmacro Fail 5 "$INSTDIR cannot be the install folder: $1. Nothing was changed."
    ${ElseIf} $0 != 0
        !insertmacro Fail 3 "The system PATH cannot be changed: $1. Nothing was changed."
    ${EndIf}
    !insertmacro Helper 'prepare "$INSTDIR" ${files}'
    ${If} $0 == 4
        !insertmacro Fail 4 "A program running from $INSTDIR keeps its files in use. Close it and try again. Nothing was changed. ($1)"
    ${ElseIf} $0 != 0
        !insertmacro Fail 5 "$INSTDIR cannot be written: $1. Nothing was changed."
    ${EndIf}
!macroend

Section "ZivoRiz"
    !insertmacro UnpackHelper
    !insertmacro CanonicalInstallFolder
    ${If} $requestedDir != ""
        !insertmacro Helper 'canonical "$requestedDir"'
        ${If} $0 != 0
        ${OrIf} $1 != $INSTDIR
            !insertmacro Fail 5 "$requestedDir cannot be used as the install folder (/D= must come last, without quotes). Nothing was changed."
        ${EndIf}
    ${EndIf}
    ReadRegStr $previousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $previousDir != ""
        !insertmacro Helper 'canonical "$previousDir"'
        ${If} $0 == 0
            StrCpy $previousDir $1  ; an older installer kept the folder as typed
        ${EndIf}
    ${EndIf}
    ReadRegDWORD $pathEntry HKLM "${UNINSTALL_KEY}" "PathEntry"
    ${If} $previousDir != ""
    ${AndIf} $previousDir != $INSTDIR
        ${If} ${FileExists} "$previousDir\uninstall.exe"
            !insertmacro Fail 6 "ZivoRiz is installed in $previousDir. Uninstall it first, or install into that folder."
        ${EndIf}
        ; Its folder is gone: only its PATH entry is left to take away.
        ${If} $pathEntry == 1
            !insertmacro Helper 'path-remove "$previousDir"'
        ${ElseIf} $pathEntry == 2
            !insertmacro Helper 'path-remove "$previousDir" created'
        ${EndIf}
        StrCpy $pathEntry ""
    ${ElseIf} $previousDir != ""
    ${AndIf} $pathEntry == ""
        StrCpy $pathEntry 1  ; an older installer added the entry without saying so
    ${EndIf}
    ${If} $pathEntry == ""
        StrCpy $pathEntry 0
    ${EndIf}

    ReadRegStr $previousVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $previousVersion != ""
        ${VersionCompare} $previousVersion "${VERSION}" $0
        ${GetParameters} $1
        ClearErrors
        ${GetOptions} $1 "/ALLOWDOWNGRADE" $2
        ${If} $0 == 1
        ${AndIf} ${Errors}
            !insertmacro Fail 7 "ZivoRiz $previousVersion is installed, newer than ${VERSION}. Run setup with /ALLOWDOWNGRADE to install this one over it."
        ${EndIf}
    ${EndIf}

    !insertmacro CheckBeforeChanging '"$INSTDIR"' "${PROGRAM_FILES} ${HEADERS} ${EXAMPLES} uninstall.exe uninstall-worker.exe"
    StrCpy $madeFolder $1
    ${If} $madeFolder == ""
    ${AndIf} $previousDir == $INSTDIR
        ClearErrors
        ReadRegStr $madeFolder HKLM "${UNINSTALL_KEY}" "MadeFolder"
        ${If} ${Errors}
            StrCpy $madeFolder $INSTDIR  ; an older installer made its folder without saying so
        ${EndIf}
    ${EndIf}
    SetOutPath "$INSTDIR"
    ClearErrors
    File "${STAGE}\ZivoRiz.exe"
    File "${STAGE}\progressctl.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    ; The headers and examples that README.txt names, as the zip has them.
    SetOutPath "$INSTDIR\include"
    File "${STAGE}\include\zivoriz_client.h"
    File "${STAGE}\include\remote_protocol.h"
    SetOutPath "$INSTDIR\examples"
    File "${STAGE}\examples\caller.c"
    File "${STAGE}\examples\client.c"
    File "${STAGE}\examples\progress.bat"
    File "${STAGE}\examples\progress.ps1"
    SetOutPath "$INSTDIR"
    File "/oname=uninstall.exe" "${LAUNCHER}"
    WriteUninstaller "$INSTDIR\uninstall-worker.exe"
    ${If} ${Errors}
        !insertmacro Fail 4 "Some files in $INSTDIR could not be written. ZivoRiz is not registered."
    ${EndIf}

    !insertmacro Helper 'path-add "$INSTDIR"'
    ${If} $0 == 0
        StrCpy $pathEntry 1
    ${ElseIf} $0 == 11
        StrCpy $pathEntry 2
    ${ElseIf} $0 != 10
        !insertmacro Fail 3 "The system PATH could not be written: $1. ZivoRiz is not registered."
    ${EndIf}

    ; Registered last, once its files and PATH entry are in place.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ZivoRiz"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the ZivoRiz authors"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZivoRiz.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathEntry" $pathEntry
    WriteRegStr HKLM "${UNINSTALL_KEY}" "MadeFolder" $madeFolder
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0  ; KiB, as Apps & features reads it
SectionEnd

Section "Uninstall"
    !insertmacro UnpackHelper
    !insertmacro CanonicalInstallFolder
    !insertmacro CheckBeforeChanging "" "${PROGRAM_FILES} ${HEADERS} ${EXAMPLES}"
    ClearErrors
    Delete "$INSTDIR\include\zivoriz_client.h"
    Delete "$INSTDIR\include\remote_protocol.h"
    Delete "$INSTDIR\examples\caller.c"
    Delete "$INSTDIR\examples\client.c"
    Delete "$INSTDIR\examples\progress.bat"
    Delete "$INSTDIR\examples\progress.ps1"
    Delete "$INSTDIR\ZivoRiz.exe"
    Delete "$INSTDIR\progressctl.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall-worker.exe"  ; this runs from a copy
    ${If} ${Errors}
        !insertmacro Fail 4 "Some files in $INSTDIR could not be removed. ZivoRiz stays registered; run the uninstaller again."
    ${EndIf}
    RMDir "$INSTDIR\include"   ; only when empty: what the user put there stays
    RMDir "$INSTDIR\examples"
    ClearErrors
    ReadRegStr $madeFolder HKLM "${UNINSTALL_KEY}" "MadeFolder"
    ${If} ${Errors}
        StrCpy $madeFolder $INSTDIR  ; an older installer's: it made its folder
    ${EndIf}
    ; uninstall.exe waits for this to end: Windows lets a running program
    ; be moved on its volume, not deleted, so it goes at the next start,
    ; from beside every folder that goes now.
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        ${If} $madeFolder != ""
            !insertmacro Helper 'set-aside "$INSTDIR\uninstall.exe" "$madeFolder"'
        ${Else}
            !insertmacro Helper 'set-aside "$INSTDIR\uninstall.exe"'
        ${EndIf}
        ; 12: moved to $1, but not to be deleted at the next start.
        ${If} $0 == 12
            Delete /REBOOTOK "$1"
        ${ElseIf} $0 != 0
            DetailPrint "$1"
            Delete /REBOOTOK "$INSTDIR\uninstall.exe"
        ${EndIf}
    ${EndIf}
    ${If} $madeFolder != ""
        !insertmacro Helper 'remove-folders "$INSTDIR" "$madeFolder"'
    ${EndIf}

    StrCpy $0 10
    ReadRegDWORD $pathEntry HKLM "${UNINSTALL_KEY}" "PathEntry"
    ${If} $pathEntry == 1
        !insertmacro Helper 'path-remove "$INSTDIR"'
    ${ElseIf} $pathEntry == 2
        !insertmacro Helper 'path-remove "$INSTDIR" created'
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} $0 != 0
    ${AndIf} $0 != 10
        SetErrorLevel 3
        MessageBox MB_ICONSTOP|MB_OK "ZivoRiz is removed, but $INSTDIR could not be taken off the system PATH: $1" /SD IDOK
    ${EndIf}
SectionEnd

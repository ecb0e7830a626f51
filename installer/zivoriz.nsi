; The ZivoRiz installer: Program Files, progressctl on the PATH, an entry
; in Apps & features with the version; /S installs and uninstalls
; silently, and a newer version installs over an older one in place.
; tools/release builds it: makensis -DVERSION=1.0.0 -DSTAGE=folder -DOUTFILE=setup.exe
Unicode true
SetCompressor /SOLID lzma
SetDateSave off        ; no file times stored: the same bytes from every build
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZivoRiz"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "ZivoRiz ${VERSION}"
OutFile "${OUTFILE}"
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

Section "ZivoRiz"
    SetOutPath "$INSTDIR"
    File "${STAGE}\ZivoRiz.exe"
    File "${STAGE}\progressctl.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; progressctl on the system PATH, once however often this runs
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0;$INSTDIR"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ZivoRiz"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the ZivoRiz authors"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZivoRiz.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\ZivoRiz.exe"
    Delete "$INSTDIR\progressctl.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${UnStrRep} $1 "$0" ";$INSTDIR" ""
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The Trawlet installer: both programs under Program Files, a Start-menu entry, an entry in
; the system's list of installed programs, and an uninstaller that removes what this put
; there and nothing else (the user's settings stay). Built by CMake (the trawlet_installer
; target), which passes VERSION, VERSION_QUAD, STAGE (the files), ICON and OUTFILE.
; A 64-bit installer for 64-bit programs: no 32-bit part is needed on the machine.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trawlet"

Name "Trawlet ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Trawlet"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ManifestDPIAware true
ManifestLongPathAware true
BrandingText "Trawlet ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1029 "ProductName" "Trawlet"
VIAddVersionKey /LANG=1029 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "FileDescription" "Instalace programu Trawlet"
VIAddVersionKey /LANG=1029 "LegalCopyright" "© 2027 The Trawlet developers, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licenses\Qt.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

; The files, named once for the install and once for the removal: the uninstaller removes
; exactly these, so a file the user put into the folder keeps it (and the folder).
!macro Files Action
    !insertmacro ${Action} "trawlet.exe"
    !insertmacro ${Action} "trawlet-cli.exe"
    !insertmacro ${Action} "licenses\Trawlet.txt"
    !insertmacro ${Action} "licenses\Qt.txt"
    !insertmacro ${Action} "licenses\LGPL-3.txt"
    !insertmacro ${Action} "licenses\GPL-3.txt"
    !insertmacro ${Action} "licenses\DejaVu.txt"
!macroend
!macro Put Name
    File "/oname=${Name}" "${STAGE}\${Name}"
!macroend
!macro Remove Name
    Delete "$INSTDIR\${Name}"
!macroend

Section
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    CreateDirectory "$INSTDIR\licenses"
    !insertmacro Files Put
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Trawlet.lnk" "$INSTDIR\trawlet.exe" "" "$INSTDIR\trawlet.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Trawlet"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trawlet.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vlečná síť software"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    !insertmacro Files Remove
    Delete "$INSTDIR\uninstall.exe"
    Delete "$SMPROGRAMS\Trawlet.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; Only when empty: whatever else is in them is not ours.
    RMDir "$INSTDIR\licenses"
    RMDir "$INSTDIR"
SectionEnd

; The Windows installer of the configurator: the window and the command line in Program Files,
; a Start-menu entry, an uninstaller and an entry in the system's list of programs; its pages in
; Czech. Built by scripts/package-windows.sh, which passes:
;   VERSION   the program's version (14.1.21)
;   APP_NAME  the menu entry's name, the Czech name of the desktop entry
;   PROGRAMS  the folder holding the programs to install
;   DOCS      the folder holding the texts that go with them
;   ICON      the program's icon, for the installer and the uninstaller
;   OUTFILE   the installer to write
; Settings and backups are the user's: the uninstaller leaves them where they are.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvora"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Telvora"
InstallDirRegKey HKLM "Software\Telvora" "InstallDir"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1029 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1029 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "CompanyName" "Telvora"
VIAddVersionKey /LANG=1029 "FileDescription" "${APP_NAME} ${VERSION}"
VIAddVersionKey /LANG=1029 "LegalCopyright" "Telvora"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; No "start now" on the last page: started from the installer the window would run with its
; administrator rights, and its settings would go to Program Files instead of the user's folder.
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

Function .onInit
  ; 64-bit programs: the 64-bit Program Files and registry, on a 64-bit Windows only.
  ${IfNot} ${RunningX64}
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}/telvora.exe"
  File "${PROGRAMS}/telvora-cli.exe"
  File "${DOCS}/copyright.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\telvora.exe"

  WriteRegStr HKLM "Software\Telvora" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Telvora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\telvora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\telvora.exe"
  Delete "$INSTDIR\telvora-cli.exe"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: settings saved beside the program stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Telvora"
SectionEnd

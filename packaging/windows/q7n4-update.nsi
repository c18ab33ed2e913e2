; The Windows installer of the Q7N4 update tool (NSIS, built by scripts/package-windows).
; Installs the program and its icon, a Start-menu entry that starts the program in the
; user's own update folder, and that folder with a note of what belongs in it. The
; uninstaller removes all of it but the user's folder, which holds the user's files.
;
; Defined by the build: PROGRAM (the .exe), ICON (the .ico), NOTE (the folder's note,
; CRLF), VERSION, OUTFILE.

; A 64-bit installer for the 64-bit program (it also runs where only 64-bit programs do).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Tolvek Q7N4 Update"
!define MENU_FOLDER "$SMPROGRAMS\Tolvek Q7N4"
!define SHORTCUT "${MENU_FOLDER}\Tolvek Q7N4 Update.lnk"
!define UPDATE_FOLDER "$DOCUMENTS\Q7N4-Update"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Q7N4Update"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=q7n4-update.exe" "${PROGRAM}"
  File "/oname=q7n4-update.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The folder and the menu entry are the installing user's: the program reads the
  ; firmware and boot921.hex in its working folder and writes program.log there.
  SetShellVarContext current
  CreateDirectory "${UPDATE_FOLDER}"
  SetOverwrite off ; a note the user has edited stays
  File "/oname=${UPDATE_FOLDER}\README.txt" "${NOTE}"
  SetOverwrite on
  CreateDirectory "${MENU_FOLDER}"
  SetOutPath "${UPDATE_FOLDER}" ; the shortcut's working folder
  CreateShortcut "${SHORTCUT}" "$INSTDIR\q7n4-update.exe" "" "$INSTDIR\q7n4-update.ico" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tolvek"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\q7n4-update.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "${SHORTCUT}"
  RMDir "${MENU_FOLDER}"
  Delete "$INSTDIR\q7n4-update.exe"
  Delete "$INSTDIR\q7n4-update.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The update folder stays: the firmware, the boot loader and program.log are the user's.
SectionEnd

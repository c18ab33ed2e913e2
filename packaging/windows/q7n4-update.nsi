; The Windows installer of the Q7N4 update tool (NSIS, built by scripts/package-windows).
; A per-machine install, run as an administrator: everything it writes is every account's.
; The programs, the icon and the launcher go into the program folder; two Start-menu
; entries for all users start the launcher, which makes the update folder
; (Documents\Q7N4-Update, with its note) of whoever starts it, on their first start, and
; runs the window, or a command prompt with the command-line programs on its own PATH, in
; it. Nothing goes into the installing account's profile, and no PATH is touched. The
; uninstaller removes what the installer wrote and leaves people's update folders alone.
;
; On a PC where a standard user installs it, User Account Control asks for an
; administrator's name and password, and the installer then runs as that administrator:
; so it must not write anything "current" (it would land in the administrator's profile).
; With SetShellVarContext all, $SMPROGRAMS is the all-users Start menu
; (%ProgramData%\Microsoft\Windows\Start Menu\Programs), which every account's Start menu
; shows; a standard user may start the entries but not change them. The launcher runs as
; whoever starts an entry and finds that person's Documents folder itself.
;
; Defined by the build: PROGRAM (the window's .exe), ICON (the .ico), LAUNCHER
; (q7n4-update-launcher.exe), FLASHER (q7n4-flash.exe), STATION (q7n4-station.exe), BENCH
; (q7n4-bench.exe, the bench window), VERSION, OUTFILE.

; A 64-bit installer for the 64-bit program (it also runs where only 64-bit programs do).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Tolvek Q7N4 Update"
!define MENU_FOLDER "$SMPROGRAMS\Tolvek Q7N4"
!define SHORTCUT "${MENU_FOLDER}\Tolvek Q7N4 Update.lnk"
!define PROMPT_SHORTCUT "${MENU_FOLDER}\Q7N4 Command Prompt.lnk"
; The bench window: many phones from one window, in the same update folder.
!define BENCH_SHORTCUT "${MENU_FOLDER}\Tolvek Q7N4 Bench.lnk"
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
  SetShellVarContext all ; the Start menu of all users
  SetOutPath "$INSTDIR"  ; also the entries' working folder: the launcher chooses its own
  File "/oname=q7n4-update.exe" "${PROGRAM}"
  File "/oname=q7n4-update.ico" "${ICON}"
  File "/oname=q7n4-update-launcher.exe" "${LAUNCHER}"
  File "/oname=q7n4-flash.exe" "${FLASHER}"
  File "/oname=q7n4-station.exe" "${STATION}"
  File "/oname=q7n4-bench.exe" "${BENCH}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\q7n4-update-launcher.exe" "" "$INSTDIR\q7n4-update.ico" 0
  CreateShortcut "${BENCH_SHORTCUT}" "$INSTDIR\q7n4-update-launcher.exe" "--bench" \
    "$INSTDIR\q7n4-update.ico" 0
  CreateShortcut "${PROMPT_SHORTCUT}" "$INSTDIR\q7n4-update-launcher.exe" "--prompt" \
    "$SYSDIR\cmd.exe" 0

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
  SetShellVarContext all
  Delete "${SHORTCUT}"
  Delete "${PROMPT_SHORTCUT}"
  Delete "${BENCH_SHORTCUT}"
  RMDir "${MENU_FOLDER}"
  Delete "$INSTDIR\q7n4-update.exe"
  Delete "$INSTDIR\q7n4-update.ico"
  Delete "$INSTDIR\q7n4-update-launcher.exe"
  Delete "$INSTDIR\q7n4-flash.exe"
  Delete "$INSTDIR\q7n4-station.exe"
  Delete "$INSTDIR\q7n4-bench.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Each person's update folder stays: the firmware, the boot loader and program.log are theirs.
SectionEnd

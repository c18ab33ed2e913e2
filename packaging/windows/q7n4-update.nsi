; The Windows installer of the Q7N4 update tool (NSIS, built by scripts/package-windows).
; Installs the program and its icon, the command-line programs beside it (the program
; folder on the user's PATH, and a Start-menu entry that opens a command prompt in the
; update folder), a Start-menu entry that starts the program in the user's own update
; folder, and that folder with a note of what belongs in it. The uninstaller removes all
; of it but the user's folder, which holds the user's files, and takes the program
; folder off the PATH again.
;
; Defined by the build: PROGRAM (the .exe), ICON (the .ico), NOTE (the folder's note,
; CRLF), VERSION, OUTFILE, FLASHER (q7n4-flash.exe), STATION (q7n4-station.exe), BENCH
; (q7n4-bench.exe, the bench window).

; A 64-bit installer for the 64-bit program (it also runs where only 64-bit programs do).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Tolvek Q7N4 Update"
!define MENU_FOLDER "$SMPROGRAMS\Tolvek Q7N4"
!define SHORTCUT "${MENU_FOLDER}\Tolvek Q7N4 Update.lnk"
!define UPDATE_FOLDER "$DOCUMENTS\Q7N4-Update"
!define PROMPT_SHORTCUT "${MENU_FOLDER}\Q7N4 Command Prompt.lnk"
; The bench window: many phones from one window, in the same update folder.
!define BENCH_SHORTCUT "${MENU_FOLDER}\Tolvek Q7N4 Bench.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Q7N4Update"
!define ENVIRONMENT_KEY "Environment"
!define WM_SETTINGCHANGE 0x001A

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"

; The user's PATH without the entry DIR (any case, wherever it stands); the rest of the
; entries and their order stay as they were. Once for the installer, once ("un.") for the
; uninstaller, as NSIS wants.
;   Push PATH, Push DIR, Call PathWithout, Pop RESULT
!macro PATH_WITHOUT UN
Function ${UN}PathWithout
  Exch $1 ; DIR
  Exch
  Exch $0 ; PATH
  Push $2 ; the result
  Push $3 ; the current entry
  Push $4 ; position in PATH
  Push $5 ; a character
  StrCpy $2 ""
  StrCpy $3 ""
  StrCpy $4 0
  loop:
    StrCpy $5 $0 1 $4
    StrCmp $5 ";" entry_end
    StrCmp $5 "" entry_end
    StrCpy $3 "$3$5"
    IntOp $4 $4 + 1
    Goto loop
  entry_end:
    StrCmp $3 "" next          ; an empty entry is dropped
    StrCmp $3 $1 next          ; StrCmp ignores case, as Windows' paths do
    StrCmp $3 "$1\" next
    StrCmp $2 "" 0 +3
      StrCpy $2 $3
      Goto next
    StrCpy $2 "$2;$3"
  next:
    StrCpy $3 ""
    StrCmp $5 "" done
    IntOp $4 $4 + 1
    Goto loop
  done:
  StrCpy $0 $2
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT ""
!insertmacro PATH_WITHOUT "un."

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=q7n4-update.exe" "${PROGRAM}"
  File "/oname=q7n4-update.ico" "${ICON}"
  File "/oname=q7n4-flash.exe" "${FLASHER}"
  File "/oname=q7n4-station.exe" "${STATION}"
  File "/oname=q7n4-bench.exe" "${BENCH}"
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
  CreateShortcut "${BENCH_SHORTCUT}" "$INSTDIR\q7n4-bench.exe" "" "$INSTDIR\q7n4-update.ico" 0
  ; A prompt in the update folder where q7n4-flash and q7n4-station answer at once, even
  ; before the PATH below reaches new programs.
  CreateShortcut "${PROMPT_SHORTCUT}" "$SYSDIR\cmd.exe" '/K "set PATH=$INSTDIR;%PATH%&& q7n4-flash --help"' \
    "$SYSDIR\cmd.exe" 0

  ; The program folder at the end of the user's PATH (once), so that any command prompt
  ; started from now on finds the command-line programs.
  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  Push $0
  Push "$INSTDIR"
  Call PathWithout
  Pop $0
  StrCmp $0 "" 0 +3
    StrCpy $0 "$INSTDIR"
    Goto +2
  StrCpy $0 "$0;$INSTDIR"
  WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $0
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000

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
  Delete "${PROMPT_SHORTCUT}"
  Delete "${BENCH_SHORTCUT}"
  RMDir "${MENU_FOLDER}"
  Delete "$INSTDIR\q7n4-update.exe"
  Delete "$INSTDIR\q7n4-update.ico"
  Delete "$INSTDIR\q7n4-flash.exe"
  Delete "$INSTDIR\q7n4-station.exe"
  Delete "$INSTDIR\q7n4-bench.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  Push $0
  Push "$INSTDIR"
  Call un.PathWithout
  Pop $0
  StrCmp $0 "" 0 +3
    DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
    Goto +2
  WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $0
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ; The update folder stays: the firmware, the boot loader and program.log are the user's.
SectionEnd

; Fennowick's Windows installer, made with NSIS by scripts/package-windows:
;   makensis -DSTAGE=<folder> -DINFO=<build>/fennowick_installer.nsh
;            -DOUTFILE=<setup.exe> -DOUTFILE_NAME=<its file name> fennowick.nsi
; STAGE holds what the zip holds: Fennowick.exe, "Fennowick History.exe",
; README-windows.txt and the four data files.
;
; It installs for the current user alone, with no administrator prompt: the
; programs into %LOCALAPPDATA%\Programs\Fennowick, the Start menu entries,
; and an entry in "Apps & features" (HKCU). The launcher folder, where the
; launcher keeps the stored saves, the versions and their history, is
; %LOCALAPPDATA%\Fennowick: the installer only adds the data files missing
; there, and neither an upgrade nor the uninstaller touches anything else
; in it.

!ifndef STAGE | INFO | OUTFILE | OUTFILE_NAME
  !error "makensis -DSTAGE=<folder> -DINFO=<file.nsh> -DOUTFILE=<setup.exe> -DOUTFILE_NAME=<name>"
!endif
!include "${INFO}"

Unicode true
; Fennowick.exe is a 64-bit program; so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WinVer.nsh

!define LAUNCHER_FOLDER "$LOCALAPPDATA\Fennowick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennowick"
!define HISTORY_EXE "Fennowick History.exe"
!define HISTORY_ENTRY "Fennowick History"
; The name the programs look for beside themselves (core/folders.h).
!define INSTALLED_MARKER "installed.txt"

Name "Fennowick"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Fennowick"
; An upgrade installed with /D=<folder> goes where the earlier one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Fennowick ${FENNOWICK_VERSION}"

; The manifest has the entries of Fennowick.exe's: no elevation, Windows 7
; to 11, Common Controls 6 (NSIS's own), per-monitor DPI awareness (where
; Windows lays NSIS's dialogs out again on a DPI change, PerMonitorV2) and
; long paths.
RequestExecutionLevel user
ManifestSupportedOS Win7 Win8 Win8.1 Win10
ManifestDPIAware notset
ManifestAppendCustomString "/assembly/application/windowsSettings" \
  '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>'
ManifestDPIAwareness "PerMonitorV2, PerMonitor"
ManifestLongPathAware true

!define MUI_ICON "${FENNOWICK_ICON}"
!define MUI_UNICON "${FENNOWICK_ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "This installs Fennowick ${FENNOWICK_VERSION} for you alone, with no administrator rights, into $INSTDIR.$\r$\n$\r$\nFennowick keeps your stored saves, the installed versions of the game and their history in $LOCALAPPDATA\Fennowick. Installing over an earlier version keeps all of them, and so does removing Fennowick later.$\r$\n$\r$\nClick Install to install."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Fennowick"
!define MUI_FINISHPAGE_RUN_FUNCTION start_launcher
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README-windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Fennowick will be removed from $INSTDIR, with its Start menu entries. Your stored saves, the installed versions and their history are not removed: they stay in $LOCALAPPDATA\Fennowick."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Fennowick was removed"
!define MUI_FINISHPAGE_TEXT "Your stored saves, the installed versions and their history are still in $LOCALAPPDATA\Fennowick. Delete that folder yourself if you no longer want them."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE English

; The version block: the version, product, company and copyright of
; Fennowick.exe's.
VIProductVersion "${FENNOWICK_VERSION_DOTTED}"
VIFileVersion "${FENNOWICK_VERSION_DOTTED}"
VIAddVersionKey "CompanyName" "Fennowick developers"
VIAddVersionKey "FileDescription" "Fennowick ${FENNOWICK_VERSION} setup"
VIAddVersionKey "FileVersion" "${FENNOWICK_VERSION}"
VIAddVersionKey "InternalName" "Fennowick setup"
VIAddVersionKey "LegalCopyright" "${FENNOWICK_COPYRIGHT}"
VIAddVersionKey "OriginalFilename" "${OUTFILE_NAME}"
VIAddVersionKey "ProductName" "Fennowick"
VIAddVersionKey "ProductVersion" "${FENNOWICK_VERSION}"

Function .onInit
  SetShellVarContext current
  ${IfNot} ${AtLeastWin7}
    MessageBox MB_OK|MB_ICONSTOP "Fennowick needs Windows 7 or later." /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Either program running from $INSTDIR would keep its file from being
; replaced or removed, leaving a mix of versions or half a removal. Each has
; a hidden top-level window of class FennowickWindow titled "Fennowick",
; which takes WM_CLOSE as its main window's close button: the program ends
; once a save-back or a restore under way has finished.

; $R0: such a window of a program running from $INSTDIR, or 0; $R1 that
; program's path.
!macro FIND_RUNNING_PROGRAM un
Function ${un}find_running_program
  StrCpy $R0 0
  StrCpy $0 0
  next_window:
    FindWindow $0 "FennowickWindow" "Fennowick" "" $0
    StrCmp $0 0 none
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .r2'
    StrCmp $2 0 next_window
    StrCpy $3 ""
    System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN})'
    System::Call 'kernel32::CloseHandle(p r2)'
    ; StrCmp ignores case, as Windows' names do.
    StrCmp $3 "$INSTDIR\Fennowick.exe" found
    StrCmp $3 "$INSTDIR\${HISTORY_EXE}" found
    Goto next_window
  found:
    StrCpy $R0 $0
    StrCpy $R1 $3
  none:
FunctionEnd
!macroend
!insertmacro FIND_RUNNING_PROGRAM ""
!insertmacro FIND_RUNNING_PROGRAM "un."

; Asks each program running from $INSTDIR to close, as its close button
; does, and waits up to 10 s for it to end. Cancel, or a program still
; running after the wait, ends the installer or uninstaller before it has
; changed anything, with exit code 1 or 2. $0 to $3, $R0 and $R1 change.
!macro CLOSE_RUNNING_PROGRAMS un
Function ${un}close_running_programs
  next_program:
    Call ${un}find_running_program
    StrCmp $R0 0 done
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$R1 is running.$\r$\n$\r$\nOK closes it, as its close button would (a save-back under way is finished first). Cancel stops here and changes nothing." /SD IDOK IDOK close
    SetErrorLevel 1
    Quit
  close:
    DetailPrint "Closing $R1"
    System::Call 'user32::GetWindowThreadProcessId(p R0, *i .r1)'
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i r1) p .r2'
    ; WM_CLOSE
    System::Call 'user32::PostMessageW(p R0, i 0x10, p 0, p 0)'
    ; A process that cannot be waited for has ended only if its window has
    ; gone: otherwise this would ask it again and again.
    StrCmp $2 0 0 wait
    Sleep 10000
    System::Call 'user32::IsWindow(p R0) i .r3'
    Goto waited
  wait:
    System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i .r3'
    System::Call 'kernel32::CloseHandle(p r2)'
  waited:
    StrCmp $3 0 next_program
    MessageBox MB_OK|MB_ICONSTOP "$R1 is still running after 10 seconds, so nothing was changed. Close it yourself (its console shows what it is doing), then start this again." /SD IDOK
    DetailPrint "$R1 is still running after 10 seconds: nothing was changed."
    SetErrorLevel 2
    Quit
  done:
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAMS ""
!insertmacro CLOSE_RUNNING_PROGRAMS "un."

; The launcher takes its folder from the folder it starts in; Exec starts it
; in the output folder.
Function start_launcher
  SetOutPath "${LAUNCHER_FOLDER}"
  Exec '"$INSTDIR\Fennowick.exe"'
FunctionEnd

Section
  ; Before any file is written.
  Call close_running_programs
  SetOutPath "$INSTDIR"
  File "${STAGE}/Fennowick.exe"
  File "${STAGE}/README-windows.txt"
  File "${STAGE}/${HISTORY_EXE}"
  ; Started in this folder (a double-click here, a shortcut made here), the
  ; programs find this file beside them and take the launcher folder, as
  ; their Start menu entries give it, instead of this one. A portable copy
  ; has none and keeps its working folder.
  FileOpen $0 "$INSTDIR\${INSTALLED_MARKER}" w
  FileWrite $0 "Fennowick's installer put the programs in this folder. Started here, they keep$\r$\n"
  FileWrite $0 "their saves and versions in %LOCALAPPDATA%\Fennowick, as the Start menu entries do.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; A data file already in the launcher folder is the player's own.
  SetOutPath "${LAUNCHER_FOLDER}"
  SetOverwrite off
  File "${STAGE}/loading.png"
  File "${STAGE}/start.wav"
  File "${STAGE}/save.wav"
  File "${STAGE}/new.wav"
  SetOverwrite on

  ; A shortcut's working folder is the output folder when it is made: the
  ; launcher folder, for both programs.
  CreateShortcut "$SMPROGRAMS\Fennowick.lnk" "$INSTDIR\Fennowick.exe" "" \
    "$INSTDIR\Fennowick.exe" 0 SW_SHOWNORMAL "" "Launcher for UNDERTALE versions and saves"
  CreateShortcut "$SMPROGRAMS\${HISTORY_ENTRY}.lnk" "$INSTDIR\${HISTORY_EXE}" "" \
    "$INSTDIR\${HISTORY_EXE}" 0 SW_SHOWNORMAL "" "Earlier states of Fennowick's stored saves"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Fennowick"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${FENNOWICK_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Fennowick developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Fennowick.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as "Apps & features" reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The programs, their entries and the uninstaller only: the launcher folder,
; even a data file in it, may hold the player's own and stays as it is.
Section "Uninstall"
  Call un.close_running_programs
  Delete "$SMPROGRAMS\Fennowick.lnk"
  Delete "$SMPROGRAMS\${HISTORY_ENTRY}.lnk"
  Delete "$INSTDIR\Fennowick.exe"
  Delete "$INSTDIR\${HISTORY_EXE}"
  Delete "$INSTDIR\README-windows.txt"
  Delete "$INSTDIR\${INSTALLED_MARKER}"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: never a folder with anything of the player's in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "Your stored saves, versions and history stay in ${LAUNCHER_FOLDER}."
SectionEnd

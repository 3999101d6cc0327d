; SPDX-License-Identifier: MIT
; Windows installer for ORVA Filter (NSIS 3, Modern UI 2), per user: it needs
; no administrator rights.
;
; Build (tools/release.sh does this):
;   makensis -DVERSION=2.0.0 -DSOURCE_DIR=<folder> -DOUTFILE=<setup.exe> \
;            packaging/windows/installer.nsi
; SOURCE_DIR holds the files to install: "ORVA Filter.dll" (VirtualDJ),
; "ORVA Filter.vst3" (the VST3 bundle folder), "ORVA Filter.clap",
; LICENSE.txt and THIRD-PARTY.txt. -DPICTURES_DIR=<folder> gives the
; installer's own pictures, drawn from the panel by draw-pictures.py
; (orva.ico, welcome.bmp, header.bmp); without it NSIS's own are used.
;
; Where the files go (the README's install facts):
;   VirtualDJ  <home>\Plugins64\SoundEffect, where <home> is the folder
;              VirtualDJ's settings name (HKCU\Software\VirtualDJ, HomeFolder)
;              when it is set and there, else %LOCALAPPDATA%\VirtualDJ when
;              that is there, else Documents\VirtualDJ when only that older
;              folder is there, else (VirtualDJ not found) %LOCALAPPDATA%\VirtualDJ
;   VST3       %LOCALAPPDATA%\Programs\Common\VST3\ORVA Filter.vst3
;   CLAP       %LOCALAPPDATA%\Programs\Common\CLAP\ORVA Filter.clap
;   uninstaller, licence and notices  %LOCALAPPDATA%\ORVA Filter
; The folders each component went to are kept in the uninstall entry
; (HKCU ...\Uninstall\ORVA Filter, values OrvaVirtualDJDir, OrvaVST3Dir,
; OrvaCLAPDir), with the topmost folder each install created (Orva*Made);
; the uninstaller, and an installer run over an earlier version, delete
; exactly those files, and of the folders only those the install created,
; only when they are empty (RMDir, never /r).
;
; Nothing is half done: before anything is removed or written, the
; installer (and the uninstaller) looks for VirtualDJ's process by name and
; opens every file it will replace or remove for writing. When one is in
; use it names the program to close and offers Retry or Cancel; Cancel
; leaves the installed version as it was, with its uninstall entry. The
; uninstaller keeps its entry (and itself) until every file it installed is
; gone, and never says a file went that is still there.
;
; Silent: "setup.exe /S" installs every component; /VIRTUALDJ=0, /VST3=0 and
; /CLAP=0 leave one out (also in the interactive run: they preset the
; components page). Over a newer installed version a silent run refuses
; unless /DOWNGRADE is given (an interactive one asks). "uninstall.exe /S"
; removes silently. Exit codes: 0 done; 1 cancelled by the user; 2 a file to
; replace or remove is in use (nothing changed); 3 a newer version is
; installed (nothing changed); 4 nothing to install (every component left
; out). Each run writes what it did, and why it stopped, to
; %TEMP%\ORVA Filter setup.log (the uninstaller to ORVA Filter uninstall.log).
;
; The output is reproducible: file times are not stored (SetDateSave off),
; so setup.exe depends only on the inputs' contents and this script.

!ifndef VERSION
  !error "define VERSION, e.g. -DVERSION=2.0.0"
!endif
!ifndef SOURCE_DIR
  !error "define SOURCE_DIR: the folder holding the files to install"
!endif
!ifndef OUTFILE
  !define OUTFILE "ORVA Filter ${VERSION} setup.exe"
!endif
!if ! /FileExists "${SOURCE_DIR}/ORVA Filter.dll"
  !error "missing ${SOURCE_DIR}/ORVA Filter.dll"
!endif
!if ! /FileExists "${SOURCE_DIR}/ORVA Filter.clap"
  !error "missing ${SOURCE_DIR}/ORVA Filter.clap"
!endif
!if ! /FileExists "${SOURCE_DIR}/ORVA Filter.vst3/Contents"
  !error "missing the bundle folder ${SOURCE_DIR}/ORVA Filter.vst3"
!endif
!if ! /FileExists "${SOURCE_DIR}/LICENSE.txt"
  !error "missing ${SOURCE_DIR}/LICENSE.txt"
!endif
!if ! /FileExists "${SOURCE_DIR}/THIRD-PARTY.txt"
  !error "missing ${SOURCE_DIR}/THIRD-PARTY.txt"
!endif

; The plug-ins are 64-bit only, so is the installer.
Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
SetDateSave off
SetOverwrite on

!define PRODUCT "ORVA Filter"
!define PUBLISHER "ORVA"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define VST3_DIR "$LOCALAPPDATA\Programs\Common\VST3"
!define CLAP_DIR "$LOCALAPPDATA\Programs\Common\CLAP"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

; Version resource of setup.exe (needs a numeric X.Y.Z.W).
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence, see LICENSE.txt"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "Sections.nsh"

; The uninstall list of the VST3 bundle, made from the bundle being packed.
; makensis works in this script's folder unless /NOCD is given.
!if /FileExists "${__FILEDIR__}/list-bundle.sh"
  !define LIST_BUNDLE "${__FILEDIR__}/list-bundle.sh"
!else
  !define LIST_BUNDLE "list-bundle.sh"
!endif
!tempfile VST3_LIST
!system 'sh "${LIST_BUNDLE}" "${SOURCE_DIR}/ORVA Filter.vst3" > "${VST3_LIST}"' = 0
!include "${VST3_LIST}"
!delfile "${VST3_LIST}"
!undef VST3_LIST

; The installer's own icon and pictures, drawn from the panel.
!ifdef PICTURES_DIR
  !define MUI_ICON "${PICTURES_DIR}/orva.ico"
  !define MUI_UNICON "${PICTURES_DIR}/orva.ico"
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES_DIR}/welcome.bmp"
  !define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURES_DIR}/welcome.bmp"
  !define MUI_HEADERIMAGE
  !define MUI_HEADERIMAGE_RIGHT
  !define MUI_HEADERIMAGE_BITMAP "${PICTURES_DIR}/header.bmp"
  !define MUI_HEADERIMAGE_UNBITMAP "${PICTURES_DIR}/header.bmp"
!endif

Var VdjDir      ; where the DLL goes
Var VdjHow      ; how that folder was found, for the pages
Var VdjFound    ; 1 when VirtualDJ's folder was found
Var Vst3How
Var ClapHow
Var OldVersion  ; the installed version, or ""
Var Blocked     ; what is in use, one line each, or ""
Var CloseWho    ; the programs to close, for the message
Var Left        ; files that could not be removed, one line each
Var LogFile
Var Made
Var Went        ; where each file went, for the finish page
Var UnFolders   ; the folders the uninstaller cleans, for its first page

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Welcome to ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT}, a DJ filter: one Frequency knob (down closes a low-pass, up opens a high-pass, the centre is open), Resonance, an Extended range switch and Reset.$\r$\n$\r$\nIt installs for you alone and needs no administrator rights. Close VirtualDJ and any other host that uses the plug-in before you go on: nothing is changed while one of them has it open.$\r$\n$\r$\nClick Next to continue."
!define MUI_LICENSEPAGE_TEXT_TOP "The MIT licence of ${PRODUCT}; THIRD-PARTY.txt, installed beside it, holds the notices of the parts from others."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Click I Agree to continue."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "${PRODUCT} is free software under the MIT licence."
!insertmacro MUI_PAGE_LICENSE "${SOURCE_DIR}/LICENSE.txt"
!define MUI_COMPONENTSPAGE_TEXT_TOP "Tick the hosts to install the plug-in for. $VdjHow"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "$Went"
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from these folders (your own files in them stay):$\r$\n$UnFolders"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ConfirmLeave
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Sets OUT to the topmost folder of PATH that does not exist yet (the one
; installing into PATH will create), or to "" when PATH exists.
!macro ORVA_FIRST_MISSING PATH OUT
  StrCpy ${OUT} ""
  StrCpy $R8 "${PATH}"
  ${DoUntil} ${FileExists} "$R8\*.*"
    StrCpy ${OUT} $R8
    ${GetParent} $R8 $R8
    ${IfThen} $R8 == "" ${|} ${ExitDo} ${|}
  ${Loop}
!macroend

; Removes PATH and its parents up to MADE (as ORVA_FIRST_MISSING found it
; at install time), each only when empty; nothing when MADE is "".
!macro ORVA_REMOVE_MADE PATH MADE
  ${If} ${MADE} != ""
    StrCpy $R8 "${PATH}"
    ${Do}
      RMDir $R8
      ${IfThen} $R8 == ${MADE} ${|} ${ExitDo} ${|}
      ${GetParent} $R8 $R8
      ${IfThen} $R8 == "" ${|} ${ExitDo} ${|}
    ${Loop}
  ${EndIf}
!macroend

; The functions both the installer and the uninstaller use (NSIS keeps the
; uninstaller's apart, with the "un." prefix).
!macro ORVA_SHARED UN
  ; Writes a line to the details list and to the log (the sections print
  ; nothing else: the list says what was done, not every file operation).
  Function ${UN}Log
    Exch $0
    SetDetailsPrint listonly
    DetailPrint $0
    SetDetailsPrint none
    FileWrite $LogFile "$0$\r$\n"
    Pop $0
  FunctionEnd

  ; Sets $0 to 1 when a process of the name on the stack runs, else 0.
  Function ${UN}ProcessRuns
    Exch $1
    Push $2
    Push $3
    Push $4
    StrCpy $0 0
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r2'
    ${If} $2 P<> -1
      ; PROCESSENTRY32W: 568 bytes, the file name from byte 44.
      System::Call '*(&i4 568, &i564) p .r3'
      System::Call 'kernel32::Process32FirstW(p r2, p r3) i .r4'
      ${DoWhile} $4 <> 0
        IntPtrOp $4 $3 + 44
        System::Call '*$4(&w260 .r4)'
        ${If} $4 == $1  ; case does not matter
          StrCpy $0 1
          ${ExitDo}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r2, p r3) i .r4'
      ${Loop}
      System::Free $3
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
  FunctionEnd

  ; Stack: PATH, then WHO on top. When PATH is there and cannot be opened
  ; for writing, adds it to $Blocked and WHO to $CloseWho.
  Function ${UN}CheckFile
    Exch $1  ; who
    Exch
    Exch $0  ; path
    Push $2
    ${If} ${FileExists} $0
      ClearErrors
      FileOpen $2 $0 a
      ${If} ${Errors}
        Push "$0 is in use"
        Call ${UN}AddBlocked
        Push $1
        Call ${UN}AddWho
      ${Else}
        FileClose $2
      ${EndIf}
    ${EndIf}
    Pop $2
    Pop $0
    Pop $1
  FunctionEnd

  ; Adds the program on the stack to $CloseWho, once.
  Function ${UN}AddWho
    Exch $1
    Push $2
    ClearErrors
    ${WordFind} "$CloseWho" "$1" "E*" $2
    ${If} ${Errors}
      ${If} $CloseWho == ""
        StrCpy $CloseWho $1
      ${Else}
        StrCpy $CloseWho "$CloseWho, $1"
      ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
  FunctionEnd

  ; Adds the line on the stack to $Blocked, once.
  Function ${UN}AddBlocked
    Exch $1
    Push $2
    ClearErrors
    ${WordFind} "$Blocked" "$1" "E*" $2
    ${If} ${Errors}
      StrCpy $Blocked "$Blocked$\r$\n  $1"
    ${EndIf}
    Pop $2
    Pop $1
  FunctionEnd

  ; Deletes the file on the stack; when it is still there afterwards, adds
  ; it to $Left.
  Function ${UN}DeleteFile
    Exch $0
    ${If} ${FileExists} $0
      Delete $0
      ${If} ${FileExists} $0
        StrCpy $Left "$Left$\r$\n  $0"
        Push "Could not remove $0"
        Call ${UN}Log
      ${EndIf}
    ${EndIf}
    Pop $0
  FunctionEnd

  ; Adds to $Blocked what keeps the recorded install from being removed:
  ; VirtualDJ running while its DLL is recorded, a recorded file in use.
  Function ${UN}CheckRecorded
    ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVirtualDJDir"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\${PRODUCT}.dll"
      Call ${UN}CheckVirtualDJRuns
      !insertmacro ORVA_CHECK_VDJ "$0\${PRODUCT}.dll"
    ${EndIf}
    ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVST3Dir"
    ${If} $0 != ""
      !insertmacro ORVA_VST3_FILES "$0" ORVA_CHECK_VST3
    ${EndIf}
    ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaCLAPDir"
    ${If} $0 != ""
      !insertmacro ORVA_CHECK_CLAP "$0\${PRODUCT}.clap"
    ${EndIf}
  FunctionEnd

  Function ${UN}CheckVirtualDJRuns
    Push $0
    ; VirtualDJ 2021 and later, and VirtualDJ 8.
    ${ForEach} $R9 1 2 + 1
      ${If} $R9 == 1
        Push "virtualdj.exe"
      ${Else}
        Push "virtualdj8.exe"
      ${EndIf}
      Call ${UN}ProcessRuns
      ${If} $0 == 1
        Push "VirtualDJ is running"
        Call ${UN}AddBlocked
        Push "VirtualDJ"
        Call ${UN}AddWho
        ${ExitFor}
      ${EndIf}
    ${Next}
    Pop $0
  FunctionEnd

  ; Asks to close what $Blocked names, with Retry and Cancel, until nothing
  ; is in use (CHECK fills $Blocked) or Cancel (silent: Cancel at once).
  ; Sets $0 to "" when free, "cancel" otherwise.
  Function ${UN}WaitFree
    Exch $1  ; the function that checks
    ${Do}
      StrCpy $Blocked ""
      StrCpy $CloseWho ""
      Call $1
      ${If} $Blocked == ""
        StrCpy $0 ""
        ${ExitDo}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} cannot be changed while it is in use:$Blocked$\r$\n$\r$\nClose $CloseWho, then click Retry.$\r$\nCancel changes nothing: what is installed stays as it is." /SD IDCANCEL IDRETRY retry
      StrCpy $0 "cancel"
      Push "Stopped, nothing changed: in use:$Blocked"
      Call ${UN}Log
      Push "Close $CloseWho and run it again."
      Call ${UN}Log
      ${ExitDo}
      retry:
    ${Loop}
    Pop $1
  FunctionEnd
!macroend

; A check of one file: its path, and the program that may hold it.
!macro ORVA_CHECK_VDJ PATH
  Push "${PATH}"
  Push "VirtualDJ"
  Call ${ORVA_UN}CheckFile
!macroend
!macro ORVA_CHECK_VST3 PATH
  Push "${PATH}"
  Push "the VST3 host (DAW) that has it loaded"
  Call ${ORVA_UN}CheckFile
!macroend
!macro ORVA_CHECK_CLAP PATH
  Push "${PATH}"
  Push "the CLAP host that has it loaded"
  Call ${ORVA_UN}CheckFile
!macroend
!macro ORVA_CHECK_SETUP PATH
  Push "${PATH}"
  Push "the ${PRODUCT} uninstaller"
  Call ${ORVA_UN}CheckFile
!macroend
!macro ORVA_DELETE PATH
  Push "${PATH}"
  Call ${ORVA_UN}DeleteFile
!macroend

!define ORVA_UN ""
!insertmacro ORVA_SHARED ""
!undef ORVA_UN
!define ORVA_UN "un."
!insertmacro ORVA_SHARED "un."
!undef ORVA_UN

; Deletes the files of an earlier install, as its uninstall entry records
; them, then the folders that install created, when they became empty; the
; files that stay are in $Left. Used by the uninstaller and by the installer
; before it puts a new version in place, so an upgrade leaves one copy, even
; when VirtualDJ's folder moved in between. A user's own files and folders
; stay.
!macro ORVA_REMOVE_RECORDED UN
  !define ORVA_UN "${UN}"
  ; In the reverse order of installing, so a folder made by one component
  ; and then shared by a later one goes once both are out.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaCLAPDir"
  ${If} $0 != ""
    !insertmacro ORVA_DELETE "$0\${PRODUCT}.clap"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaCLAPMade"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVST3Dir"
  ${If} $0 != ""
    !insertmacro ORVA_VST3_FILES "$0" ORVA_DELETE
    !insertmacro ORVA_VST3_DIRS "$0"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaVST3Made"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVirtualDJDir"
  ${If} $0 != ""
    !insertmacro ORVA_DELETE "$0\${PRODUCT}.dll"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaVirtualDJMade"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
  !undef ORVA_UN
!macroend

Section "-Check"
  ; The details list shows what this script says, not every file operation.
  SetDetailsPrint none
  Push "${PRODUCT} ${VERSION} setup"
  Call Log
  ${If} $OldVersion != ""
    Push "Installed now: ${PRODUCT} $OldVersion"
    Call Log
  ${EndIf}
  ; Last look, as the files are about to change.
  Push $0
  GetFunctionAddress $0 CheckTargets
  Exch $0
  Call WaitFree
  ${If} $0 != ""
    SetErrorLevel 2
    Abort
  ${EndIf}
SectionEnd

Section "-Previous version"
  StrCpy $Left ""
  !insertmacro ORVA_REMOVE_RECORDED ""
  ${If} $Left != ""
    ; Checked free a moment ago; the entry stays, for what is left.
    Push "Stopped: could not remove the previous version's$Left"
    Call Log
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $OldVersion != ""
    Push "Removed ${PRODUCT} $OldVersion"
    Call Log
  ${EndIf}
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; The entry and the uninstaller first, so whatever follows can be removed.
  SetOutPath "$INSTDIR"
  File "${SOURCE_DIR}/LICENSE.txt"
  File "${SOURCE_DIR}/THIRD-PARTY.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Apps shows the uninstaller's icon, the installer's own.
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  StrCpy $Went ""
SectionEnd

Section "VirtualDJ" SecVirtualDJ
  !insertmacro ORVA_FIRST_MISSING "$VdjDir" $Made
  SetOutPath "$VdjDir"
  File "${SOURCE_DIR}/ORVA Filter.dll"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVirtualDJDir" "$VdjDir"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVirtualDJMade" "$Made"
  Push "VirtualDJ: ${PRODUCT}.dll is in $VdjDir"
  Call Log
  ${If} $VdjFound == 1
    StrCpy $Went "$Went- VirtualDJ: ${PRODUCT}.dll in $VdjDir. Restart VirtualDJ: it is under Effects > Sound.$\r$\n"
  ${Else}
    StrCpy $Went "$Went- VirtualDJ was not found: ${PRODUCT}.dll is in $VdjDir, where VirtualDJ looks once it is installed.$\r$\n"
  ${EndIf}
SectionEnd

Section "VST3" SecVST3
  !insertmacro ORVA_FIRST_MISSING "${VST3_DIR}" $Made
  SetOutPath "${VST3_DIR}"
  File /r "${SOURCE_DIR}/ORVA Filter.vst3"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVST3Dir" "${VST3_DIR}"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVST3Made" "$Made"
  Push "VST3: ${PRODUCT}.vst3 is in ${VST3_DIR}"
  Call Log
  StrCpy $Went "$Went- VST3: ${PRODUCT}.vst3 in ${VST3_DIR}. Let your VST3 host rescan its plug-ins.$\r$\n"
SectionEnd

Section "CLAP" SecCLAP
  !insertmacro ORVA_FIRST_MISSING "${CLAP_DIR}" $Made
  SetOutPath "${CLAP_DIR}"
  File "${SOURCE_DIR}/ORVA Filter.clap"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaCLAPDir" "${CLAP_DIR}"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaCLAPMade" "$Made"
  Push "CLAP: ${PRODUCT}.clap is in ${CLAP_DIR}"
  Call Log
  StrCpy $Went "$Went- CLAP: ${PRODUCT}.clap in ${CLAP_DIR}. Let your CLAP host rescan its plug-ins.$\r$\n"
SectionEnd

Section "-Finish"
  ; EstimatedSize in KiB: the selected components and this folder.
  StrCpy $1 0
  ${If} ${SectionIsSelected} ${SecVirtualDJ}
    SectionGetSize ${SecVirtualDJ} $0
    IntOp $1 $1 + $0
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVST3}
    SectionGetSize ${SecVST3} $0
    IntOp $1 $1 + $0
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecCLAP}
    SectionGetSize ${SecCLAP} $0
    IntOp $1 $1 + $0
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $2 $3
  IntOp $1 $1 + $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $1
  StrCpy $Went "$Went$\r$\nTo remove it, use Apps (Add or remove programs): ${PRODUCT}."
  Push "Done."
  Call Log
  SetDetailsPrint both
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVirtualDJ} "${PRODUCT}.dll into $VdjDir"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVST3} "${PRODUCT}.vst3 into ${VST3_DIR}: $Vst3How"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCLAP} "${PRODUCT}.clap into ${CLAP_DIR}: $ClapHow"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; What the installer will replace or remove: the previous install's files
; and the new targets of the ticked components.
Function CheckTargets
  Call CheckRecorded
  !define ORVA_UN ""
  ${If} ${SectionIsSelected} ${SecVirtualDJ}
    Call CheckVirtualDJRuns
    !insertmacro ORVA_CHECK_VDJ "$VdjDir\${PRODUCT}.dll"
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecVST3}
    !insertmacro ORVA_VST3_FILES "${VST3_DIR}" ORVA_CHECK_VST3
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecCLAP}
    !insertmacro ORVA_CHECK_CLAP "${CLAP_DIR}\${PRODUCT}.clap"
  ${EndIf}
  !insertmacro ORVA_CHECK_SETUP "$INSTDIR\uninstall.exe"
  !undef ORVA_UN
FunctionEnd

; /VIRTUALDJ=0, /VST3=0, /CLAP=0 on the command line deselect a component.
!macro ORVA_OPTION SWITCH SECTION
  ClearErrors
  ${GetOptions} $R0 "/${SWITCH}=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "0"
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
!macroend

; Where VirtualDJ keeps its folder: its own setting, else the folder of
; VirtualDJ 2021 and later, else the older one under Documents.
Function FindVirtualDJ
  StrCpy $VdjFound 1
  ReadRegStr $0 HKCU "Software\VirtualDJ" "HomeFolder"
  ; "D:\VirtualDJ\" and "D:\VirtualDJ" alike.
  ${Do}
    StrCpy $1 $0 1 -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrCpy $0 $0 -1
  ${Loop}
  StrCpy $2 ""
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\*.*"
    StrCpy $VdjDir "$0\Plugins64\SoundEffect"
    StrCpy $VdjHow "VirtualDJ found: its home folder (from its settings) is $0."
    Return
  ${ElseIf} $0 != ""
    StrCpy $2 " VirtualDJ's settings name the home folder $0, which is not there."
  ${EndIf}
  ${If} ${FileExists} "$LOCALAPPDATA\VirtualDJ\*.*"
    StrCpy $VdjDir "$LOCALAPPDATA\VirtualDJ\Plugins64\SoundEffect"
    StrCpy $VdjHow "VirtualDJ found in $LOCALAPPDATA\VirtualDJ.$2"
  ${ElseIf} ${FileExists} "$DOCUMENTS\VirtualDJ\*.*"
    StrCpy $VdjDir "$DOCUMENTS\VirtualDJ\Plugins64\SoundEffect"
    StrCpy $VdjHow "VirtualDJ found in $DOCUMENTS\VirtualDJ.$2"
  ${Else}
    StrCpy $VdjFound 0
    StrCpy $VdjDir "$LOCALAPPDATA\VirtualDJ\Plugins64\SoundEffect"
    StrCpy $VdjHow "VirtualDJ was not found: its file would go to $LOCALAPPDATA\VirtualDJ, where VirtualDJ looks once installed.$2"
  ${EndIf}
FunctionEnd

; Says whether a plug-in folder is there, in the description (OUT) and in
; the component's name.
!macro ORVA_FOLDER_HOW DIR OUT SECTION NAME
  ${If} ${FileExists} "${DIR}\*.*"
    StrCpy ${OUT} "the folder is there."
    SectionSetText ${SECTION} "${NAME} (folder found)"
  ${Else}
    StrCpy ${OUT} "the folder is not there yet and will be made."
    SectionSetText ${SECTION} "${NAME} (new folder)"
  ${EndIf}
!macroend

Function .onInit
  FileOpen $LogFile "$TEMP\${PRODUCT} setup.log" w
  ${GetParameters} $R0
  !insertmacro ORVA_OPTION "VIRTUALDJ" ${SecVirtualDJ}
  !insertmacro ORVA_OPTION "VST3" ${SecVST3}
  !insertmacro ORVA_OPTION "CLAP" ${SecCLAP}

  Call FindVirtualDJ
  FileWrite $LogFile "$VdjHow$\r$\n"
  ${If} $VdjFound == 1
    SectionSetText ${SecVirtualDJ} "VirtualDJ (found)"
  ${Else}
    SectionSetText ${SecVirtualDJ} "VirtualDJ (not found)"
  ${EndIf}
  !insertmacro ORVA_FOLDER_HOW "${VST3_DIR}" $Vst3How ${SecVST3} "VST3"
  !insertmacro ORVA_FOLDER_HOW "${CLAP_DIR}" $ClapHow ${SecCLAP} "CLAP"

  ; An older version over a newer one only when asked for.
  ReadRegStr $OldVersion HKCU "${UNINST_KEY}" "DisplayVersion"
  ${If} $OldVersion != ""
    ${VersionCompare} "${VERSION}" "$OldVersion" $0
    ${If} $0 == 2
      ClearErrors
      ${GetOptions} $R0 "/DOWNGRADE" $R1
      ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "${PRODUCT} $OldVersion is installed, which is newer than this ${VERSION}.$\r$\n$\r$\nReplace it with the older ${VERSION}?" /SD IDNO IDYES downgrade
        FileWrite $LogFile "Stopped, nothing changed: ${PRODUCT} $OldVersion is installed, newer than ${VERSION} (/DOWNGRADE installs the older one).$\r$\n"
        FileClose $LogFile
        SetErrorLevel 3
        Quit
      ${EndIf}
      downgrade:
    ${EndIf}
  ${EndIf}

  ${If} ${Silent}
    Call CheckSelection
    Call WaitFreeOrQuit
  ${EndIf}
FunctionEnd

; Nothing in use, or (Cancel) the installer stops with exit code 2 and
; nothing changed.
Function WaitFreeOrQuit
  Push $0
  GetFunctionAddress $0 CheckTargets
  Exch $0
  Call WaitFree
  ${If} $0 != ""
    FileClose $LogFile
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Nothing ticked installs nothing: say so rather than "installed".
Function CheckSelection
  ${IfNot} ${SectionIsSelected} ${SecVirtualDJ}
  ${AndIfNot} ${SectionIsSelected} ${SecVST3}
  ${AndIfNot} ${SectionIsSelected} ${SecCLAP}
    ${If} ${Silent}
      FileWrite $LogFile "Stopped, nothing changed: every host was left out, there is nothing to install.$\r$\n"
      FileClose $LogFile
      SetErrorLevel 4
      Quit
    ${EndIf}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Tick at least one host to install ${PRODUCT} for."
    Abort
  ${EndIf}
FunctionEnd

Function ComponentsLeave
  Call CheckSelection
  Call WaitFreeOrQuit
FunctionEnd

Function .onInstSuccess
  FileClose $LogFile
FunctionEnd

Function .onInstFailed
  FileClose $LogFile
FunctionEnd

Function un.onInit
  FileOpen $LogFile "$TEMP\${PRODUCT} uninstall.log" w
  StrCpy $UnFolders ""
  ${ForEach} $R9 1 3 + 1
    ${If} $R9 == 1
      ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVirtualDJDir"
    ${ElseIf} $R9 == 2
      ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVST3Dir"
    ${Else}
      ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaCLAPDir"
    ${EndIf}
    ${If} $0 != ""
      StrCpy $UnFolders "$UnFolders  $0$\r$\n"
    ${EndIf}
  ${Next}
  ${If} ${Silent}
    Call un.WaitFreeOrQuit
  ${EndIf}
FunctionEnd

; Nothing in use, or (Cancel) the uninstaller stops with exit code 2 and
; nothing changed.
Function un.WaitFreeOrQuit
  Push $0
  GetFunctionAddress $0 un.CheckRecorded
  Exch $0
  Call un.WaitFree
  ${If} $0 != ""
    FileClose $LogFile
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function un.ConfirmLeave
  Push "${PRODUCT} ${VERSION} uninstall"
  Call un.Log
  Call un.WaitFreeOrQuit
FunctionEnd

Section "Uninstall"
  SetDetailsPrint none
  ; Last look, as the files are about to go.
  Push $0
  GetFunctionAddress $0 un.CheckRecorded
  Exch $0
  Call un.WaitFree
  ${If} $0 != ""
    SetErrorLevel 2
    Abort
  ${EndIf}
  StrCpy $Left ""
  !insertmacro ORVA_REMOVE_RECORDED "un."
  ${If} $Left != ""
    ; The entry and the uninstaller stay, so Apps can finish the job.
    Push "Not finished: still there, in use:$Left"
    Call un.Log
    Push "Close the program that has it open and uninstall again."
    Call un.Log
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"
  Push "${PRODUCT} is removed."
  Call un.Log
  SetDetailsPrint both
SectionEnd

Function un.onUninstSuccess
  FileClose $LogFile
FunctionEnd

Function un.onUninstFailed
  FileClose $LogFile
FunctionEnd

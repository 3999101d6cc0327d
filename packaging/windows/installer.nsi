; SPDX-License-Identifier: MIT
; Windows installer for ORVA Filter (NSIS 3, Modern UI 2), per user: it needs
; no administrator rights.
;
; Build (tools/release.sh does this):
;   makensis -DVERSION=2.0.0 -DSOURCE_DIR=<folder> -DOUTFILE=<setup.exe> \
;            packaging/windows/installer.nsi
; SOURCE_DIR holds the files to install: "ORVA Filter.dll" (VirtualDJ),
; "ORVA Filter.vst3" (the VST3 bundle folder), "ORVA Filter.clap",
; LICENSE.txt and THIRD-PARTY.txt.
;
; Where the files go (the README's install facts):
;   VirtualDJ  %LOCALAPPDATA%\VirtualDJ\Plugins64\SoundEffect, or
;              Documents\VirtualDJ\Plugins64\SoundEffect when only that older
;              VirtualDJ folder exists
;   VST3       %LOCALAPPDATA%\Programs\Common\VST3\ORVA Filter.vst3
;   CLAP       %LOCALAPPDATA%\Programs\Common\CLAP\ORVA Filter.clap
;   uninstaller, licence and notices  %LOCALAPPDATA%\ORVA Filter
; The folders each component went to are kept in the uninstall entry
; (HKCU ...\Uninstall\ORVA Filter, values OrvaVirtualDJDir, OrvaVST3Dir,
; OrvaCLAPDir), with the topmost folder each install created (Orva*Made);
; the uninstaller, and an installer run over an older version, delete
; exactly those files, and of the folders only those the install created,
; only when they are empty (RMDir, never /r).
;
; list-bundle.sh (beside this script, run by makensis through sh) writes
; the VST3 bundle's uninstall list from the bundle being packed.
;
; Silent: "setup.exe /S" installs every component; /VIRTUALDJ=0, /VST3=0 and
; /CLAP=0 leave one out (also in the interactive run: they preset the
; components page). "uninstall.exe /S" removes silently.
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

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_WELCOMEPAGE_TITLE "Welcome to ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT}, a DJ filter: one Frequency knob (down closes a low-pass, up opens a high-pass, the centre is open), Resonance, an Extended range switch and Reset.$\r$\n$\r$\nIt installs for you alone and needs no administrator rights. Close VirtualDJ and any other host that uses the plug-in before you go on.$\r$\n$\r$\nClick Next to continue."
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the MIT licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Click I Agree to continue."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose the hosts to install the plug-in for. Each one gets the plug-in in its usual per-user folder."
!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Restart VirtualDJ, or let your VST3 or CLAP host rescan its plug-ins, and load ${PRODUCT} as an effect.$\r$\n$\r$\nTo remove it, use Apps (Add or remove programs): ${PRODUCT}."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${SOURCE_DIR}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var VdjDir
Var Made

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

; Deletes the files of an earlier install, as its uninstall entry records
; them, then the folders that install created, when they became empty.
; Used by the uninstaller and by the installer before it puts a new version
; in place, so an upgrade leaves one copy, even when VirtualDJ's folder
; moved in between. A user's own files and folders stay.
!macro ORVA_REMOVE_RECORDED
  ; In the reverse order of installing, so a folder made by one component
  ; and then shared by a later one goes once both are out.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaCLAPDir"
  ${If} $0 != ""
    Delete "$0\${PRODUCT}.clap"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaCLAPMade"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVST3Dir"
  ${If} $0 != ""
    !insertmacro ORVA_VST3_UNINSTALL "$0"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaVST3Made"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
  ReadRegStr $0 HKCU "${UNINST_KEY}" "OrvaVirtualDJDir"
  ${If} $0 != ""
    Delete "$0\${PRODUCT}.dll"
    ReadRegStr $1 HKCU "${UNINST_KEY}" "OrvaVirtualDJMade"
    !insertmacro ORVA_REMOVE_MADE "$0" "$1"
  ${EndIf}
!macroend

Section "-Previous version"
  !insertmacro ORVA_REMOVE_RECORDED
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd

Section "VirtualDJ" SecVirtualDJ
  ; VirtualDJ 2021 and later keep their folder under LOCALAPPDATA, older
  ; versions under Documents.
  ${If} ${FileExists} "$LOCALAPPDATA\VirtualDJ\*.*"
    StrCpy $VdjDir "$LOCALAPPDATA\VirtualDJ\Plugins64\SoundEffect"
  ${ElseIf} ${FileExists} "$DOCUMENTS\VirtualDJ\*.*"
    StrCpy $VdjDir "$DOCUMENTS\VirtualDJ\Plugins64\SoundEffect"
  ${Else}
    StrCpy $VdjDir "$LOCALAPPDATA\VirtualDJ\Plugins64\SoundEffect"
  ${EndIf}
  !insertmacro ORVA_FIRST_MISSING "$VdjDir" $Made
  SetOutPath "$VdjDir"
  File "${SOURCE_DIR}/ORVA Filter.dll"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVirtualDJDir" "$VdjDir"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVirtualDJMade" "$Made"
SectionEnd

Section "VST3" SecVST3
  !insertmacro ORVA_FIRST_MISSING "$LOCALAPPDATA\Programs\Common\VST3" $Made
  SetOutPath "$LOCALAPPDATA\Programs\Common\VST3"
  File /r "${SOURCE_DIR}/ORVA Filter.vst3"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVST3Dir" "$LOCALAPPDATA\Programs\Common\VST3"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaVST3Made" "$Made"
SectionEnd

Section "CLAP" SecCLAP
  !insertmacro ORVA_FIRST_MISSING "$LOCALAPPDATA\Programs\Common\CLAP" $Made
  SetOutPath "$LOCALAPPDATA\Programs\Common\CLAP"
  File "${SOURCE_DIR}/ORVA Filter.clap"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaCLAPDir" "$LOCALAPPDATA\Programs\Common\CLAP"
  WriteRegStr HKCU "${UNINST_KEY}" "OrvaCLAPMade" "$Made"
SectionEnd

Section "-Uninstaller"
  SetOutPath "$INSTDIR"
  File "${SOURCE_DIR}/LICENSE.txt"
  File "${SOURCE_DIR}/THIRD-PARTY.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1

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
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVirtualDJ} "The VirtualDJ sound effect (ORVA Filter.dll) in VirtualDJ's Plugins64\SoundEffect folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVST3} "The VST3 plug-in in %LOCALAPPDATA%\Programs\Common\VST3."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCLAP} "The CLAP plug-in in %LOCALAPPDATA%\Programs\Common\CLAP."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; /VIRTUALDJ=0, /VST3=0, /CLAP=0 on the command line deselect a component.
!macro ORVA_OPTION SWITCH SECTION
  ClearErrors
  ${GetOptions} $R0 "/${SWITCH}=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "0"
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
!macroend

Function .onInit
  ${GetParameters} $R0
  !insertmacro ORVA_OPTION "VIRTUALDJ" ${SecVirtualDJ}
  !insertmacro ORVA_OPTION "VST3" ${SecVST3}
  !insertmacro ORVA_OPTION "CLAP" ${SecCLAP}
FunctionEnd

Section "Uninstall"
  !insertmacro ORVA_REMOVE_RECORDED
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd

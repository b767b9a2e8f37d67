; The Windows installer: the app and the renderer into Program Files with a Start-menu entry, the
; VST3 into the common VST3 folder, an uninstaller in the system's list of programs. Built by the
; tarnveil_installer target (cmake/TarnveilWindowsInstaller.cmake), which defines VERSION, STAGE
; (the folder holding the files to ship, laid out as below) and OUTFILE.
;
; Silent: INSTALLER /S installs both parts; /NOAPP or /NOVST3 leaves one out. The uninstaller
; removes the files and registry entries this installer made, and a folder only when it made it
; and it is empty again; what else a folder holds stays.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "TARNVEIL"
!define PUBLISHER "Tarnveil Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define VST3_BUNDLE "$COMMONFILES64\VST3\${PRODUCT}.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}; licences in LICENSE.txt"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, a two-channel guitar amplifier: the standalone application, the offline renderer and the VST3 plug-in for 64-bit hosts."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the uninstaller may remove is what these record.
Var createdVst3Folder

Section "-Common" SecCommon
    SetOutPath "$INSTDIR"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Application and renderer" SecApp
    SetOutPath "$INSTDIR"
    File "${STAGE}\TARNVEIL.exe"
    File "${STAGE}\tarnveil-render.exe"
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\TARNVEIL.exe"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "InstalledApp" 1
SectionEnd

Section "VST3 plug-in" SecVst3
    ${IfNot} ${FileExists} "$COMMONFILES64\VST3\*.*"
        StrCpy $createdVst3Folder 1
    ${EndIf}
    SetOutPath "${VST3_BUNDLE}\Contents\x86_64-win"
    File "${STAGE}\TARNVEIL.vst3\Contents\x86_64-win\TARNVEIL.vst3"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "InstalledVst3" 1
    ${If} $createdVst3Folder == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder" 1
    ${EndIf}
SectionEnd

Section "-Size" SecSize
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${If} ${SectionIsSelected} ${SecVst3}
        ${GetSize} "${VST3_BUNDLE}" "/S=0K" $3 $1 $2
        IntOp $0 $0 + $3
    ${EndIf}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

LangString DESC_SecApp ${LANG_ENGLISH} "TARNVEIL.exe (the standalone amp: WASAPI or DirectSound) and tarnveil-render.exe (the offline renderer), with a Start-menu entry."
LangString DESC_SecVst3 ${LANG_ENGLISH} "TARNVEIL.vst3 in the common VST3 folder, where every VST3 host looks."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecApp} $(DESC_SecApp)
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} $(DESC_SecVst3)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/NOAPP" $R1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecApp}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/NOVST3" $R1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecVst3}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "InstalledApp"
    ${If} $0 == 1
        Delete "$INSTDIR\TARNVEIL.exe"
        Delete "$INSTDIR\tarnveil-render.exe"
        SetShellVarContext all
        Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
        RMDir "$SMPROGRAMS\${PRODUCT}"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "InstalledVst3"
    ${If} $0 == 1
        Delete "${VST3_BUNDLE}\Contents\x86_64-win\TARNVEIL.vst3"
        RMDir "${VST3_BUNDLE}\Contents\x86_64-win"
        RMDir "${VST3_BUNDLE}\Contents"
        RMDir "${VST3_BUNDLE}"
        ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedVst3Folder"
        ${If} $0 == 1
            RMDir "$COMMONFILES64\VST3"
        ${EndIf}
    ${EndIf}
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

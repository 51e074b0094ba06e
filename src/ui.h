// The dialogs of the stub (MAINDIALOG, FILEEXIST, PASSWD, DLGSEL, DLGNEW)
// and the window helpers they share. Win32 only.
#pragma once

#include <windows.h>

// The program's own module instance, set by the entry.
extern HINSTANCE ModuleInstance;

// Moves a window to the centre of the primary screen.
void CenterOnScreen(HWND window);
// DialogBoxParamA: the value passed to EndDialog. init reaches the
// procedure with WM_INITDIALOG.
INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC procedure, LPARAM init = 0);

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SelectDirProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NewDirProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Control ids of the five dialog templates, named after the dialog and the
// control they belong to. The values are the ones the dialog code, the
// extraction pass and the templates in resources.rc share; IDOK (1) and
// IDCANCEL (2) keep their Win32 meaning in every dialog. Plain #defines so
// that windres can read this header too.
#pragma once

// MAINDIALOG
#define IDC_MAIN_START 1             /* IDOK: run an extraction pass */
#define IDC_MAIN_CLOSE 2             /* IDCANCEL: end without extracting */
#define IDC_MAIN_DIRLABEL 100        /* "Extract to :" */
#define IDC_MAIN_DIRECTORY 101       /* the extraction directory */
#define IDC_MAIN_WORKLIST 301        /* every entry; the selection is the work to do */
#define IDC_MAIN_SHOWLIST 302        /* display-only copy when files cannot be chosen */
#define IDC_MAIN_OVERWRITE 501       /* OverwriteMode 0 */
#define IDC_MAIN_KEEP 502            /* OverwriteMode 1 */
#define IDC_MAIN_CONFIRM 503         /* OverwriteMode 2 */
#define IDC_MAIN_EXISTINGGROUP 509   /* frame of the three radio buttons */
#define IDC_MAIN_STATUS 601          /* status line written by the extraction pass */
#define IDC_MAIN_BROWSE 775          /* "..." opens DLGSEL */
#define IDC_MAIN_RUNCOMMAND 1007     /* run the command after extraction */

// FILEEXIST
#define IDC_FILEEXIST_YES 1
#define IDC_FILEEXIST_NO 2
#define IDC_FILEEXIST_QUESTION 101
#define IDC_FILEEXIST_DONTASK 401

// PASSWD
#define IDC_PASSWD_OK 1
#define IDC_PASSWD_TEXT 101

// DLGSEL
#define IDC_DLGSEL_LABEL 2000
#define IDC_DLGSEL_PATH 2001
#define IDC_DLGSEL_NETWORK 2002
#define IDC_DLGSEL_LIST 2003
#define IDC_DLGSEL_NEW 2004

// DLGNEW
#define IDC_DLGNEW_PATH 3001
#define IDC_DLGNEW_NAME 3002

// The banner of the stub's main dialog: the first text of its status line,
// the title of the control IDC_MAIN_STATUS in the MAINDIALOG template,
// which make --banner sets and list reads back.
//
// The stub's template is followed by zero bytes, room for a banner of
// BannerRoom characters (scripts/pad-dialog.py reads the number from this
// file): the template is written anew with the banner, the controls after
// the status line moved to their new places, and zero bytes after it, in
// the resource's own bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// UTF-16 code units of the banner, without the terminator: the room of
// ProductName (versioninfo.h), which the banner follows when it is not
// given, and about what the status line shows across its width.
constexpr size_t BannerRoom = 63;
// The resource that holds the template (RT_DIALOG, by name).
constexpr const char* MainDialogName = "MAINDIALOG";

// Why banner (UTF-8) cannot be the banner: not UTF-8, a control character,
// over BannerRoom; "" when it can.
std::string BannerProblem(const std::string& banner);

// The status line's title in a template. False with *error when dialog is
// no classic dialog template (DLGTEMPLATE), is cut short, or has no
// control IDC_MAIN_STATUS with a text title.
bool ReadBanner(const std::vector<uint8_t>& dialog, std::u16string& banner, std::string& error);
// Rewrites dialog with banner as the status line's title; the template
// may grow or shrink, nothing after its last control is kept. False with
// *error, dialog untouched, as for ReadBanner.
bool SetBanner(std::vector<uint8_t>& dialog, const std::u16string& banner, std::string& error);

// The configuration block appended behind the stub (magic "QJX", flags, three
// lengths and the caption, directory and command texts), and the command run
// after a complete extraction.
#pragma once

#include "misc.h"

// Reads the block at StubSize and sets ArchiveStart and every configuration
// variable, defaults included. Called once per run.
void ReadConfigBlock();
// which = 1: the program part of the command; 2: its parameters. Gives
// ExtractDir a trailing backslash in place and replaces every "><" with it.
String BuildCommandPart(int which);
// Starts the command when checkState is 1 (BST_CHECKED) and a command is
// configured; does not wait for it.
void RunCommand(int checkState);

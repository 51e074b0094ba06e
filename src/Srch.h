// Depth-first search of a directory tree for a file of a given name, used to
// find a web browser on drive C: after extraction.
#pragma once

#include "misc.h"

// The full path of the first file named fileName in the tree below
// startDirectory (itself included), or empty; also left in FoundPath.
String SearchFile(const char* fileName, const char* startDirectory);
void SearchDirectory(const char* fileName, const String& directory);

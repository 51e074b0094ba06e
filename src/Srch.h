// Depth-first search of a directory tree for a file of a given name, and the
// browser launch after extraction that uses it: find an HTML file in the last
// extraction directory, look for "netscape.exe", then "iexplore.exe", on
// drive C:, and start the browser on that file. Everything goes through the
// platform seam, so the walk and the launch run on the host as well.
#pragma once

#include "misc.h"

// The full path of the first file named fileName in the tree below
// startDirectory (itself included), or empty; also left in FoundPath. A
// directory is looked at before its subdirectories, which are walked in
// listing order; hidden, system and dotted directories and directory links
// are not entered, nor directories whose paths FindFirstFileA cannot take.
String SearchFile(const char* fileName, const char* startDirectory);
// One step of that walk; sets FoundPath on a hit, does nothing once it is set.
void SearchDirectory(const char* fileName, const String& directory);

// The HTML file to show after extraction: the name of the first entry
// matched by "*.html" in directory that is a file (not a directory or volume
// label); empty when directory is empty (nothing was extracted) or holds
// no such file.
String FindBrowserDocument(const String& directory);
// The browser launch for the extraction directory (LastExtractDir): silent
// when FindBrowserDocument finds nothing; otherwise makes directory the
// current one, searches c:\ for a browser into BrowserPath and starts it
// maximized with "\"<browser>\" \"<directory>\<file>\"", or tells the user
// in a box captioned "Error" which file to open by hand.
void ShowDocumentInBrowser(const String& directory);

// Depth-first search of a directory tree for a file of a given name, and the
// browser launch after extraction that uses it: show the HTML page that the
// extraction wrote in the last extraction directory, look for
// "netscape.exe", then "iexplore.exe", in the Program Files folders, and
// start the browser on that page. Everything goes through the platform
// seam, so the walk and the launch run on the host as well.
#pragma once

#include "misc.h"

// Most directories one search looks into by default (the start directory
// included); a search that reaches the bound ends as if nothing were found.
// It lies far above the folders that a Program Files tree holds even on a
// machine full of large programs, so that it never decides whether a
// browser is found, and it still ends a walk that something unforeseen
// keeps feeding. A count, not a time: on a cold disk or under a virus
// scanner a walk of a few seconds may not get past a few thousand folders.
constexpr int MaxSearchedDirectories = 1 << 20;

// The full path of the first file named fileName in the tree below
// startDirectory (itself included), or empty; also left in FoundPath. A
// directory is looked at before its subdirectories, which are walked in
// listing order; hidden, system and dotted directories and directory links
// are not entered, nor directories whose paths FindFirstFileA cannot take,
// nor any directory once maxDirectories have been looked into.
String SearchFile(const char* fileName, const char* startDirectory, int maxDirectories = MaxSearchedDirectories);
// One step of that walk; sets FoundPath on a hit, does nothing once it is
// set or the directories that SearchFile allowed are used up.
void SearchDirectory(const char* fileName, const String& directory);

// Called by the extraction pass for every file that it wrote whole and
// verified (created or replaced), by its full path. Adds the path to
// ExtractedPages when "*.html" matches its name: the pages of the run, in
// every directory, since the launch looks into the last one only at the end.
void NoteExtractedFile(const String& path);
// The HTML file to show after extraction: the name, as the file system
// reports it, of the first file that a listing of "directory\*.html" shows
// and that is one of ExtractedPages; empty when there is none, and so when
// directory is empty (nothing was extracted). A page that was there before
// the extraction and that it did not write is never shown.
String FindBrowserDocument(const String& directory);
// The browser launch for the extraction directory (LastExtractDir): silent
// when FindBrowserDocument finds nothing; otherwise makes directory the
// current one, searches the Program Files folders for a browser into
// BrowserPath and starts it maximized with
// "\"<browser>\" \"<directory>\<file>\"", or tells the user in a box
// captioned "Error" which file to open by hand.
void ShowDocumentInBrowser(const String& directory);

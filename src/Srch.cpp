// Depth-first file search used by the browser launch.
#include "Srch.h"

#include "state.h"

String SearchFile(const char* fileName, const char* startDirectory) {
  FoundPath = String();
  SearchDirectory(fileName, String(startDirectory));
  return FoundPath.Copy();
}

void SearchDirectory(const char* fileName, const String& directory) {
  (void)fileName;
  (void)directory;
}

// Definitions of the process-wide variables declared in state.h. Everything
// starts zeroed, as static storage does; the handles start invalid-free
// (null) and are set by the program entry and the extraction pass.
#include "state.h"

Platform::File ArchiveHandle;
int32_t ArchiveStart;
int32_t FilePos;
uint32_t HeaderSignature;
LocalHeaderRecord LocalHeader;
int32_t BytesLeft;
String LastExtractDir;
uint32_t* CrcTable;
uint32_t Key0, Key1, Key2;

char ExtractDir[256];
String Password;
uint8_t OverwriteMode;
Platform::Window MainWindow;
bool AllExtracted;
int32_t LastFoundIndex;

bool AllowRunChoice;
bool AllowFileChoice;
bool HideOverwriteChoice;
int32_t DefaultOverwriteButton;
bool HasCaption;
char CaptionText[261];
bool HasDefaultDir;
char DefaultDirText[261];
bool HasCommand;
char CommandText[261];

char SelDir[261];
int32_t SmallIconHeight;
void* SystemImageList;

String FoundPath;
String ExtractedPages;
String BrowserPath;

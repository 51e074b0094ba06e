// Program entry and the browser launch at the end of a run. Win32 only.
#pragma once

// Opens an HTML file of the last extraction directory in a browser found on
// drive C:, or tells the user which file to open.
void LaunchBrowser();

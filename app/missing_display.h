#pragma once

// Where no window can be shown, ends the program with why, and that
// partitor-cli works without a display, on standard error and exit status 1:
// at once when no display is named, or later when Qt starts and reaches none
// (in place of its abort). Called before the application object is made.
void EndWhereNoDisplayIs();

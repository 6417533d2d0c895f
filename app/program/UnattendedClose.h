#pragma once

// One step of the main window's close when nobody is at the screen to answer (a signal asked for
// it): the wait on the server given up at once (StopWaits), the open menu or dialog answered as Escape
// answers it (a kill's confirmation: No; the login dialog: Cancel), then the close box's own close,
// which writes the column layout and ends the loop. True once the window has been closed; false while
// a wait or a dialog still winds down, for the step to be taken again.
bool CloseMainWindowUnattended();

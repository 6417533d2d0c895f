#pragma once

class QWidget;

// A page whose controls are made after the window (when it is first shown) would have them at the
// end of the window's focus chain, after the log box and the status bar: Tab would leave the page for
// them and come back to the controls last. This puts the page's controls where the page stands: right
// after the last widget before it that takes focus, in the order they were made.
void JoinFocusChainWherePageStands(QWidget *page);

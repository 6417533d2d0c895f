#include "UnattendedClose.h"

#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/widgets/ServerWaitBox.h"
#include "ui/MainForm.h"

#include <QApplication>
#include <QDialog>

bool CloseMainWindowUnattended()
{
    // Gone already: the program is past its loop.
    if (!MainFRM)
        return true;
    // The wait under way ends at once, and every later wait of the window's connection too: nothing
    // of the close may wait for the server.
    if (DM && DM->MainConnection)
        DM->MainConnection->StopWaits();
    // The handler that waited goes on once its wait has wound down.
    if (MainFRM->WaitBox() && MainFRM->WaitBox()->Running())
        return false;
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        return false;
    }
    // One at a time, the topmost first: the code that opened it goes on when it has gone, and may
    // open another.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        return false;
    }
    MainFRM->close();
    return true;
}

#pragma once

class QObject;

namespace widgets {
class TImageList;
}

// The pictures of the forms, in the order in which their controls refer to them by index.
namespace ImageLists {

// Main tool bar: refresh, refresh disabled, connect, connect disabled, disconnect, disconnect disabled,
// exit, exit disabled.
widgets::TImageList *CreateBarList(QObject *owner);
// Process view's tool bar: delete (red cross), its grey form, kill blocking (blue cross), its light grey form.
widgets::TImageList *CreateFrameBarList(QObject *owner);
// Log box: information, warning, error, process killed.
widgets::TImageList *CreateLogList(QObject *owner);

} // namespace ImageLists

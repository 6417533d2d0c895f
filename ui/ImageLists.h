#pragma once

#include <memory>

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

// The pictures of all three lists read on a thread of their own, once the application object exists,
// while the main thread goes on with what needs no picture (the fonts); the lists made while the
// returned object lives take the pictures from it, waiting for the reading only if it has not ended.
// Without it each list reads its own files.
class TReadAhead
{
public:
    virtual ~TReadAhead() = default;
};
std::unique_ptr<TReadAhead> ReadPicturesAhead();

} // namespace ImageLists

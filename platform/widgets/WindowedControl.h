#pragma once

class QObject;

namespace widgets {

// Whether a child widget is what the original platform calls a windowed control, one with a window
// of its own. Labels, tool buttons and spacers only paint on their parent there, and windows of their
// own (dialogs, menus) are no child controls at all.
bool IsWindowedControl(const QObject *object);

} // namespace widgets

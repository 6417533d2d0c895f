#pragma once

#include <QProcess>

namespace testsupport {

// Makes the next start() of process give a child that ends with this test process (see EndWithParent.h).
// Replaces any child-process modifier set before.
void endWithParent(QProcess &process);

} // namespace testsupport

#pragma once

namespace vcl {

// A write past the process's file size limit (ulimit -f) ends the process by default, with a signal;
// after this it fails as a full disk does, and the writer says so and the program goes on.
// Does nothing where the system has no such signal.
void WritesPastFileSizeLimitFail();

} // namespace vcl

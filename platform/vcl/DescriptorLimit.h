#pragma once

namespace vcl {

// Lets the process hold as many open files and sockets as its hard limit allows (the soft limit is
// often 1,024, which a program with a connection to each of a thousand servers would pass). Nothing
// where the system has no such limits; a limit that cannot be raised stays as it is.
void RaiseDescriptorLimit();

} // namespace vcl

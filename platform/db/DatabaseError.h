#pragma once

#include "platform/vcl/Exceptions.h"

namespace db {

// An error of the data access layer: a dataset used wrongly, a value that does not convert, a field
// that does not exist.
class EDatabaseError : public vcl::Exception
{
public:
    using vcl::Exception::Exception;
};

} // namespace db

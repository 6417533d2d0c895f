#pragma once

// While it lives, the connection's messages with the given numbers go to it instead of the history:
// a rollback's report that the program asks for every second is the program's own question, not an
// event of the server. Every other message takes the usual road.

#include "platform/db/MSError.h"

#include <vector>

class TDM;

class TMessageCapture
{
public:
    TMessageCapture(TDM &dm, std::vector<int> numbers);
    ~TMessageCapture();
    TMessageCapture(const TMessageCapture &) = delete;
    TMessageCapture &operator=(const TMessageCapture &) = delete;

    const std::vector<db::TMSErrorRecord> &Records() const { return m_records; }
    // The first record taken with that number, if any.
    const db::TMSErrorRecord *Find(int number) const;

    // For the connection's handlers: takes the records this capture is for; true when the call's
    // messages were all of them (nothing is left for the history).
    bool Take(const std::vector<db::TMSErrorRecord> &records);

private:
    TDM &m_dm;
    TMessageCapture *m_outer;
    std::vector<int> m_numbers;
    std::vector<db::TMSErrorRecord> m_records;
};

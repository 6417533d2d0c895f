#pragma once

#include "platform/db/MSQuery.h"

// Whatever way a reading ends, the query is closed afterwards and holds no rows.
class TClosedQuery
{
public:
    explicit TClosedQuery(db::TMSQuery *query) : m_query(query) {}
    ~TClosedQuery() { m_query->Close(); }
    TClosedQuery(const TClosedQuery &) = delete;
    TClosedQuery &operator=(const TClosedQuery &) = delete;

private:
    db::TMSQuery *m_query;
};

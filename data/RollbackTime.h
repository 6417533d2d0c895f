#pragma once

#include <QString>

// How long a killed session's rollback took, as far as the program saw it: the rollback was still
// under way atLeastMs after the kill (the last reading that listed the session, or the last report
// of its progress; -1 where that is not known) and over atMostMs after it (the reading that found
// the session gone). Said as exactly as that is known: "14 s" (the middle) where the two lie within a
// second of each other, "under 15 s" where they do not (a list read every 10 s, or not at all
// between the kill and the end).
QString RollbackTimeText(qint64 atLeastMs, qint64 atMostMs);

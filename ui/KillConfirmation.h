#pragma once

// The Blocking page's confirmations of its kills. Their lines are the program's own: each value the
// server gave is made safe to show inside them (line breaks and controls as marks, bidi isolated)
// and cut short, so that no server text adds a line or pushes the box off the screen.

#include "data/BlockingChains.h"

#include <QString>

#include <vector>

// Each value of a line that names who a process is, in a confirmation: about 200 characters in all.
inline constexpr int kWhoValueChars = 60;

// "login sa, host APPSRV2, program Payroll"; a value the server left empty is left out.
QString KillWhoText(const TChainRow &row, int valueChars = kWhoValueChars);

// The grid's question, then who it is and the first line of its last statement ("(not read)" when
// the page did not read it).
QString KillProcessQuestion(const TChainRow &row, const QString *lastStatement);

// One head of a chain as Kill head blockers would take it.
struct THeadChoice
{
    qint32 spid = 0;
    int waiters = 0;
    const TChainRow *row = nullptr;
    QString skipReason; // empty: it will be tried
};

// The heads that will be tried, then those that will not and why, then what is left to the server.
QString KillHeadsQuestion(const std::vector<THeadChoice> &heads, int cycles);

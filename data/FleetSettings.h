#pragma once

// What the Servers page keeps from one run to the next, in the program's settings store (per user):
// the servers (name, authentication, login, group; never a password) and the interval of the readings.

#include "FleetServer.h"

#include <QStringList>

#include <vector>

// The interval between two readings of a server: seconds, 5 to 300, 15 unless set.
constexpr int kFleetMinIntervalSeconds = 5;
constexpr int kFleetMaxIntervalSeconds = 300;
constexpr int kFleetDefaultIntervalSeconds = 15;

struct TFleetSettings
{
    std::vector<TFleetServer> Servers;
    int IntervalSeconds = kFleetDefaultIntervalSeconds;
    // Entries of the store that could not be taken (changed by hand, or by another version), one line
    // each; they are left out, and dropped at the next save.
    QStringList Problems;
};

TFleetSettings LoadFleetSettings();
void SaveFleetServers(const std::vector<TFleetServer> &servers);
void SaveFleetInterval(int seconds);
// A value of the store as the interval takes it: within the bounds, the default for anything else.
int FleetIntervalSeconds(const QVariant &stored);

#pragma once

// What differs between the server generations the simulator can pose as.

#include <cstdint>
#include <string>

namespace sim {

struct Profile
{
    std::string name;
    uint8_t versionMajor = 8;
    uint8_t versionMinor = 0;
    uint16_t versionBuild = 2039;
    uint32_t maxTdsVersion = 0x71000001;
    std::u16string versionText;

    bool hasSysLocks = true;            // master..syslocks
    bool hasDmTranLocks = false;        // sys.dm_tran_locks
    bool catalogViewsEverywhere = false; // sysprocesses and friends resolve in every database
    bool modernMessages = false;        // texts of messages that later servers reworded
    bool systemSessionsAbove50 = false;

    int sidLength = 85;          // sysprocesses.sid binary(n)
    int hostprocessLength = 8;   // sysprocesses.hostprocess nchar(n)
    bool waittimeBigInt = false; // sysprocesses.waittime

    std::u16string statusRunning = u"runnable"; // the process that runs a batch
    std::u16string statusWaiting = u"sleeping"; // a batch that waits for a lock or a delay
    std::u16string statusRollback = u"runnable"; // a killed process that undoes its work

    // What SERVERPROPERTY and DATABASEPROPERTYEX tell of the generation and its edition.
    std::u16string productVersion = u"8.00.2039";
    std::u16string productLevel = u"SP4";
    std::u16string productUpdateLevel;     // 2012 on: the cumulative update, "CU22"
    std::u16string productUpdateReference; // 2012 on: its article, "KB5027702"
    std::u16string edition = u"Standard Edition";
    int engineEdition = 2;                  // 2 Standard, 3 Enterprise and Developer
    int databaseVersion = 539;              // a database's internal version: 539 for 2000, 904 for 2019

    // "TAB: 5:1977058079 []" on SQL Server 2000, "OBJECT: 5:1977058079:0 " later.
    std::u16string tableWaitResource(int dbid, int32_t objectId) const;
};

// Throws std::runtime_error for an unknown name.
Profile profileByName(const std::string &name);

} // namespace sim

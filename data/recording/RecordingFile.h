#pragma once

// The recording's file on disk, before and after the database library has it: only a regular file
// is ever opened, the program's own folder is readable by the user alone, and a file that is no
// recording goes aside rather than being written over.

#include <QString>

// Makes the folder and the file ready. The file is created readable and writable by its user alone;
// in the program's own folder (ownFolder) the folder is made so too. The file and its companions
// (the journal, the write-ahead log and its index) must be regular files or absent. Empty when all is
// well, otherwise why not, in words for the user.
QString PrepareRecordingFile(const QString &path, bool ownFolder);

// For the tests: called between finding the file absent and making it, the moment at which another
// program that starts at the same time may make it first. Null: nothing is called.
void SetBeforeRecordingFileIsMade(void (*hook)(const QString &path));

// Renames the file and its companions to "<name>.unreadable-YYYYMMDD-HHMMSS...", so that they are
// kept as they are and a new recording can begin. The new name of the file, or empty with error set.
QString MoveRecordingAside(const QString &path, QString &error);

// The file's size with its write-ahead log.
qint64 RecordingFileBytes(const QString &path);

// The recording module: the SQLite store behind the one entry point that the recorder looks up
// when it starts (data/recording/RecordingStore.h).
#include "SqliteStore.h"

#include <QtGlobal>

namespace {

class TModule final : public IRecordingModule
{
public:
    IRecordingStore *Open(const TStoreOptions &options, TStoreStatus &status) const override
    {
        return TSqliteStore::Open(options, status);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const IRecordingModule *tarnwick_recording_store_v2()
{
    static const TModule module;
    return &module;
}

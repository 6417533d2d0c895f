#pragma once

#include "sim/engine/Engine.h"
#include "sim/tds/Tokens.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::tds {

// Turns a batch's outcome into its token stream piece by piece, so that a large result goes out
// as the client takes it instead of being held whole.
class BatchResponse
{
public:
    enum class State {
        More,     // call produce again
        Finished, // the whole response is out
        Cut,      // the row limit was reached: the connection is to close now
    };

    // rowLimit: close the connection after this many rows of one result (0: no limit). moreAfter:
    // another response follows in the same message (its last DONE keeps DONE_MORE).
    BatchResponse(BatchOutcome outcome, uint32_t tdsVersion, std::u16string serverName, uint64_t rowLimit = 0,
                  bool moreAfter = false);
    // A procedure's response: each statement ends with DONEINPROC, and procedureEnd (RETURNSTATUS,
    // RETURNVALUE tokens, DONEPROC) ends the whole.
    BatchResponse(BatchOutcome outcome, uint32_t tdsVersion, std::u16string serverName, uint64_t rowLimit,
                  std::vector<uint8_t> procedureEnd);

    // Appends tokens to out until it holds at least budget bytes or the response ends.
    State produce(ByteWriter &out, size_t budget);
    // The answer of the next call of an RPC batch, sent after this one in the same message.
    void chain(std::unique_ptr<BatchResponse> next);

private:
    enum class Stage { Start, Rows, Done, Next };

    BatchOutcome m_outcome;
    uint32_t m_version;
    std::u16string m_serverName;
    uint64_t m_rowLimit;
    size_t m_statement = 0;
    Stage m_stage = Stage::Start;
    size_t m_row = 0;
    std::vector<WireColumn> m_columns;
    bool m_finished = false;
    bool m_inProcedure = false;
    bool m_moreAfter = false;
    std::vector<uint8_t> m_procedureEnd;
    std::unique_ptr<BatchResponse> m_next;
};

} // namespace sim::tds

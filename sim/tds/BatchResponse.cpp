#include "sim/tds/BatchResponse.h"

#include "sim/tds/RpcRequest.h"
#include "sim/tds/TdsVersion.h"

namespace sim::tds {

namespace {
constexpr uint16_t CurCmdSelect = 0xC1;
constexpr uint16_t CurCmdExecute = 0xE0;
}

BatchResponse::BatchResponse(BatchOutcome outcome, uint32_t tdsVersion, std::u16string serverName,
                             uint64_t rowLimit, bool moreAfter)
    : m_outcome(std::move(outcome)), m_version(tdsVersion), m_serverName(std::move(serverName)),
      m_rowLimit(rowLimit), m_moreAfter(moreAfter)
{
}

void BatchResponse::chain(std::unique_ptr<BatchResponse> next)
{
    if (m_next)
        m_next->chain(std::move(next));
    else
        m_next = std::move(next);
}

BatchResponse::BatchResponse(BatchOutcome outcome, uint32_t tdsVersion, std::u16string serverName,
                             uint64_t rowLimit, std::vector<uint8_t> procedureEnd)
    : BatchResponse(std::move(outcome), tdsVersion, std::move(serverName), rowLimit)
{
    m_inProcedure = true;
    m_procedureEnd = std::move(procedureEnd);
}

BatchResponse::State BatchResponse::produce(ByteWriter &out, size_t budget)
{
    if (m_finished)
        return m_next ? m_next->produce(out, budget) : State::Finished;
    TokenWriter w(m_version, out);
    auto &statements = m_outcome.statements;
    while (out.size() < budget) {
        if (m_statement >= statements.size()) {
            // An empty batch still ends with DONE; a cancelled one with its acknowledgement.
            if (m_inProcedure && !m_outcome.cancelled)
                out.bytes(m_procedureEnd);
            else if (statements.empty() || m_outcome.cancelled)
                w.done(Token::Done, m_outcome.cancelled ? DoneStatus::Attn : m_moreAfter ? DoneStatus::More : DoneStatus::Final, 0, 0);
            m_finished = true;
            if (m_next && !m_outcome.cancelled)
                return out.size() < budget ? m_next->produce(out, budget) : State::More;
            return State::Finished;
        }
        StatementOutcome &s = statements[m_statement];
        switch (m_stage) {
        case Stage::Start:
            for (const EnvChange &change : s.envChanges) {
                // The transaction ENVCHANGEs came with TDS 7.2 (MS-TDS 2.2.7.9).
                if (!change.isTransaction())
                    w.envChange(uint8_t(change.type), change.newValue, change.oldValue);
                else if (hasAllHeaders(m_version))
                    w.envChangeBytes(uint8_t(change.type), change.newBytes, change.oldBytes);
            }
            for (const ServerMessage &m : s.messages)
                w.message(m, m_serverName);
            if (s.result && !s.result->columns.empty()) {
                m_columns = wireColumns(*s.result, m_version);
                w.colMetadata(m_columns);
                m_row = 0;
                m_stage = Stage::Rows;
            } else {
                m_stage = Stage::Done;
            }
            break;
        case Stage::Rows: {
            auto &rows = s.result->rows;
            while (m_row < rows.size() && out.size() < budget) {
                w.row(m_columns, rows[m_row]);
                rows[m_row] = {}; // sent: its memory can go
                ++m_row;
                if (m_rowLimit > 0 && m_row >= m_rowLimit) {
                    m_finished = true;
                    return State::Cut;
                }
            }
            if (m_row >= rows.size())
                m_stage = Stage::Done;
            break;
        }
        case Stage::Done: {
            const bool last = m_statement + 1 == statements.size() && !m_outcome.cancelled && !m_inProcedure && !m_moreAfter;
            uint16_t status = last ? DoneStatus::Final : DoneStatus::More;
            if (s.rowCount)
                status |= DoneStatus::Count;
            if (s.error)
                status |= DoneStatus::Error;
            const bool select = s.result && !s.result->columns.empty();
            if (s.procedureStatus) {
                // The end of a procedure the batch called (MS-TDS 2.2.7.8, 2.2.7.18).
                writeReturnStatus(out, *s.procedureStatus);
                w.done(Token::DoneProc, status, CurCmdExecute, s.rowCount.value_or(0));
            } else {
                w.done(m_inProcedure || s.inProcedure ? Token::DoneInProc : Token::Done, status, select ? CurCmdSelect : 0,
                       s.rowCount.value_or(0));
            }
            s = StatementOutcome(); // sent
            m_stage = Stage::Next;
            break;
        }
        case Stage::Next:
            ++m_statement;
            m_stage = Stage::Start;
            break;
        }
    }
    return State::More;
}

} // namespace sim::tds

#include "sim/tds/BatchResponse.h"

namespace sim::tds {

namespace {
constexpr uint16_t CurCmdSelect = 0xC1;
}

BatchResponse::BatchResponse(BatchOutcome outcome, uint32_t tdsVersion, std::u16string serverName,
                             uint64_t rowLimit)
    : m_outcome(std::move(outcome)), m_version(tdsVersion), m_serverName(std::move(serverName)),
      m_rowLimit(rowLimit)
{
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
        return State::Finished;
    TokenWriter w(m_version, out);
    auto &statements = m_outcome.statements;
    while (out.size() < budget) {
        if (m_statement >= statements.size()) {
            // An empty batch still ends with DONE; a cancelled one with its acknowledgement.
            if (m_inProcedure && !m_outcome.cancelled)
                out.bytes(m_procedureEnd);
            else if (statements.empty() || m_outcome.cancelled)
                w.done(Token::Done, m_outcome.cancelled ? DoneStatus::Attn : DoneStatus::Final, 0, 0);
            m_finished = true;
            return State::Finished;
        }
        StatementOutcome &s = statements[m_statement];
        switch (m_stage) {
        case Stage::Start:
            for (const EnvChange &change : s.envChanges)
                w.envChange(uint8_t(change.type), change.newValue, change.oldValue);
            for (const ServerMessage &m : s.messages)
                w.message(m, m_serverName);
            if (s.result && !s.result->columns.empty()) {
                m_columns = wireColumns(*s.result);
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
            const bool last = m_statement + 1 == statements.size() && !m_outcome.cancelled && !m_inProcedure;
            uint16_t status = last ? DoneStatus::Final : DoneStatus::More;
            if (s.rowCount)
                status |= DoneStatus::Count;
            if (s.error)
                status |= DoneStatus::Error;
            const bool select = s.result && !s.result->columns.empty();
            w.done(m_inProcedure ? Token::DoneInProc : Token::Done, status, select ? CurCmdSelect : 0,
                   s.rowCount.value_or(0));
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

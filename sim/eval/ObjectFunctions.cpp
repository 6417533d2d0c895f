#include "sim/eval/ObjectFunctions.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

namespace sim {

namespace {

class ObjectNameExpr : public BoundExpr
{
public:
    ObjectNameExpr(std::vector<BoundPtr> args, QueryEnvironment &env, int currentDb, bool schema)
        : BoundExpr(ColumnType{ColumnType::NVarChar, 128, true}), m_args(std::move(args)), m_env(env),
          m_currentDb(currentDb), m_schema(schema)
    {
    }

    Value eval(const EvalContext &ctx) const override
    {
        const auto id = toInteger(m_args[0]->eval(ctx));
        if (!id || *id < INT32_MIN || *id > INT32_MAX)
            return Value();
        int64_t dbid = m_currentDb;
        if (m_args.size() > 1) {
            const auto given = toInteger(m_args[1]->eval(ctx));
            if (!given)
                return Value();
            dbid = *given;
        }
        if (dbid < 1 || dbid > 32767)
            return Value();
        const auto names = m_env.objectNames(static_cast<int>(dbid), static_cast<int32_t>(*id));
        if (!names)
            return Value();
        return m_schema ? names->first : names->second;
    }

private:
    std::vector<BoundPtr> m_args;
    QueryEnvironment &m_env;
    int m_currentDb;
    bool m_schema;
};

} // namespace

BoundPtr compileObjectFunction(const std::u16string &n, std::vector<BoundPtr> &args, QueryEnvironment &env)
{
    const bool schema = n == u"OBJECT_SCHEMA_NAME";
    if (n != u"OBJECT_NAME" && !schema)
        return nullptr;
    const bool modern = env.modernMessages();
    // SQL Server 2000 knows OBJECT_NAME of the current database only; the database id and
    // OBJECT_SCHEMA_NAME came with later servers.
    if (schema && !modern)
        throw SqlError(msg::error(195, 15, 10, u"'" + n + u"' is not a recognized function name."), SqlError::Batch);
    const size_t most = modern ? 2 : 1;
    if (args.empty() || args.size() > most)
        throw SqlError(msg::error(174, 15, 1, u"The " + n + u" function requires " + numberText(static_cast<int64_t>(most)) + u" argument(s)."),
                       SqlError::Batch);
    return std::make_unique<ObjectNameExpr>(std::move(args), env, env.currentDatabase(), schema);
}

} // namespace sim

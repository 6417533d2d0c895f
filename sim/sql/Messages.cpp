#include "sim/sql/Messages.h"

#include "sim/text/Text.h"

namespace sim::msg {

ServerMessage error(int32_t number, uint8_t severity, uint8_t state, std::u16string text)
{
    ServerMessage m;
    m.isError = true;
    m.number = number;
    m.severity = severity;
    m.state = state;
    m.text = std::move(text);
    return m;
}

ServerMessage info(int32_t number, uint8_t severity, uint8_t state, std::u16string text)
{
    ServerMessage m = error(number, severity, state, std::move(text));
    m.isError = false;
    return m;
}

static std::u16string quoted(const std::u16string &s)
{
    return u"'" + s + u"'";
}

ServerMessage loginFailed(const std::u16string &user)
{
    return error(18456, 14, 1, u"Login failed for user " + quoted(user) + u".");
}

ServerMessage cannotOpenDatabase(const std::u16string &name)
{
    return error(4060, 11, 1, u"Cannot open database \"" + name + u"\" requested by the login. The login failed.");
}

ServerMessage databaseChanged(const std::u16string &name, uint8_t state)
{
    return info(5701, 0, state, u"Changed database context to " + quoted(name) + u".");
}

ServerMessage languageChanged()
{
    return info(5703, 0, 1, u"Changed language setting to us_english.");
}

ServerMessage killOwnProcess()
{
    return error(6104, 16, 1, u"Cannot use KILL to kill your own process.");
}

ServerMessage notActiveProcess(int64_t spid)
{
    return error(6106, 16, 2, u"Process ID " + numberText(spid) + u" is not an active process ID.");
}

ServerMessage onlyUserProcesses()
{
    return error(6107, 14, 1, u"Only user processes can be killed.");
}

ServerMessage invalidProcessId(int64_t spid)
{
    return error(6101, 16, 1,
                 u"Process ID " + numberText(spid) + u" is not a valid process ID. Choose a number between 1 and 32767.");
}

ServerMessage invalidObject(const std::u16string &name)
{
    return error(208, 16, 1, u"Invalid object name " + quoted(name) + u".");
}

ServerMessage invalidColumn(const std::u16string &name)
{
    return error(207, 16, 1, u"Invalid column name " + quoted(name) + u".");
}

ServerMessage ambiguousColumn(const std::u16string &name)
{
    return error(209, 16, 1, u"Ambiguous column name " + quoted(name) + u".");
}

ServerMessage syntaxNear(const std::u16string &text)
{
    return error(102, 15, 1, u"Incorrect syntax near " + quoted(text) + u".");
}

ServerMessage syntaxNearKeyword(const std::u16string &text)
{
    return error(156, 15, 1, u"Incorrect syntax near the keyword " + quoted(text) + u".");
}

ServerMessage unclosedQuote(const std::u16string &rest)
{
    return error(105, 15, 1, u"Unclosed quotation mark after the character string " + quoted(rest) + u".");
}

ServerMessage missingEndComment()
{
    return error(113, 15, 1, u"Missing end comment mark '*/'.");
}

ServerMessage procedureNotFound(const std::u16string &name)
{
    return error(2812, 16, 62, u"Could not find stored procedure " + quoted(name) + u".");
}

ServerMessage noSuchDatabase(const std::u16string &name, bool modernText)
{
    if (modernText)
        return error(911, 16, 1, u"Database " + quoted(name) + u" does not exist. Make sure that the name is entered correctly.");
    return error(911, 16, 1,
                 u"Could not locate entry in sysdatabases for database " + quoted(name)
                     + u". No entry found with that name. Make sure that the name is entered correctly.");
}

ServerMessage notInGroupBy(const std::u16string &column)
{
    return error(8120, 16, 1,
                 u"Column " + quoted(column)
                     + u" is invalid in the select list because it is not contained in either an aggregate function or the GROUP BY clause.");
}

ServerMessage aggregateInGroupBy()
{
    return error(144, 15, 1,
                 u"Cannot use an aggregate or a subquery in an expression used for the group by list of a GROUP BY clause.");
}

ServerMessage noColumnName(int index, const std::u16string &alias)
{
    return error(8155, 16, 1, u"No column was specified for column " + numberText(index) + u" of " + quoted(alias) + u".");
}

ServerMessage orderPositionOutOfRange(int64_t position)
{
    return error(108, 16, 1,
                 u"The ORDER BY position number " + numberText(position)
                     + u" is out of range of the number of items in the select list.");
}

ServerMessage subqueryManyValues()
{
    return error(512, 16, 1,
                 u"Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= "
                 u"or when the subquery is used as an expression.");
}

ServerMessage variableDeclaredTwice(const std::u16string &name)
{
    return error(134, 15, 1, u"The variable name '@" + name
                                 + u"' has already been declared. Variable names must be unique within a query batch or stored procedure.");
}

ServerMessage mustDeclareVariable(const std::u16string &name, uint8_t state)
{
    return error(137, 15, state, u"Must declare the variable '" + name + u"'.");
}

ServerMessage divideByZero()
{
    return error(8134, 16, 1, u"Divide by zero error encountered.");
}

ServerMessage conversionFailed(const std::u16string &value, const std::u16string &type, bool modernText)
{
    if (modernText)
        return error(245, 16, 1, u"Conversion failed when converting the varchar value " + quoted(value) + u" to data type " + type + u".");
    return error(245, 16, 1, u"Syntax error converting the varchar value " + quoted(value) + u" to a column of data type " + type + u".");
}

ServerMessage commitWithoutBegin()
{
    return error(3902, 16, 1, u"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

ServerMessage rollbackWithoutBegin()
{
    return error(3903, 16, 1, u"The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}

ServerMessage deadlockVictim(int32_t spid)
{
    return error(1205, 13, 45,
                 u"Transaction (Process ID " + numberText(spid)
                     + u") was deadlocked on lock resources with another process and has been chosen as the deadlock victim. "
                       u"Rerun the transaction.");
}

ServerMessage lockTimeout()
{
    return error(1222, 16, 51, u"Lock request time out period exceeded.");
}

ServerMessage adHocCatalogUpdate()
{
    return error(259, 16, 1, u"Ad hoc updates to system catalogs are not allowed.");
}

ServerMessage raiserrorSeverityTooHigh()
{
    return error(2754, 16, 1,
                 u"Error severity levels greater than 18 can only be specified by members of the sysadmin role, using the WITH LOG option.");
}

ServerMessage columnCountMismatch()
{
    return error(110, 15, 1,
                 u"There are fewer columns in the INSERT statement than values specified in the VALUES clause. "
                 u"The number of values in the VALUES clause must match the number of columns specified in the INSERT statement.");
}

ServerMessage stringTruncated()
{
    return error(8152, 16, 14, u"String or binary data would be truncated.");
}

ServerMessage userMessage(const std::u16string &text, int severity, int state)
{
    if (severity <= 10)
        return info(50000, static_cast<uint8_t>(severity), static_cast<uint8_t>(state), text);
    return error(50000, static_cast<uint8_t>(severity), static_cast<uint8_t>(state), text);
}

ServerMessage serverPermissionDenied(const std::u16string &permission)
{
    return error(300, 14, 1, permission + u" permission was denied on object 'server', database 'master'.");
}

ServerMessage noPermissionForAction()
{
    return error(297, 16, 1, u"The user does not have permission to perform this action.");
}

ServerMessage faultInjected(const std::u16string &prefix)
{
    return error(50000, 16, 1, u"The simulated server refuses batches that begin with " + quoted(prefix) + u".");
}

} // namespace sim::msg

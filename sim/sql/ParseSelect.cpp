// SELECT: its list, its table sources and joins, object names and table hints.

#include "sim/sql/Parser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>

namespace sim {

namespace {

bool isJoinWord(const Token &t)
{
    return t.isWord(u"join") || t.isWord(u"inner") || t.isWord(u"left") || t.isWord(u"right") || t.isWord(u"full")
        || t.isWord(u"cross") || t.isWord(u"outer");
}

} // namespace

ObjectName Parser::objectName()
{
    ObjectName n;
    if (!at().isName())
        fail();
    n.parts.push_back(name());
    while (at().isSymbol(u".")) {
        next();
        if (at().isSymbol(u".")) {
            n.parts.emplace_back();
            continue;
        }
        n.parts.push_back(name());
    }
    if (n.parts.size() > 4)
        fail();
    return n;
}

namespace {

bool isTableFunctionName(const std::u16string &name)
{
    const std::u16string u = upper(name);
    return u.rfind(u"DM_", 0) == 0 || u.rfind(u"FN_", 0) == 0;
}

} // namespace

std::vector<std::u16string> Parser::tableHints()
{
    std::vector<std::u16string> hints;
    const bool withWord = at().isWord(u"with") && at(1).isSymbol(u"(");
    if (!withWord && !at().isSymbol(u"("))
        return hints;
    if (withWord)
        next();
    expectSymbol(u"(");
    do {
        if (at().kind != Token::Word)
            fail();
        hints.push_back(upper(next().text));
        if (hints.back() == u"INDEX") {
            // INDEX(name) or INDEX = name
            if (acceptSymbol(u"=")) {
                next();
            } else {
                expectSymbol(u"(");
                while (!acceptSymbol(u")")) {
                    if (at().kind == Token::End)
                        fail();
                    next();
                }
            }
        }
    } while (acceptSymbol(u",") || (at().kind == Token::Word && !at().isSymbol(u")")));
    expectSymbol(u")");
    return hints;
}

std::unique_ptr<SelectStmt> Parser::select()
{
    NestingLevel level(m_depth);
    expectWord(u"select");
    auto q = std::make_unique<SelectStmt>();
    int height = 0;
    if (acceptWord(u"distinct"))
        q->distinct = true;
    else
        acceptWord(u"all");
    if (acceptWord(u"top")) {
        const bool paren = acceptSymbol(u"(");
        if (at().kind != Token::Integer)
            fail();
        q->top = std::get<int64_t>(literalInteger(next())->value);
        if (paren)
            expectSymbol(u")");
        if (acceptWord(u"percent"))
            fail(m_tokens[m_pos - 1]);
    }
    do {
        q->items.push_back(selectItem());
    } while (acceptSymbol(u","));
    if (acceptWord(u"from")) {
        do {
            q->from.push_back(joinedSource());
            height = std::max(height, m_sourceHeight);
        } while (acceptSymbol(u","));
    }
    if (acceptWord(u"where"))
        q->where = expression();
    if (at().isWord(u"group")) {
        next();
        expectWord(u"by");
        do {
            q->groupBy.push_back(expression());
        } while (acceptSymbol(u","));
    }
    if (acceptWord(u"having"))
        q->having = expression();
    if (at().isWord(u"order")) {
        next();
        expectWord(u"by");
        do {
            OrderItem item;
            item.expr = expression();
            if (acceptWord(u"desc"))
                item.descending = true;
            else
                acceptWord(u"asc");
            q->orderBy.push_back(std::move(item));
        } while (acceptSymbol(u","));
    }
    auto measure = [&height](ExprPtr &e) {
        if (e)
            height = std::max(height, heightOf(*e));
    };
    for (SelectItem &item : q->items)
        measure(item.expr);
    measure(q->where);
    for (ExprPtr &g : q->groupBy)
        measure(g);
    measure(q->having);
    for (OrderItem &o : q->orderBy)
        measure(o.expr);
    m_selectHeight = height + 1;
    checkHeight(m_selectHeight);
    return q;
}

SelectItem Parser::selectItem()
{
    SelectItem item;
    if (at().isSymbol(u"*")) {
        next();
        item.star = true;
        return item;
    }
    // qualifier.* (one to three qualifier parts)
    {
        size_t k = 0;
        std::vector<std::u16string> qualifier;
        while (at(k).isName() && at(k + 1).isSymbol(u".")) {
            qualifier.push_back(at(k).text);
            k += 2;
        }
        if (!qualifier.empty() && at(k).isSymbol(u"*")) {
            m_pos += k + 1;
            item.star = true;
            item.starQualifier = qualifier;
            return item;
        }
    }
    // @variable = expression: an assignment, not a column
    if (at().kind == Token::Variable && at(1).isSymbol(u"=")) {
        item.assignTo = next().text;
        next();
        item.expr = expression();
        return item;
    }
    // alias = expression
    if ((at().kind == Token::QuotedName || at().kind == Token::String || (at().kind == Token::Word && !isReservedWord(at().text)))
        && at(1).isSymbol(u"=")) {
        item.alias = next().text;
        item.hasAlias = true;
        next();
        item.expr = expression();
        return item;
    }
    item.expr = expression();
    if (acceptWord(u"as")) {
        if (at().kind != Token::QuotedName && at().kind != Token::String && at().kind != Token::Word)
            fail();
        if (at().kind == Token::Word && isReservedWord(at().text))
            fail();
        item.alias = next().text;
        item.hasAlias = true;
    } else if (at().kind == Token::QuotedName || at().kind == Token::String
               || (at().kind == Token::Word && !isReservedWord(at().text))) {
        item.alias = next().text;
        item.hasAlias = true;
    }
    return item;
}

std::unique_ptr<TableSource> Parser::joinedSource()
{
    auto left = primarySource();
    int height = m_sourceHeight;
    while (isJoinWord(at())) {
        auto join = std::make_unique<TableSource>();
        join->kind = TableSource::Join;
        if (acceptWord(u"cross")) {
            join->joinType = TableSource::Cross;
        } else if (acceptWord(u"inner")) {
            join->joinType = TableSource::Inner;
        } else if (acceptWord(u"left")) {
            join->joinType = TableSource::Left;
            acceptWord(u"outer");
        } else if (acceptWord(u"right")) {
            join->joinType = TableSource::Right;
            acceptWord(u"outer");
        } else if (acceptWord(u"full")) {
            join->joinType = TableSource::Full;
            acceptWord(u"outer");
        }
        expectWord(u"join");
        join->left = std::move(left);
        join->right = primarySource();
        int joined = std::max(height, m_sourceHeight);
        if (join->joinType != TableSource::Cross) {
            expectWord(u"on");
            join->on = expression();
            joined = std::max(joined, heightOf(*join->on));
        }
        height = joined + 1;
        checkHeight(height);
        left = std::move(join);
    }
    m_sourceHeight = height;
    return left;
}

std::unique_ptr<TableSource> Parser::primarySource()
{
    NestingLevel level(m_depth);
    auto src = std::make_unique<TableSource>();
    if (at().isSymbol(u"(")) {
        if (!at(1).isWord(u"select")) {
            next();
            auto inner = joinedSource();
            expectSymbol(u")");
            return inner;
        }
        next();
        src->kind = TableSource::Derived;
        src->derived = select();
        m_sourceHeight = m_selectHeight + 1;
        expectSymbol(u")");
        acceptWord(u"as");
        if (!atPlainName())
            fail(m_tokens[m_pos - 1]);
        src->alias = next().text;
        return src;
    }
    src->kind = TableSource::Named;
    m_sourceHeight = 1;
    src->name = objectName();
    // A "(" after a name is also the old form of table hints, "authors (nolock)": only the system's
    // table functions (dm_…, fn_…) take arguments here.
    if (at().isSymbol(u"(") && isTableFunctionName(src->name.object())) {
        next();
        functionArguments(*src);
    }
    if (acceptWord(u"as")) {
        src->alias = name();
    } else if (atPlainName()) {
        src->alias = next().text;
    }
    src->hints = tableHints();
    return src;
}

// A table function's arguments, after its "(": expressions separated by commas, then ")".
void Parser::functionArguments(TableSource &src)
{
    src.call = true;
    if (acceptSymbol(u")"))
        return;
    do {
        src.args.push_back(expression());
        m_sourceHeight = std::max(m_sourceHeight, heightOf(*src.args.back()) + 1);
        checkHeight(m_sourceHeight);
    } while (acceptSymbol(u","));
    expectSymbol(u")");
}

} // namespace sim

/*
 * Reads the SQL text a client sends and either refuses it with ESqlRefused or returns it rewritten
 * for the databases. Tokenize splits the text and refuses statement separators, comments, casts
 * with "::" and unknown characters. GuardClientSql first removes NOLOCK hints. It then walks the
 * tokens with a stack of Level entries, one for each pair of parentheses, that tracks function
 * arguments, FROM clauses and TOP counts, and it checks every table against the SqlAccess set.
 * Last, it joins the tokens again, turning TOP n into LIMIT n and writing every quoted name in
 * double quotes.
 */
#include "SqlGuard.h"

#include "runtime/LibStrs.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace zentar::appserver {
namespace {

// Space stands for a run of white space, or for a blanked token that outputs nothing; Quoted is a
// name given in "..." or [...].
enum class Tk { Space, Word, Number, String, Quoted, Punct };

struct Token {
    Tk kind;
    std::string text;  // Quoted: the name without its quotes
};

// The characters of a name are PostgreSQL's and SQLite's alike, so that the
// guard splits words where the databases do.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// A "$" may appear inside a name but never start one; a leading "$$" is handled apart in Tokenize.
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Names and keywords are compared upper-cased by the code page 1252 mapping, so "gsptj" and
// "GSPTJ" name the same table.
std::string Upper(std::string_view s) { return UpperAnsi(s, 1252); }

// Every refusal throws at once, so no partly checked text is ever returned.
[[noreturn]] void Refuse(const std::string& why) { throw ESqlRefused("refused: " + why); }

// Matches only an entry of the same length, ignoring ASCII case, so "INTO" matches "into" and does
// not match "INTO2".
bool InList(std::string_view word, std::initializer_list<const char*> list)
{
    for (const char* w : list)
        if (word.size() == strlen(w) && strncasecmp(word.data(), w, word.size()) == 0)
            return true;
    return false;
}

// Runs of white space shrink to one " " token, so the returned text has normalised spacing; a "$$"
// before a name is dropped here, so "$$GSPTJ" is read as GSPTJ.
std::vector<Token> Tokenize(std::string_view s)
{
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0)
            Refuse("the text holds a NUL character");
        if (std::isspace(c)) {
            size_t j = i;
            while (j < n && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Tk::Space, " "});
            i = j;
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
            // A literal; N'...' is the MS-SQL wide form of the same. E'...'
            // would let a backslash hide a quote from this reading, and a
            // number directly before a quote can end in that E on older
            // PostgreSQL servers.
            if (!out.empty() && out.back().kind == Tk::Word && (out.back().text == "E" || out.back().text == "e"))
                Refuse("escape literals (E'...') are not accepted");
            if (!out.empty() && out.back().kind == Tk::Number)
                Refuse("a number may not be followed directly by a quoted text");
            // The N of N'...' is skipped and the literal is kept with a plain quote, so N'abc' is
            // written out as 'abc'.
            size_t j = (c == '\'') ? i + 1 : i + 2;
            std::string lit = "'";
            for (;;) {
                if (j >= n)
                    Refuse("a quoted text is not closed");
                if (s[j] == '\'') {
                    // A doubled quote stays inside the literal and does not end it: 'it''s' is one
                    // String token.
                    if (j + 1 < n && s[j + 1] == '\'') {
                        lit += "''";
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                if (s[j] == 0)
                    Refuse("the text holds a NUL character");
                // The bytes of a literal are copied and never checked, so keywords inside quotes
                // are not seen as keywords.
                lit += s[j++];
            }
            out.push_back({Tk::String, lit + "'"});
            i = j;
        } else if (c == '"' || c == '[') {
            char close = c == '"' ? '"' : ']';
            size_t j = s.find(close, i + 1);
            if (j == std::string_view::npos)
                Refuse("a quoted name is not closed");
            // The name is the text between the delimiters; a double quote inside it is refused
            // because the output writes every quoted name in double quotes.
            std::string name(s.substr(i + 1, j - i - 1));
            // A doubled closing character would continue the name for the
            // database but end it here.
            if (name.empty() || name.find('"') != std::string::npos || name.find('\0') != std::string::npos ||
                (j + 1 < n && s[j + 1] == close))
                Refuse("invalid quoted name");
            // MS-SQL's [name] ignores case, as a plain name does here: it
            // becomes one (and is then read as one, keywords included).
            auto ascii = [](char ch) { return static_cast<unsigned char>(ch) < 0x80; };
            // An ASCII [word] becomes a plain Word and then meets the keyword checks, so [delete]
            // is refused like delete, while [Order Date] stays a Quoted name.
            bool plain = c == '[' && IsWordStart(static_cast<unsigned char>(name[0])) &&
                         std::all_of(name.begin(), name.end(), [&](char ch) {
                             return ascii(ch) && IsWordChar(static_cast<unsigned char>(ch));
                         });
            out.push_back({plain ? Tk::Word : Tk::Quoted, name});
            i = j + 1;
        } else if (c == '$' && i + 1 < n && s[i + 1] == '$') {
            i += 2;  // the "$$" table prefix of the fixed texts
        } else if (IsWordStart(c)) {
            size_t j = i;
            while (j < n && IsWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Tk::Word, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t j = i;
            // A number runs on over letters and dots, so "12.5", "1e5" and "1abc" are each one
            // Number token.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            out.push_back({Tk::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else {
            if (c == ';')
                Refuse("only one statement may be run (\";\" found)");
            if ((c == '-' && i + 1 < n && s[i + 1] == '-') || (c == '/' && i + 1 < n && s[i + 1] == '*'))
                Refuse("comments are not accepted");
            // When the next two characters form one of these pairs, they make one token; otherwise
            // the single character is checked against the allowed set.
            static const char* const two[] = {"<=", ">=", "<>", "!=", "||", "==", "::"};
            std::string p(1, static_cast<char>(c));
            for (const char* t : two)
                if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1])
                    p = t;
            if (p == "::")
                Refuse("type casts with \"::\" are not accepted");
            static const std::string allowed = "()=<>+-*/%,.|!";
            if (p.size() == 1 && allowed.find(static_cast<char>(c)) == std::string::npos) {
                if (c >= 0x20 && c < 0x7f)
                    Refuse(std::string("the character '") + static_cast<char>(c) + "' is not accepted");
                Refuse("the control character " + std::to_string(c) + " is not accepted");
            }
            out.push_back({Tk::Punct, p});
            // Moves past one or two characters, by the length of the operator found.
            i += p.size();
        }
    }
    return out;
}

// Only Word tokens match, so a quoted "SELECT" is a name and never the keyword.
bool Is(const Token& t, const char* word) { return t.kind == Tk::Word && strcasecmp(t.text.c_str(), word) == 0; }
bool IsP(const Token& t, const char* p) { return t.kind == Tk::Punct && t.text == p; }
bool IsName(const Token& t) { return t.kind == Tk::Word || t.kind == Tk::Quoted; }

// Index of the next token that is not a space, from i on.
size_t Next(const std::vector<Token>& t, size_t i)
{
    // Returns t.size() when only spaces follow.
    while (i < t.size() && t[i].kind == Tk::Space)
        ++i;
    return i;
}

// Index of the last token before i that is not a space; t.size() when none.
size_t Prev(const std::vector<Token>& t, size_t i)
{
    while (i > 0) {
        --i;
        if (t[i].kind != Tk::Space)
            return i;
    }
    return t.size();
}

// A blanked token stays in place as an empty space: Next and Prev skip it, and it adds nothing to
// the output.
void Blank(Token& t)
{
    t.kind = Tk::Space;
    t.text.clear();
}

// Each Word token equal to one of these is refused wherever it stands, except as a CAST type. WITH
// is refused, so a client cannot define a common table expression; the NOLOCK pass runs before
// this check, so WITH (NOLOCK) is already gone by then.
const std::initializer_list<const char*> kDeniedWords = {
    "INSERT",   "UPDATE",   "DELETE",  "DROP",       "CREATE",     "ALTER",     "ATTACH",  "DETACH",    "PRAGMA",
    "GRANT",    "REVOKE",   "TRUNCATE", "VACUUM",    "REINDEX",    "ANALYZE",   "COPY",    "EXEC",      "EXECUTE",
    "CALL",     "DO",       "INTO",    "MERGE",      "UPSERT",     "LOCK",      "COMMIT",  "ROLLBACK",  "BEGIN",
    "SAVEPOINT", "RELEASE", "WITH",    "RECURSIVE",  "SHUTDOWN",   "DECLARE",   "LISTEN",  "NOTIFY",    "UNLISTEN",
    "LOAD",     "RETURNING", "REPLACE", "SET",       "RESET",      "PREPARE",   "DEALLOCATE", "FETCH",  "CHECKPOINT",
    "DISCARD",  "REFRESH",  "SHARE",   "NOWAIT"};

// Keywords a "(" may follow without making them a function call.
const std::initializer_list<const char*> kParenKeywords = {
    "AND",   "OR",     "NOT",      "IN",     "EXISTS", "ON",    "WHEN",     "THEN",   "ELSE",    "CASE",
    "END",   "BETWEEN", "LIKE",    "ILIKE",  "ESCAPE", "IS",    "ALL",      "ANY",    "SOME",    "FROM",
    "JOIN",  "WHERE",  "HAVING",   "SELECT", "DISTINCT", "BY",  "AS",       "UNION",  "EXCEPT",  "INTERSECT",
    "LIMIT", "OFFSET", "USING",    "LATERAL", "VALUES"};

// What a CAST may convert to: plain numbers, texts and dates.
const std::initializer_list<const char*> kCastTypes = {
    "INTEGER", "INT",  "BIGINT", "SMALLINT", "NUMERIC", "DECIMAL", "REAL",      "FLOAT", "DOUBLE",
    "PRECISION", "CHAR", "CHARACTER", "VARYING", "VARCHAR", "TEXT", "DATE", "TIME", "TIMESTAMP"};

// Words that end the FROM clause of a select.
const std::initializer_list<const char*> kAfterFrom = {"WHERE", "GROUP",     "HAVING", "ORDER", "LIMIT",
                                                      "OFFSET", "UNION",    "EXCEPT", "INTERSECT", "WINDOW"};

// Apart from kParenKeywords, only these names may stand before "(", and CheckCall refuses any
// other.
const std::initializer_list<const char*> kAllowedFunctions = {
    // text
    "UPPER", "LOWER", "SUBSTRING", "SUBSTR", "LENGTH", "CHAR_LENGTH", "TRIM", "LTRIM", "RTRIM", "RPAD", "LPAD",
    "LIKE",  // SQLite runs the LIKE operator as this function
    // numbers
    "ABS", "ROUND", "FLOOR", "CEIL", "CEILING", "SIGN", "MOD",
    // null handling and conversion
    "COALESCE", "NULLIF", "IFNULL", "CAST",
    // aggregates
    "COUNT", "MIN", "MAX", "SUM", "AVG",
    // dates (SQLite's and PostgreSQL's)
    "DATE", "TIME", "DATETIME", "JULIANDAY", "STRFTIME", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "TO_CHAR", "TO_DATE", "TO_NUMBER", "EXTRACT", "DATE_PART", "NOW",
    // the MS-SQL forms, translated to COALESCE and LENGTH
    "ISNULL", "LEN"};

// The name of a table reference at t[i] ("X" or "DB..X", quoted or not),
// with i moved past it. The "DB.." prefix is dropped from the tokens.
std::string TableAt(std::vector<Token>& t, size_t& i)
{
    // Returns an empty name when t[i] is no name, and the caller refuses it. "X.Y" is refused; in
    // "DB..GSPTJ" the tokens before GSPTJ are blanked, so the output keeps GSPTJ alone.
    size_t a = i;
    if (a >= t.size() || !IsName(t[a]))
        return {};
    size_t d1 = Next(t, a + 1);
    if (d1 < t.size() && IsP(t[d1], ".")) {
        size_t d2 = Next(t, d1 + 1);
        if (d2 < t.size() && IsP(t[d2], ".")) {
            // "DB..X": the database prefix of the fixed texts.
            size_t b = Next(t, d2 + 1);
            if (b >= t.size() || !IsName(t[b]))
                Refuse("a table name is expected after \"..\"");
            for (size_t k = a; k < b; ++k)
                Blank(t[k]);
            i = b + 1;
            return Upper(t[b].text);
        }
        Refuse("a table may not be named with a schema or database here");
    }
    i = a + 1;
    return Upper(t[a].text);
}

// count counts the tokens of one argument at its own level only, and first is the index of its
// first token, which CheckArguments reads.
struct Arg {
    int count = 0;  // tokens of the argument at its own level
    size_t first = 0;
};

// One pair of parentheses (level 0 is the text itself).
struct Level {
    std::string call;           // upper-case name of the function the level holds the arguments of
    bool typeModifier = false;  // the "(10, 2)" after a CAST's type name
    bool castType = false;      // CAST: after its AS
    bool trimFrom = false;      // TRIM: its FROM was seen
    bool from = false;          // in the FROM clause of this level's select
    std::string limit;          // "top N" of this level's select
    // Starts with one Arg, so the first argument is counted without a comma before it.
    std::vector<Arg> args = std::vector<Arg>(1);
};

// An empty text is not a number here.
bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The size minus 2 leaves out the enclosing quotes: 'xy' is 4 bytes and counts as 2; a doubled
// quote counts as two bytes.
void CheckTrimSet(const std::vector<Token>& t, const Arg& a, const std::string& call)
{
    if (a.count != 1 || t[a.first].kind != Tk::String || t[a.first].text.size() - 2 > kMaxTrimSet)
        Refuse("the characters " + call + " removes must be a quoted text of at most " + std::to_string(kMaxTrimSet) +
               " bytes");
}

// The arguments whose size sets the cost of the call: pad widths and trim
// sets are literals within bounds.
void CheckArguments(const std::vector<Token>& t, const Level& l)
{
    // The width must be one Number token of digits, at most six characters long so std::stoi
    // cannot overflow, and no larger than kMaxPadWidth. RPAD(MA002, 20) passes; RPAD(MA002, 10+10)
    // has three tokens in that argument and RPAD(MA002, (20)) begins with "(", so both are
    // refused.
    if (l.call == "RPAD" || l.call == "LPAD") {
        const std::string why =
            "the width of " + l.call + " must be a whole number up to " + std::to_string(kMaxPadWidth);
        if (l.args.size() < 2 || l.args[1].count != 1)
            Refuse(why);
        const Token& w = t[l.args[1].first];
        if (w.kind != Tk::Number || !AllDigits(w.text) || w.text.size() > 6 || std::stoi(w.text) > kMaxPadWidth)
            Refuse(why);
    } else if ((l.call == "TRIM" || l.call == "LTRIM" || l.call == "RTRIM") && !l.trimFrom && l.args.size() >= 2) {
        CheckTrimSet(t, l.args[1], l.call);
    }
}

const char* ClauseName(ClientClause c)
{
    switch (c) {
    case ClientClause::Order: return "sort order";
    case ClientClause::Query: return "query";
    default: return "condition";
    }
}

// A "." before the name is refused, so a function named with a schema, such as
// pg_catalog.upper(x), does not pass even when its own name is allowed.
void CheckCall(const std::vector<Token>& t, size_t i, const std::string& name)
{
    if (!IsAllowedSqlFunction(name))
        Refuse("the function " + name + " is not accepted");
    size_t p = Prev(t, i);
    if (p < t.size() && IsP(t[p], "."))
        Refuse("a function may not be named with a schema (" + name + ")");
}

}  // namespace

bool IsAllowedSqlFunction(std::string_view name) { return InList(name, kAllowedFunctions); }

std::string GuardClientSql(std::string_view text, const SqlAccess& access, ClientClause clause)
{
    // The length is checked before tokenizing, so an oversized text is never read.
    if (text.size() > kMaxClientSql)
        Refuse("the text is " + std::to_string(text.size()) + " bytes long; at most " + std::to_string(kMaxClientSql) +
               " are accepted");
    std::vector<Token> t = Tokenize(text);

    // Conditions and orders are fragments; only a whole query must start with SELECT.
    if (clause == ClientClause::Query) {
        size_t first = Next(t, 0);
        if (first >= t.size() || !Is(t[first], "SELECT"))
            Refuse("only a SELECT statement can be run here");
    }

    // Hints first: "with (nolock)" and "(nolock)" disappear.
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsP(t[i], "("))
            continue;
        size_t a = Next(t, i + 1);
        if (a >= t.size() || !Is(t[a], "NOLOCK"))
            continue;
        size_t b = Next(t, a + 1);
        if (b >= t.size() || !IsP(t[b], ")"))
            continue;
        // The hint may stand as "(NOLOCK)" alone or as "WITH (NOLOCK)"; from marks the first token
        // to be blanked.
        size_t from = i;
        size_t k = Prev(t, i);
        if (k < t.size() && Is(t[k], "WITH"))  // a preceding WITH belongs to the hint
            from = k;
        for (size_t j = from; j <= b; ++j)
            Blank(t[j]);
        // The first blanked token becomes a space, so "GSPTJ(NOLOCK)WHERE" still gives two words
        // and not "GSPTJWHERE".
        t[from] = {Tk::Space, " "};
    }

    // Table follows JOIN, TABLE, FROM or a comma in a FROM clause; TableOrQuery follows a "(" in a
    // table position, where a sub-query may also start.
    enum class Expect { None, Table, TableOrQuery };
    Expect expect = Expect::None;
    // Set when a name is followed by "(", and taken over by the Level that the next "(" opens.
    std::string pendingCall;   // the function a name followed by "(" calls
    bool pendingType = false;  // a CAST type name followed by "("
    std::vector<Level> levels(1);
    // Each entry holds the index of the ")" that closes a sub-query with TOP, and its count; "
    // LIMIT n " is emitted just before that ")", so "(SELECT TOP 5 MA001 FROM X)" comes out with
    // "LIMIT 5" before its ")".
    std::vector<std::pair<size_t, std::string>> limits;  // " LIMIT n" before token index
    for (size_t i = 0; i < t.size(); ++i) {
        Token& tok = t[i];
        if (tok.kind == Tk::Space)
            continue;
        {
            Level& l = levels.back();
            bool separator = tok.kind == Tk::Punct && (tok.text == "," || tok.text == ")");
            // Every token of the current argument adds to its count, and the first one has its
            // index recorded; commas and ")" are not counted. A "(" counts at the outer level,
            // while the tokens it encloses count at the new level.
            if (!l.call.empty() && !separator && l.args.back().count++ == 0)
                l.args.back().first = i;
            // Inside the "(10, 2)" of a CAST type only numbers and commas may stand.
            if (l.typeModifier && tok.kind != Tk::Number && !separator)
                Refuse("the size of a type must be given in numbers");
        }

        if (expect != Expect::None) {
            // A table reference: a name, a parenthesised table or join, or a sub-query.
            if (Is(tok, "ONLY") || Is(tok, "LATERAL"))
                continue;
            // The new level is marked as being in a FROM clause, so commas inside "(A, B)" also
            // introduce tables.
            if (IsP(tok, "(")) {
                levels.emplace_back();
                levels.back().from = true;
                if (levels.size() > 32)
                    Refuse("parentheses nested too deeply");
                expect = Expect::TableOrQuery;
                continue;
            }
            if (expect == Expect::TableOrQuery && Is(tok, "TABLE")) {
                expect = Expect::Table;
                continue;
            }
            // Anything other than the SELECT or VALUES of a sub-query must be a table name.
            if (!(expect == Expect::TableOrQuery && (Is(tok, "SELECT") || Is(tok, "VALUES")))) {
                size_t j = i;
                std::string name = TableAt(t, j);
                if (name.empty())
                    Refuse("a table name is expected after FROM or JOIN");
                size_t nx = Next(t, j);
                // A name followed by "(" in a table position would call a table function, so it is
                // refused even when the function is allowed.
                if (nx < t.size() && IsP(t[nx], "("))
                    Refuse("the function " + name + " may not be read as a table");
                if (!access.tables.count(name))
                    Refuse("the table " + name + " may not be read here");
                expect = Expect::None;
                // The loop goes on after the name, so an alias that follows is read as an ordinary
                // word.
                i = j - 1;
                continue;
            }
            // The sub-query's SELECT is handled by the word case below.
            expect = Expect::None;  // the sub-query's SELECT, read below
        }

        Level& l = levels.back();
        switch (tok.kind) {
        case Tk::Space:
        case Tk::String:
        case Tk::Number:
            break;
        // A quoted name followed by "(" is a call and is checked like a plain word, so "upper"(x)
        // passes, and a quoted name is never a CAST type.
        case Tk::Quoted: {
            if (l.castType)
                Refuse("a CAST to \"" + tok.text + "\" is not accepted");
            size_t nx = Next(t, i + 1);
            if (nx < t.size() && IsP(t[nx], "(")) {
                std::string name = Upper(tok.text);
                CheckCall(t, i, name);
                pendingCall = name;
            }
            break;
        }
        case Tk::Punct:
            // The new level holds the arguments of pendingCall; with none, it is plain grouping or
            // a sub-query.
            if (tok.text == "(") {
                Level next;
                next.call = pendingCall;
                next.typeModifier = pendingType;
                pendingCall.clear();
                pendingType = false;
                levels.push_back(std::move(next));
                if (levels.size() > 32)
                    Refuse("parentheses nested too deeply");
            } else if (tok.text == ")") {
                if (levels.size() == 1)
                    Refuse("a \")\" has no \"(\"");
                // On ")" the pad and trim arguments of the level are checked, and a TOP of its
                // sub-query is kept for the output.
                CheckArguments(t, l);
                if (!l.limit.empty())
                    limits.emplace_back(i, l.limit);
                levels.pop_back();
            } else if (tok.text == ",") {
                if (!l.call.empty())
                    l.args.emplace_back();
                else if (l.from)
                    expect = Expect::Table;
            }
            break;
        case Tk::Word: {
            std::string u = Upper(tok.text);
            size_t nx = Next(t, i + 1);
            bool parenNext = nx < t.size() && IsP(t[nx], "(");
            // After CAST's AS every word must be a cast type, so DOUBLE PRECISION passes word by
            // word; a "(" after the type, as in NUMERIC(10, 2), starts a numbers-only level.
            if (l.castType) {
                if (!InList(u, kCastTypes))
                    Refuse("a CAST to " + u + " is not accepted");
                pendingType = parenNext;
                break;
            }
            if (InList(u, kDeniedWords))
                Refuse("the keyword " + u + " is not accepted in a " + ClauseName(clause));
            // A word before "(" that is not a keyword is a call. ISNULL and LEN are rewritten in
            // the token, so the output calls COALESCE and LENGTH, while the level keeps the name
            // as written.
            if (parenNext && !InList(u, kParenKeywords)) {
                CheckCall(t, i, u);
                if (u == "ISNULL")
                    tok.text = "COALESCE";
                else if (u == "LEN")
                    tok.text = "LENGTH";
                pendingCall = u;
                break;
            }
            // FOR is accepted only inside SUBSTRING, as in SUBSTRING(x FROM 2 FOR 3).
            if (u == "FOR" && l.call != "SUBSTRING")
                Refuse("the keyword FOR is not accepted in a " + std::string(ClauseName(clause)));
            // LEADING, TRAILING and BOTH are taken back out of the count, so only the characters
            // to remove count when FROM is checked.
            if (l.call == "TRIM" && InList(u, {"LEADING", "TRAILING", "BOTH"})) {
                --l.args.back().count;
                break;
            }
            // A SELECT starts outside any FROM clause; a TOP n after it is blanked from the text
            // and kept on the level, to come out later as LIMIT n.
            if (u == "SELECT") {
                if (clause == ClientClause::Order)
                    Refuse("a sort order may not hold a query");
                l.from = false;
                if (nx < t.size() && Is(t[nx], "TOP")) {
                    size_t v = Next(t, nx + 1);
                    if (v >= t.size() || t[v].kind != Tk::Number || !AllDigits(t[v].text))
                        Refuse("TOP must be followed by a whole number");
                    l.limit = t[v].text;
                    Blank(t[nx]);
                    Blank(t[v]);
                }
            } else if (u == "FROM") {
                // "a IS [NOT] DISTINCT FROM b" compares; it names no table.
                size_t p1 = Prev(t, i), p2 = p1 < t.size() ? Prev(t, p1) : t.size();
                bool comparison = p1 < t.size() && Is(t[p1], "DISTINCT") && p2 < t.size() &&
                                  (Is(t[p2], "IS") || Is(t[p2], "NOT"));
                if (comparison)
                    break;
                if (l.call == "TRIM") {
                    // TRIM([LEADING|TRAILING|BOTH] [characters] FROM text)
                    Arg characters = l.args.back();
                    // The FROM itself was counted into the argument, so one is taken off; any
                    // count left means characters were given, and they are checked.
                    if (--characters.count > 0)  // this FROM was counted too
                        CheckTrimSet(t, characters, l.call);
                    l.trimFrom = true;
                } else if (l.call != "EXTRACT" && l.call != "SUBSTRING") {
                    l.from = true;
                    expect = Expect::Table;
                }
            } else if (u == "JOIN" || u == "TABLE") {
                expect = Expect::Table;
            } else if (u == "AS" && l.call == "CAST") {
                l.castType = true;
            } else if (InList(u, kAfterFrom)) {
                l.from = false;
            }
            break;
        }
        }
    }
    // A text ending after FROM or JOIN, or with a "(" left open, is refused even though each of
    // its tokens passed.
    if (expect != Expect::None)
        Refuse("a table name is expected after FROM or JOIN");
    if (levels.size() != 1)
        Refuse("a \"(\" is not closed");
    // A TOP of the text itself is accepted only in a whole query, where it is added at the end as
    // LIMIT.
    if (!levels.back().limit.empty() && clause != ClientClause::Query)
        Refuse("TOP is only accepted inside a sub-query");

    std::string out;
    out.reserve(text.size() + 16);
    size_t li = 0;
    // Sorting by token index lets the loop below emit each LIMIT in one pass.
    std::sort(limits.begin(), limits.end());
    for (size_t i = 0; i < t.size(); ++i) {
        while (li < limits.size() && limits[li].first == i)
            out += " LIMIT " + limits[li++].second + " ";
        // Quoted names are written in double quotes whichever delimiter the client used, so [Order
        // Date] becomes "Order Date".
        if (t[i].kind == Tk::Quoted)
            out += "\"" + t[i].text + "\"";
        else
            out += t[i].text;
    }
    if (!levels.back().limit.empty())
        out += " LIMIT " + levels.back().limit;
    // Leading and trailing spaces are cut; a text of spaces only, or one made of nothing but
    // removed hints, returns an empty string.
    size_t a = out.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    size_t b = out.find_last_not_of(' ');
    return out.substr(a, b - a + 1);
}

}  // namespace zentar::appserver

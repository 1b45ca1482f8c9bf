/*
 * Checks a condition or sort order written by a client and rewrites it into the text to run,
 * raising ESqlRefused for anything it refuses. Tokenize splits the text, refusing NUL bytes,
 * semicolons, comments, unclosed quotes and punctuation outside a small set. GuardClientSql then
 * blanks NOLOCK hints and makes one pass that tracks parenthesis levels. That pass checks each
 * table named after FROM, after JOIN or after a comma in a FROM list against access.tables,
 * refuses denied keywords and functions, renames ISNULL and LEN, and turns a sub-query's SELECT
 * TOP n into a LIMIT before its closing parenthesis. Finally the tokens are joined back and the
 * result is trimmed.
 */
#include "SqlGuard.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zentar::appserver {
namespace {

// A Space token holds one " ", or "" once blanked, so runs of whitespace collapse. A Quoted token
// holds the name without its delimiters until the pass quotes it again.
enum class Tk { Space, Word, Number, String, Quoted, Punct };

struct Token {
    Tk kind;
    std::string text;
};

// Bytes from 0x80 up count as word characters, so a multibyte name such as GBK text stays in one
// word.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; }

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

[[noreturn]] void Refuse(const std::string& why) { throw ESqlRefused("refused: " + why); }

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
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'' &&
                                 (out.empty() || out.back().kind != Tk::Word))) {
            // A literal; N'...' is the MS-SQL wide form of the same.
            size_t j = (c == '\'') ? i + 1 : i + 2;
            // The N prefix is dropped: N'abc' is written as 'abc'.
            std::string lit = "'";
            for (;;) {
                if (j >= n)
                    Refuse("a quoted text is not closed");
                if (s[j] == '\'') {
                    // A doubled quote is kept doubled, so 'it''s' stays a single String token.
                    if (j + 1 < n && s[j + 1] == '\'') {
                        lit += "''";
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                lit += s[j++];
            }
            out.push_back({Tk::String, lit + "'"});
            i = j;
        } else if (c == '"' || c == '[') {
            // Both "x" and [x] become a Quoted token, later written as "x"; [Order Date] reaches
            // the server as "Order Date". A name holding " is refused, so it cannot end those
            // quotes early.
            char close = c == '"' ? '"' : ']';
            size_t j = s.find(close, i + 1);
            if (j == std::string_view::npos)
                Refuse("a quoted name is not closed");
            std::string name(s.substr(i + 1, j - i - 1));
            if (name.empty() || name.find('"') != std::string::npos)
                Refuse("invalid quoted name");
            out.push_back({Tk::Quoted, name});
            i = j + 1;
        } else if (c == '$' && i + 1 < n && s[i + 1] == '$') {
            // Both dollar signs are dropped, so $$ORDERS is read as the word ORDERS.
            i += 2;  // the "$$" table prefix of the fixed texts
        } else if (IsWordStart(c)) {
            size_t j = i;
            while (j < n && IsWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Tk::Word, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t j = i;
            // Letters and dots are taken too, so 1e5 or 1.2.3 is one Number token.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            out.push_back({Tk::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else {
            if (c == ';')
                Refuse("only one statement may be run (\";\" found)");
            if ((c == '-' && i + 1 < n && s[i + 1] == '-') || (c == '/' && i + 1 < n && s[i + 1] == '*'))
                Refuse("comments are not accepted");
            // A matching pair replaces the single character and i advances by two, so "<>" is one
            // token.
            static const char* const two[] = {"<=", ">=", "<>", "!=", "||", "==", "::"};
            std::string p(1, static_cast<char>(c));
            for (const char* t : two)
                if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1])
                    p = t;
            if (p == "::")
                Refuse("type casts with \"::\" are not accepted");
            // Any other character, such as @, ?, ^ or a single ":", is refused.
            static const std::string allowed = "()=<>+-*/%,.|!";
            if (p.size() == 1 && allowed.find(static_cast<char>(c)) == std::string::npos)
                Refuse(std::string("the character '") + static_cast<char>(c) + "' is not accepted");
            out.push_back({Tk::Punct, p});
            i += p.size();
        }
    }
    return out;
}

bool Is(const Token& t, const char* word)
{
    return t.kind == Tk::Word && strcasecmp(t.text.c_str(), word) == 0;
}
bool IsP(const Token& t, const char* p) { return t.kind == Tk::Punct && t.text == p; }

// Index of the next token that is not a space, from i on.
size_t Next(const std::vector<Token>& t, size_t i)
{
    while (i < t.size() && t[i].kind == Tk::Space)
        ++i;
    return i;
}

// Matched case-insensitively against every word token; literals and quoted names are never
// checked. REPLACE is let through only as a function call.
const char* const kDeniedWords[] = {
    "INSERT", "UPDATE", "DELETE", "DROP", "CREATE", "ALTER", "ATTACH", "DETACH", "PRAGMA", "GRANT", "REVOKE",
    "TRUNCATE", "VACUUM", "REINDEX", "ANALYZE", "COPY", "EXEC", "EXECUTE", "CALL", "DO", "INTO", "MERGE", "UPSERT",
    "LOCK", "COMMIT", "ROLLBACK", "BEGIN", "SAVEPOINT", "RELEASE", "WITH", "RECURSIVE", "SHUTDOWN", "DECLARE",
    "LISTEN", "NOTIFY", "UNLISTEN", "LOAD", "RETURNING", "REPLACE", "SET", "RESET", "PREPARE", "DEALLOCATE", "FETCH",
    "CHECKPOINT", "DISCARD", "REFRESH"};

// Checked only when the word is followed, after any spaces, by "(".
const char* const kDeniedFunctions[] = {"SET_CONFIG", "CURRENT_SETTING", "NEXTVAL", "SETVAL", "CURRVAL", "LASTVAL",
                                        "LOAD_EXTENSION", "READFILE", "WRITEFILE", "EDIT", "RANDOMBLOB", "ZEROBLOB",
                                        "SLEEP", "QUERY_TO_XML", "TABLE_TO_XML", "DATABASE_TO_XML", "CURSOR_TO_XML",
                                        "XPATH", "TXID_CURRENT", "DBLINK", "SQLITE_COMPILEOPTION_GET"};

// The name of a table reference at t[i] ("DB..X", "X" or "X.Y" schema forms),
// with the index after it. Prefixes are dropped from the tokens.
std::string TableAt(std::vector<Token>& t, size_t& i)
{
    if (i >= t.size() || (t[i].kind != Tk::Word && t[i].kind != Tk::Quoted))
        return {};
    // For "DB..X", the name, both dots and X's position are checked. DB and the dots are blanked,
    // so "SALES..ORDERS" is read and written as ORDERS.
    size_t a = i, d1 = a + 1, d2 = a + 2, b = a + 3;
    if (b < t.size() && IsP(t[d1], ".") && IsP(t[d2], ".") && (t[b].kind == Tk::Word || t[b].kind == Tk::Quoted)) {
        // "DB..X": the database prefix of the fixed texts.
        t[a].kind = t[d1].kind = t[d2].kind = Tk::Space;
        t[a].text = t[d1].text = t[d2].text = "";
        i = b + 1;
        return Upper(t[b].text);
    }
    // A dot after the name, as in S.T, is refused, so only unqualified names are compared with
    // access.tables.
    if (a + 2 < t.size() && IsP(t[a + 1], "."))
        Refuse("a table may not be named with a schema or database here");
    i = a + 1;
    // The returned name is upper-cased, so access.tables must hold upper-case names to match.
    return Upper(t[a].text);
}

}  // namespace

std::string GuardClientSql(std::string_view text, const SqlAccess& access, ClientClause clause)
{
    if (text.size() > kMaxClientSql)
        Refuse("the text is " + std::to_string(text.size()) + " bytes long; at most " + std::to_string(kMaxClientSql) +
               " are accepted");
    std::vector<Token> t = Tokenize(text);

    // Hints and prefixes first: "with (nolock)" and "(nolock)" disappear.
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsP(t[i], "("))
            continue;
        size_t a = Next(t, i + 1);
        if (a >= t.size() || !Is(t[a], "NOLOCK"))
            continue;
        size_t b = Next(t, a + 1);
        if (b >= t.size() || !IsP(t[b], ")"))
            continue;
        // In "T WITH (NOLOCK)", from moves back to WITH. WITH through ")" become one space
        // followed by empty tokens.
        size_t from = i;
        // A preceding WITH belongs to the hint.
        size_t k = i;
        while (k > 0 && t[k - 1].kind == Tk::Space)
            --k;
        if (k > 0 && Is(t[k - 1], "WITH"))
            from = k - 1;
        for (size_t j = from; j <= b; ++j) {
            t[j].kind = Tk::Space;
            t[j].text = j == from ? " " : "";
        }
    }

    // Structure: parentheses, SELECT ... TOP n, FROM lists and words.
    struct Level {
        size_t selectTop = 0;  // position of the TOP value to move, 0 when none
        // The TOP value of this level, kept until its ")" is reached.
        std::string limit;
        // True between FROM and the next clause keyword, so a comma there introduces another
        // table.
        bool fromList = false;
    };
    // levels[0] is the outer text. Each "(" pushes a level, up to 32.
    std::vector<Level> levels(1);
    std::vector<std::pair<size_t, std::string>> limits;  // insert " LIMIT n" before token index
    bool expectTable = false;
    for (size_t i = 0; i < t.size(); ++i) {
        Token& tok = t[i];
        // Literals and numbers are skipped, so words inside quotes never meet the denied lists.
        if (tok.kind == Tk::Space || tok.kind == Tk::String || tok.kind == Tk::Number)
            continue;
        if (expectTable) {
            expectTable = false;
            // After FROM, JOIN or a FROM-list comma, "(" opens a derived table and is handled as
            // punctuation; otherwise a listed table must follow. Setting i to j - 1 makes the loop
            // resume right after the name.
            if (IsP(tok, "("))
                goto punct;
            size_t j = i;
            std::string name = TableAt(t, j);
            if (name.empty())
                Refuse("a table name is expected after FROM or JOIN");
            if (!access.tables.count(name))
                Refuse("the table " + name + " may not be read here");
            i = j - 1;
            continue;
        }
        if (tok.kind == Tk::Punct) {
        punct:
            if (tok.text == "(") {
                levels.emplace_back();
                if (levels.size() > 32)
                    Refuse("parentheses nested too deeply");
            } else if (tok.text == ")") {
                if (levels.size() == 1)
                    Refuse("a \")\" has no \"(\"");
                // The limit is placed before this ")": "(SELECT TOP 5 A FROM T)" ends as "(SELECT
                // A FROM T LIMIT 5 )", with spaces left where TOP and 5 stood.
                if (!levels.back().limit.empty())
                    limits.emplace_back(i, levels.back().limit);
                levels.pop_back();
            } else if (tok.text == "," && levels.back().fromList) {
                expectTable = true;
            }
            continue;
        }
        if (tok.kind == Tk::Quoted) {
            tok.text = "\"" + tok.text + "\"";
            continue;
        }
        // A word.
        std::string u = Upper(tok.text);
        size_t nx = Next(t, i + 1);
        // A word counts as a call when "(" follows it, after any spaces.
        bool call = nx < t.size() && IsP(t[nx], "(");
        for (const char* d : kDeniedWords)
            if (u == d && !(call && u == "REPLACE"))
                Refuse("the keyword " + u + " is not accepted in a " +
                       (clause == ClientClause::Condition ? "condition" : "sort order"));
        if (call) {
            for (const char* d : kDeniedFunctions)
                if (u == d)
                    Refuse("the function " + u + " is not accepted");
            if (u.rfind("PG_", 0) == 0 || u.rfind("LO_", 0) == 0 || u.rfind("SQLITE_", 0) == 0)
                Refuse("the function " + u + " is not accepted");
            // Renamed only when called: ISNULL(a, b) becomes COALESCE(a, b), while a column named
            // LEN is left alone.
            if (u == "ISNULL")
                tok.text = "COALESCE";
            else if (u == "LEN")
                tok.text = "LENGTH";
        }
        if (u == "SELECT") {
            if (clause == ClientClause::Order)
                Refuse("a sort order may not hold a query");
            levels.back().fromList = false;
            if (nx < t.size() && Is(t[nx], "TOP")) {
                size_t v = Next(t, nx + 1);
                // The value must be digits only, so TOP 1.5 or TOP (5) is refused. TOP and its
                // value are then blanked.
                if (v >= t.size() || t[v].kind != Tk::Number ||
                    !std::all_of(t[v].text.begin(), t[v].text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                    Refuse("TOP must be followed by a whole number");
                levels.back().limit = t[v].text;
                t[nx].text = t[v].text = "";
                t[nx].kind = t[v].kind = Tk::Space;
            }
        } else if (u == "FROM") {
            levels.back().fromList = true;
            expectTable = true;
        } else if (u == "JOIN") {
            expectTable = true;
        } else if (u == "WHERE" || u == "GROUP" || u == "ORDER" || u == "HAVING" || u == "UNION" || u == "ON" ||
                   u == "LIMIT" || u == "EXCEPT" || u == "INTERSECT") {
            levels.back().fromList = false;
        }
    }
    if (expectTable)
        Refuse("a table name is expected after FROM or JOIN");
    if (levels.size() != 1)
        Refuse("a \"(\" is not closed");
    // A top-level TOP has no ")" to place its LIMIT before.
    if (!levels.back().limit.empty())
        Refuse("TOP is only accepted inside a sub-query");

    std::string out;
    out.reserve(text.size() + 16);
    size_t li = 0;
    // The merge walks the tokens once and writes each recorded LIMIT just before the token at its
    // index.
    std::sort(limits.begin(), limits.end());
    for (size_t i = 0; i < t.size(); ++i) {
        while (li < limits.size() && limits[li].first == i)
            out += " LIMIT " + limits[li++].second + " ";
        out += t[i].text;
    }
    // Trim.
    size_t a = out.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    size_t b = out.find_last_not_of(' ');
    return out.substr(a, b - a + 1);
}

}  // namespace zentar::appserver

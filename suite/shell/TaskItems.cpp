// What the work center's objects share with the other objects of the suite
// (the pager): texts in the language of the process, task items and their links.
#include "Services.h"

#include "OleErrors.h"
#include "platform/CodePage.h"

#include <QDateTime>

#include <algorithm>

namespace zentar::shell {

const char* TrUtf8(const char* chs, const char* cht, const char* eng)
{
    // GetACP gives the process's ANSI code page: 936 picks the first text, 950 the second, and any
    // other the English one.
    switch (GetACP()) {
    case 936: return chs;
    case 950: return cht;
    default: return eng;
    }
}

QString Tr(const char* chs, const char* cht, const char* eng) { return QString::fromUtf8(TrUtf8(chs, cht, eng)); }

std::optional<TaskLink> ParseTaskLink(const QString& link)
{
    static const QString prefix = "velt://Zentar/";
    QString l = link.trimmed();
    if (!l.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = l.mid(prefix.size());
    qsizetype a = rest.indexOf('/'), b = a < 0 ? -1 : rest.indexOf('/', a + 1);
    // a <= 0 rejects an empty company, and b <= a + 1 an empty program.
    if (a <= 0 || b <= a + 1 || !rest.mid(b + 1).startsWith("query/", Qt::CaseInsensitive))
        return std::nullopt;
    TaskLink t{rest.left(a), rest.mid(a + 1, b - a - 1).toUpper(), rest.mid(b + 1 + 6)};
    auto plain = [](const QString& s, int max) {
        return !s.isEmpty() && s.size() <= max &&
               std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetterOrNumber() || c == '_' || c == '-'; });
    };
    // The company holds at most 10 and the program at most 20 letters, digits, '_' or '-'; the
    // condition must be non-blank and free of control characters.
    if (!plain(t.company, 10) || !plain(t.program, 20) || t.condition.trimmed().isEmpty() ||
        std::any_of(t.condition.begin(), t.condition.end(), [](QChar c) { return c.unicode() < 32; }))
        return std::nullopt;
    return t;
}

void StoreTaskItem(ShellDatabase& db, const std::string& user, const std::string& company, const std::string& kind,
                   const std::string& link)
{
    // The limits count bytes of the strings as passed.
    if (link.empty() || link.size() > 2000)
        throw EOleError("ExecWork: a task-centre link must hold 1 to 2000 bytes");
    if (user.empty() || user.size() > 10 || company.empty() || company.size() > 10 || kind.size() > 10)
        throw EOleError("ExecWork: a task-centre item needs a user and a company of at most 10 bytes");
    // A user's first item gets number 1; MAX over no rows gives NULL, which FirstRow returns as
    // empty text.
    int32_t number = 1;
    std::vector<std::string> last =
        db.FirstRow("SELECT MAX(TS003) FROM ZTTASK WHERE TS001 = ? AND TS002 = ?", {company, user});
    if (!last.empty() && !last[0].empty())
        number = std::stoi(last[0]) + 1;
    // Local time, to the millisecond.
    QString stamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz");
    db.Db().Exec("INSERT INTO ZTTASK (TS001, TS002, TS003, TS004, TS005, TS006) VALUES (?, ?, ?, ?, ?, ?)",
                 {company, user, appserver::SqlValue(int64_t{number}), kind, link, stamp.toStdString()});
}

}  // namespace zentar::shell

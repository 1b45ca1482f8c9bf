// The baseline of the start-up benchmark: the least a Qt program must do to
// show the first documents of the demo database. It opens the SQLite file
// with the C API, reads the first 20 documents, decodes their GB texts with
// iconv and shows them in a table in a window. When the window is on screen
// and painted with the rows it prints "shown" and quits.
//
//   bare_table_window DATABASE
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <iconv.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

QString FromGb(const unsigned char* bytes, int size)
{
    if (!bytes || size <= 0)
        return {};
    static iconv_t cd = iconv_open("UTF-8", "CP936");
    std::string out(static_cast<size_t>(size) * 3 + 4, '\0');
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    size_t inLeft = static_cast<size_t>(size), outLeft = out.size();
    char* to = out.data();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &to, &outLeft);
    out.resize(out.size() - outLeft);
    return QString::fromStdString(out);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_table_window DATABASE\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    const char* sql =
        "SELECT TJ001, TJ002, TJ003, TJ011, TJ010, TJ004, TJ005, TJ006, TJ007, TJ008 FROM GSPTJ ORDER BY TJ001 LIMIT 20";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 2;
    }
    const int columns = sqlite3_column_count(st);
    std::vector<std::vector<QString>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<QString>& row = rows.emplace_back();
        for (int c = 0; c < columns; ++c)
            row.push_back(FromGb(sqlite3_column_text(st, c), sqlite3_column_bytes(st, c)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);

    QMainWindow window;
    window.setWindowTitle("bare table");
    auto* table = new QTableWidget(static_cast<int>(rows.size()), columns, &window);
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << QString("TJ%1").arg(c + 1, 3, 10, QChar('0'));
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->setDefaultSectionSize(20);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    window.setCentralWidget(table);
    window.resize(762, 505);
    window.show();

    // Shown means: the window is exposed and has painted the rows once.
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll->stop();
        window.repaint();
        std::printf("shown %d rows\n", table->rowCount());
        std::fflush(stdout);
        app.quit();
    });
    poll->start(1);
    return app.exec();
}

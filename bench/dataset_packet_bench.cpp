// Decoding a 100,000-row packet (30 columns, Chinese text in GB bytes) into a
// client data set and walking it, against decoding the same bytes into plain
// column vectors and walking those. Prints the ratio of the two.
#include "platform/CodePage.h"
#include "platform/data/DBClient.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

using namespace zentar;

namespace {

// Row count shared by Packet and BM_PlainVectors' walk; BM_ClientDataSet checks RecordCount
// against it.
constexpr int kRows = 100000;

// Maps a column index 0–29 to its type: 0–9 strings, 10–17 integers, 18–23 floats, 24–27 BCD, 28
// the date-time and 29 the boolean; Packet and both walks use this same mapping to pick each
// cell's setter or accessor.
TFieldType ColumnType(int c)
{
    if (c < 10)
        return ftString;
    if (c < 18)
        return ftInteger;
    if (c < 24)
        return ftFloat;
    if (c < 28)
        return ftBCD;
    return c == 28 ? ftDateTime : ftBoolean;
}

const std::string& Packet()
{
    // Built once on the first call and returned by reference, so both benchmarks read identical
    // bytes; main calls it before any timing.
    static const std::string bytes = [] {
        // The code page is set before Utf8ToAnsi so that the words are converted under it.
        SetACP(936);
        const std::string words[] = {Utf8ToAnsi("员工限销商品"), Utf8ToAnsi("北京市朝阳区"), Utf8ToAnsi("单身笔数"),
                                     Utf8ToAnsi("公司编号录入者"), Utf8ToAnsi("更改日期")};
        TDataPacket p;
        auto layout = std::make_shared<TRecordLayout>();
        // Columns are named COL0 to COL29; string columns get a size of 40, all others 0.
        for (int c = 0; c < 30; ++c)
            layout->fields.push_back({"COL" + std::to_string(c), ColumnType(c), ColumnType(c) == ftString ? 40 : 0, 0,
                                      nullptr});
        p.layout = layout;
        p.rows = std::make_shared<TRowSet>();
        for (int r = 0; r < kRows; ++r) {
            auto row = std::make_unique<TDataRow>();
            row->values.Reset(30);
            for (size_t c = 0; c < 30; ++c) {
                switch (ColumnType(static_cast<int>(c))) {
                // A text cell is one of five words chosen by (r + c) % 5 with the row number
                // appended, e.g. r = 3, c = 4 gives words[2] + "3".
                case ftString: row->values.SetText(c, words[(r + c) % 5] + std::to_string(r)); break;
                // e.g. r = 2, c = 12 stores 2 * 7 + 12 = 26.
                case ftInteger: row->values.SetInt(c, r * 7 + static_cast<int>(c)); break;
                case ftFloat: row->values.SetFloat(c, r * 0.25 + static_cast<double>(c)); break;
                // BCD cells are stored through SetInt, e.g. row 1 gives 11234; DecodePlain reads
                // them back as 8-byte integers.
                case ftBCD: row->values.SetInt(c, r * 10000 + 1234); break;
                // Date-times cycle through 365 consecutive day values starting at 45000.0.
                case ftDateTime: row->values.SetFloat(c, 45000.0 + r % 365); break;
                // Only the boolean column reaches here: 1 on odd rows, 0 on even ones.
                default: row->values.SetInt(c, r & 1); break;
                }
            }
            p.rows->rows.push_back(std::move(row));
        }
        return EncodePacket(p);
    }();
    return bytes;
}

// The baseline: the same bytes read into one vector per column.
struct Columns {
    std::vector<std::vector<std::string>> text;
    std::vector<std::vector<int64_t>> ints;
    std::vector<std::vector<double>> floats;
};

// Walks the bytes as laid out here: the first 8 bytes skipped, a 16-bit field count, then per
// field a length byte, that many name bytes, a type byte and 5 skipped bytes, then a 32-bit row
// count and the cells row by row.
Columns DecodePlain(std::string_view b)
{
    const char* p = b.data() + 8;
    // Copies sizeof v bytes at p into v in host byte order and advances p; memcpy lets a value sit
    // at any byte offset.
    auto get = [&p](auto& v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    };
    uint16_t count;
    get(count);
    std::vector<TFieldType> types;
    for (int i = 0; i < count; ++i) {
        uint8_t n = static_cast<uint8_t>(*p++);
        p += n;
        types.push_back(static_cast<TFieldType>(*p++));
        p += 5;
    }
    uint32_t rows;
    get(rows);
    Columns cols;
    cols.text.resize(count);
    cols.ints.resize(count);
    cols.floats.resize(count);
    // Each column reserves room for every row in the one vector its type uses; the other two
    // vectors of that column stay empty.
    for (int c = 0; c < count; ++c) {
        if (types[c] == ftString)
            cols.text[c].reserve(rows);
        else if (types[c] == ftFloat || types[c] == ftDateTime)
            cols.floats[c].reserve(rows);
        else
            cols.ints[c].reserve(rows);
    }
    for (uint32_t r = 0; r < rows; ++r)
        for (int c = 0; c < count; ++c) {
            // Each cell starts with a flag byte; a cell whose flag isn't 1 carries no value and
            // adds nothing to its column, so column[r] matches row r only when every cell is
            // present, as in Packet.
            if (*p++ != 1)
                continue;
            switch (types[c]) {
            // A string is a 32-bit length followed by that many bytes, with no terminator.
            case ftString: {
                uint32_t n;
                get(n);
                cols.text[c].emplace_back(p, n);
                p += n;
                break;
            }
            case ftInteger: {
                int32_t v;
                get(v);
                cols.ints[c].push_back(v);
                break;
            }
            case ftBCD: {
                int64_t v;
                get(v);
                cols.ints[c].push_back(v);
                break;
            }
            // A boolean is a single byte.
            case ftBoolean: cols.ints[c].push_back(*p++); break;
            // Floats and date-times both land here, read as 8-byte doubles.
            default: {
                double v;
                get(v);
                cols.floats[c].push_back(v);
                break;
            }
            }
        }
    return cols;
}

void BM_PlainVectors(benchmark::State& state)
{
    const std::string& bytes = Packet();
    for (auto _ : state) {
        Columns cols = DecodePlain(bytes);
        size_t sum = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 30; ++c) {
                if (ColumnType(c) == ftString) {
                    // Each text cell is copied into a fresh string before its size is taken.
                    std::string s = cols.text[c][r];
                    sum += s.size();
                } else if (ColumnType(c) == ftFloat || ColumnType(c) == ftDateTime)
                    sum += static_cast<size_t>(cols.floats[c][r]);
                else
                    sum += static_cast<size_t>(cols.ints[c][r]);
            }
        // Keeps the sum observable so the walk can't be optimised away.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ClientDataSet(benchmark::State& state)
{
    // The variant is made once outside the loop, so each iteration times SetData's decoding plus
    // the walk.
    Variant packet = VarByteArray(Packet());
    for (auto _ : state) {
        TClientDataSet ds;
        ds.SetData(packet);
        // Fields are fetched once per iteration; the walk indexes them by column number, so their
        // order must match COL0 to COL29.
        std::vector<TField*> fields = ds.Fields();
        size_t sum = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int c = 0; c < 30; ++c) {
                TField* f = fields[static_cast<size_t>(c)];
                switch (ColumnType(c)) {
                case ftString: sum += f->AsString().size(); break;
                case ftFloat:
                case ftDateTime: sum += static_cast<size_t>(f->AsFloat()); break;
                // The static cast relies on the fields of columns 24–27 being TBCDField.
                case ftBCD: sum += static_cast<size_t>(static_cast<TBCDField*>(f)->AsCurrencyScaled()); break;
                // Integers and the boolean column are both read as large integers.
                default: sum += static_cast<size_t>(f->AsLargeInt()); break;
                }
            }
        // A wrong row count marks the benchmark as errored instead of reporting a time for a
        // partial walk.
        if (ds.RecordCount() != kRows)
            state.SkipWithError("row count differs");
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_PlainVectors)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ClientDataSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the mean time of each benchmark so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    // Stores mean real time per iteration for each run that has iterations, keyed by full
    // benchmark name, then prints the runs as the console reporter does.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Packet();  // built once, outside the timings
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys carry the min_time suffix that MinTime(2.0) adds to the names; a missing key yields
    // 0 through operator[], and the ratio line is then skipped.
    double plain = reporter.seconds["BM_PlainVectors/min_time:2.000"];
    double ds = reporter.seconds["BM_ClientDataSet/min_time:2.000"];
    if (plain > 0 && ds > 0)
        std::printf("client data set / plain vectors: %.2fx (goal: at most 3x)\n", ds / plain);
    benchmark::Shutdown();
    return 0;
}

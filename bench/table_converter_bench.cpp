// GB → Big5 of 10 MB of mixed GB text: the table converter against iconv
// (code page 936 → UTF-16 → code page 950) in the same run.
#include "RatioReporter.h"
#include "localisation/LanguageTable.h"
#include "platform/CodePage.h"

#include <iconv.h>

#include <random>

using namespace zentar;

namespace {

// Built once on first use and shared by both benchmarks, so each converts exactly the same input;
// the fixed seed makes the text the same from run to run.
const std::string& Text()
{
    static const std::string text = [] {
        // Document-like text: hanzi, digits, ASCII words and punctuation.
        std::mt19937 rng(7);
        std::string s;
        // 10u << 20 is 10,485,760 bytes; the loop may overshoot by at most one ASCII piece, so the
        // text is never shorter than this.
        s.reserve(10u << 20);
        const std::string ascii = "TJ001 QTMI22 2026-12-12 ";
        while (s.size() < (10u << 20)) {
            if (rng() % 5 == 0) {
                // A prefix of the ASCII sample, 1 to 24 characters long, for about one piece in
                // five.
                s += ascii.substr(0, 1 + rng() % ascii.size());
            } else {
                // Lead byte from 0xB0 to 0xD6 (0xB0 plus 0 to 38), trail byte from 0xA1 to 0xFE
                // (0xA1 plus 0 to 93), so every pair has the double-byte form of a GB character.
                s += static_cast<char>(0xB0 + rng() % (0xD7 - 0xB0));  // frequent hanzi rows
                s += static_cast<char>(0xA1 + rng() % 94);
            }
        }
        return s;
    }();
    return text;
}

const TLanguageTable& Table()
{
    static TLanguageTable t = [] {
        TLanguageTable table;
        table.LoadFromFile(LANGUAGE_TABLE);
        return table;
    }();
    return t;
}

void TableGBToBig5(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(Table().GBToBig5(text));
    // Counted in GB input bytes for both benchmarks, so their byte rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void IconvThroughUtf16(benchmark::State& state)
{
    const std::string& text = Text();
    iconv_t toWide = iconv_open("UTF-16LE", "CP936"), toBig5 = iconv_open("CP950//TRANSLIT", "UTF-16LE");
    // Each GB pair or ASCII byte becomes one two-byte UTF-16 unit, so twice the input size bounds
    // both buffers; the Big5 output is never longer than the UTF-16 text.
    std::string wide(text.size() * 2 + 16, '\0'), out(text.size() * 2 + 16, '\0');
    for (auto _ : state) {
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* w = wide.data();
        size_t wLeft = wide.size();
        iconv(toWide, &in, &inLeft, &w, &wLeft);
        char* w2 = wide.data();
        // Only the UTF-16 bytes the first pass actually wrote are fed to the second.
        size_t w2Left = wide.size() - wLeft;
        char* o = out.data();
        size_t oLeft = out.size();
        // On a failed conversion the loop skips one UTF-16 unit (two bytes) and resumes, so one
        // unconvertible character does not end the pass.
        while (w2Left > 0 && iconv(toBig5, &w2, &w2Left, &o, &oLeft) == static_cast<size_t>(-1)) {
            w2 += 2;  // a character Big5 lacks
            w2Left -= 2;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(toWide);
    iconv_close(toBig5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(TableGBToBig5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(IconvThroughUtf16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Prints the ratio of the two timings and, when it is positive, its inverse as the table
// converter's speed-up.
RATIO_BENCHMARK_MAIN({
    double r = reporter.PrintRatio("table converter speed-up over iconv (inverse shown)", "TableGBToBig5",
                                   "IconvThroughUtf16");
    if (r > 0)
        std::printf("table converter is %.1fx as fast as iconv (goal: at least 3x)\n", 1.0 / r);
})

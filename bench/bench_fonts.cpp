// Reading url(...) entries out of hostile and ordinary style sheets, beside one plain pass over the same text;
// installing a font file, beside refusing a collection that claims 10,000 faces.
#include "benchmain.h"
#include "customfontstore.h"
#include "keyvaluestore.h"
#include "webfontimport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype sheetSize = 2 * 1024 * 1024;

// Arg 0: 2 MB of unclosed "url(", which a backtracking pattern needs hours for; arg 1: 2 MB of ordinary @font-face
// rules.
QString sheet(int kind)
{
    if (kind == 0)
        return QString(QStringLiteral("url(")).repeated(sheetSize / 4);
    const QString rule
        = QStringLiteral("@font-face { font-family: 'Open Sans'; src: "
                         "url(https://fonts.gstatic.com/s/opensans/v40/latin.ttf) format('truetype'); }\n");
    return rule.repeated(sheetSize / rule.size());
}

void BM_CSSURLList(benchmark::State& state)
{
    const QString css = sheet(int(state.range(0)));
    const WebFontHosts hosts { QStringLiteral("fonts.googleapis.com"), QStringLiteral("fonts.gstatic.com"),
        QStringLiteral("fonts.google.com") };
    for (auto _ : state) {
        auto urls = WebFontRules::cssUrlList(css, hosts);
        benchmark::DoNotOptimize(urls);
    }
}
BENCHMARK(BM_CSSURLList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: one pass over the same text that looks at every character.
void BM_CountParentheses(benchmark::State& state)
{
    const QString css = sheet(int(state.range(0)));
    for (auto _ : state) {
        qsizetype n = css.count(u')');
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CountParentheses)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A collection header claiming `faces` faces, all of them the one font stored after it.
QByteArray collectionOf(const QByteArray& font, quint32 faces)
{
    const quint32 base = 12 + 4 * faces;
    QByteArray out(base, '\0');
    out.replace(0, 4, "ttcf");
    qToBigEndian<quint32>(0x00010000, out.data() + 4);
    qToBigEndian<quint32>(faces, out.data() + 8);
    for (quint32 i = 0; i < faces; ++i)
        qToBigEndian<quint32>(base, out.data() + 12 + 4 * i);
    QByteArray moved = font;
    const quint16 tables = qFromBigEndian<quint16>(moved.constData() + 4);
    for (quint16 t = 0; t < tables; ++t) {
        char* offset = moved.data() + 12 + 16 * t + 8;
        qToBigEndian<quint32>(qFromBigEndian<quint32>(offset) + base, offset);
    }
    return out + moved;
}

// Arg 1: DejaVu Sans alone, registered and named; arg 10000: the same font behind a 10,000-face header, refused.
void BM_InstallFontFile(benchmark::State& state)
{
    QFile source(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (!source.open(QIODevice::ReadOnly)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const QByteArray font = source.readAll();
    const QByteArray bytes = state.range(0) == 1 ? font : collectionOf(font, quint32(state.range(0)));
    QTemporaryDir dir;
    KeyValueStore defaults(dir.filePath(QStringLiteral("defaults.sqlite")));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round a store of its own, so nothing is found registered already.
        auto store = std::make_unique<CustomFontStore>(defaults, dir.filePath(QStringLiteral("fonts")));
        const QString path = *store->filePath(QStringLiteral("f%1.ttf").arg(++n));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        state.ResumeTiming();
        auto installed = store->installFontFile(path);
        benchmark::DoNotOptimize(installed);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallFontFile)
    ->Arg(1)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::offscreen });

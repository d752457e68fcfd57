/*
 * Sends the curl examples of the API document to a running service and compares each answer's
 * status with the documented one. A small parser that handles quotes, $C and a few curl options
 * turns the document's text into calls. They go out one after another to a service on a fresh
 * SQLite file, so a later call can build on what an earlier one stored. Registration has to come
 * first, because its credential and user name are written into the examples before they are sent.
 */
#include "cloudserver.h"
#include "testhttp.h"
#include "testserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One example of the API document: a curl command line and the status its first comment gives.
struct Example
{
    // GET holds until -X names another method or -d brings a body, as with curl itself.
    QByteArray method = "GET";
    QString path;
    QByteArray body;
    bool authorized = false;
    int status = 0;
    QString text;
};

// Splits a shell command into words: single quotes keep everything, double quotes expand $C.
QStringList words(const QString& command, const QString& credential)
{
    QStringList out;
    QString word;
    // Tells an empty quoted word from no word at all: '' sets it without adding a character, so
    // the empty argument is kept, while a run of spaces adds nothing.
    bool inWord = false;
    QChar quote;
    for (QChar c : command) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                out << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        out << word;
    // The credential goes in after the splitting, so none of its characters can be taken for a
    // quote or a space.
    for (QString& w : out)
        w.replace(QStringLiteral("$C"), credential);
    return out;
}

std::vector<Example> examples(const QString& document, const QString& credential)
{
    std::vector<Example> out;
    const qsizetype start = document.indexOf(QLatin1String("\n## Calls"));
    // Searching from start + 1 steps over the section's own heading, which would otherwise be
    // found as its end.
    const qsizetype end = document.indexOf(QLatin1String("\n## "), start + 1);
    const QStringList lines = document.mid(start, end - start).split(u'\n');
    bool inBlock = false;
    QString command;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("```"))) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock)
            continue;
        // A command runs on over the following lines until one begins with #. Line breaks become
        // spaces, so a JSON body may span several lines.
        if (line.startsWith(QLatin1String("curl ")) || (!command.isEmpty() && !line.startsWith(u'#'))) {
            command += line + u' ';
            continue;
        }
        // The first comment after a command closes it: "# 201 Created" gives status 201. With the
        // command cleared, further comments and those ahead of the next curl line are passed over.
        if (line.startsWith(QLatin1String("# ")) && !command.isEmpty()) {
            Example e;
            e.text = command.trimmed();
            e.status = line.mid(2, 3).toInt();
            const QStringList w = words(command, credential);
            // Word 0 is curl itself. value() gives an empty string past the end, so an option
            // without its argument does not read outside the list.
            for (qsizetype i = 1; i < w.size(); ++i) {
                if (w[i] == QLatin1String("-X"))
                    e.method = w.value(++i).toLatin1();
                else if (w[i] == QLatin1String("-H"))
                    e.authorized = w.value(++i).startsWith(QLatin1String("Authorization: Bearer "));
                else if (w[i] == QLatin1String("-d")) {
                    e.body = w.value(++i).toUtf8();
                    // A method set by an earlier -X stays: "-X PUT -d ..." remains a PUT.
                    if (e.method == "GET")
                        e.method = "POST";
                } else if (w[i].startsWith(QLatin1String("$B")))
                    e.path = w[i].mid(2);
            }
            out.push_back(e);
            command.clear();
        }
    }
    return out;
}

} // namespace

// The calls in docs/cloud-api.md, run in their order against a fresh service.
class TstCloudApiDoc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void examplesAnswerAsDocumented()
    {
        QFile file(QStringLiteral(TAVIO_CLOUD_API_DOC));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString document = QString::fromUtf8(file.readAll());

        QTemporaryDir dir;
        CloudStorageSettings settings;
        settings.driver = CloudStorageSettings::Driver::sqlite;
        settings.sqliteFile = dir.filePath(QStringLiteral("cloud.sqlite"));
        CloudStorage storage(settings);
        QVERIFY(storage.migrate().hasValue());
        AbuseLimits limits;
        auto server = startCloudServer(&storage, &limits, 1);
        QVERIFY(server);
        QNetworkAccessManager network;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->port());

        // The document's user is whoever registers here first.
        const HttpAnswer registered = httpCall(network, "POST", QUrl(base + QStringLiteral("/v1/devices")), "{}");
        QCOMPARE(registered.status, 201);
        const QString credential = QString::fromStdString(registered.body["credential"].get<std::string>());
        document.replace(QStringLiteral("_b97deb4384d343f4a4af01150cfed4bc"),
            QString::fromStdString(registered.body["userRecordName"].get<std::string>()));

        const std::vector<Example> calls = examples(document, credential);
        // Without a minimum, a document whose headings or fences changed would yield no examples
        // and the loop below would pass having tested nothing.
        QVERIFY(calls.size() >= 9);
        for (const Example& e : calls) {
            // A path stays empty when no word starts with $B, and a status is 0 when the comment
            // has no number; both mean the example was not understood.
            QVERIFY2(!e.path.isEmpty() && e.status >= 200, qPrintable(e.text));
            const HttpAnswer answer = httpCall(
                network, e.method, QUrl(base + e.path), e.body, e.authorized ? credential.toLatin1() : QByteArray());
            QVERIFY2(answer.status == e.status,
                qPrintable(QStringLiteral("%1 answered %2: %3")
                               .arg(e.text)
                               .arg(answer.status)
                               .arg(QString::fromUtf8(answer.raw))));
        }
    }
};

QTEST_GUILESS_MAIN(TstCloudApiDoc)
#include "tst_cloudapidoc.moc"

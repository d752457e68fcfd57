// A separate process around the store: "write <file> <start generation>" assigns keys in a loop until it is
// killed, reporting each committed assignment on standard output; "open <file>" opens the store as a launch
// does, proves it usable and reports where a damaged file went.
#include "kvprocess.h"
#include "keyvaluestore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString& mode = args.at(1);
    KeyValueStore store(args.at(2));

    if (mode == QLatin1String("open")) {
        if (!store.setBytes(QStringLiteral("tavio.look"), QByteArray("fresh"))
            || store.bytes(QStringLiteral("tavio.look")) != QByteArray("fresh"))
            return 1;
        std::printf("moved:%s\n", qPrintable(store.movedAsidePath()));
        return 0;
    }
    if (mode == QLatin1String("write") && args.size() == 4) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (qint64 generation = args.at(3).toLongLong();; ++generation) {
            for (int key = 0; key < KvProcess::keyCount; ++key) {
                if (!store.setBytes(KvProcess::keyName(key), KvProcess::makeValue(key, generation)))
                    return 1;
                // Only after the call returned does the parent count the value as committed.
                std::printf("%d %lld\n", key, static_cast<long long>(generation));
                std::fflush(stdout);
            }
        }
    }
    return 2;
}

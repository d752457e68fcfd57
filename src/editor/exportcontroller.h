#pragma once

#include "signexport.h"
#include "signsettings.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

class QThread;

//! Exports the current sign from the app: the work runs on a thread of its own with progress and a cancel, the
//! outcome arrives as a notice. Main thread only.
class ExportController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    //! 0 to 1 while exporting.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)

public:
    explicit ExportController(QObject* parent = nullptr);
    ~ExportController() override;

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] bool isExporting() const { return m_thread != nullptr; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QStringList nameFilters() const;

    //! The canvas an app export is drawn at: a phone held sideways.
    static constexpr QSize exportPoints { 844, 390 };

    //! Starts exporting the current look and pictures to `file`; a file name without a known extension gets
    //! the extension of `nameFilter` (as a save dialog passes it), else ".gif".
    Q_INVOKABLE void start(const QUrl& file, const QString& nameFilter = {});
    //! Stops a running export; nothing is left behind and no notice is shown.
    Q_INVOKABLE void cancel();

    //! The request `start` would run for this look at this moment.
    [[nodiscard]] static ExportRequest requestFor(const SignSettings& settings, const QString& path, double now);

Q_SIGNALS:
    void settingsChanged();
    void isExportingChanged();
    void progressChanged();
    void finished(bool ok);

private:
    void poll();
    void done();

    QPointer<SignSettings> m_settings;
    QThread* m_thread = nullptr;
    QTimer m_poll;
    std::shared_ptr<std::atomic<int>> m_done = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_total = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ExportResult> m_result;
    QString m_fileName;
    double m_progress = 0;
};

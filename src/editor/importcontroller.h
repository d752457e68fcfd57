#pragma once

#include "signsettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

//! The Create tab's imports: a text file into the look's text, pictures into the document, and the folders the
//! tab's file dialogs open in.
class ImportController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool isImportingText READ isImportingText WRITE setIsImportingText NOTIFY isImportingTextChanged)

public:
    explicit ImportController(QObject* parent = nullptr);
    ~ImportController() override;

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] bool isImportingText() const { return m_isImportingText; }
    void setIsImportingText(bool importing);

    //! The text file picker: ask for it, then its answer.
    Q_INVOKABLE void requestTextImport();
    Q_INVOKABLE void importTextFile(const QUrl& file);
    Q_INVOKABLE void textPickerFailed(const QString& description);

    //! A picked or dropped picture; a file that cannot be read or is not an image changes nothing.
    Q_INVOKABLE bool pickOverlayImage(const QUrl& file);
    Q_INVOKABLE bool pickBackgroundImage(const QUrl& file);
    //! The first of the dropped files that is a picture becomes the overlay picture.
    Q_INVOKABLE bool dropOverlayImage(const QList<QUrl>& files);
    Q_INVOKABLE void clearOverlayImage();
    Q_INVOKABLE void clearBackgroundImage();

    //! The folder a file dialog of `kind` ("text", "picture" or "export") opens in: the folder of the last file
    //! picked there, while it exists; else Documents for text and exports, Pictures for pictures, else home.
    [[nodiscard]] Q_INVOKABLE QUrl dialogFolder(const QString& kind) const;
    //! Remembers the folder of `file`, picked in a dialog of `kind`, in the key-value store.
    Q_INVOKABLE void rememberDialogFolder(const QString& kind, const QUrl& file);

Q_SIGNALS:
    void settingsChanged();
    void isImportingTextChanged();

private:
    QPointer<SignSettings> m_settings;
    bool m_isImportingText = false;
};

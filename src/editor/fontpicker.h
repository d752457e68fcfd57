#pragma once

#include "importedwebfont.h"
#include "signsettings.h"
#include "webfonthosts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class CustomFontStore;
class WebFontImporter;

//! The Text section's font picker: the built-in and imported fonts to choose from, and the import of a web font
//! by its link. It keeps no copy of the look: a choice is one assignment of the document's look.
class FontPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    //! The imported font registry; the one provided on the QML engine (`QmlInstances`) unless one is set.
    Q_PROPERTY(CustomFontStore* fontStore READ fontStore WRITE setFontStore NOTIFY fontStoreChanged)
    Q_PROPERTY(QString fontURL READ fontURL WRITE setFontURL NOTIFY fontURLChanged)
    Q_PROPERTY(bool isImportingFont READ isImportingFont NOTIFY isImportingFontChanged)
    Q_PROPERTY(bool canImportFont READ canImportFont NOTIFY canImportFontChanged)
    //! A list of { label, tag }, the built-in fonts first.
    Q_PROPERTY(QVariantList fontEntries READ fontEntries NOTIFY fontEntriesChanged)
    //! Where the look's current font stands in `fontEntries`; -1 when it names a font that is not listed.
    Q_PROPERTY(int currentFontIndex READ currentFontIndex NOTIFY currentFontIndexChanged)
    Q_PROPERTY(QString fontURLPlaceholder READ fontURLPlaceholder CONSTANT)

public:
    explicit FontPicker(QObject* parent = nullptr);
    ~FontPicker() override;

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] CustomFontStore* fontStore() const;
    void setFontStore(CustomFontStore* store);
    //! Where web fonts are fetched from; those provided on the QML engine, else the built-in hosts, unless set.
    void setWebFontHosts(const WebFontHosts& hosts);
    [[nodiscard]] QString fontURL() const { return m_fontURL; }
    void setFontURL(const QString& url);
    [[nodiscard]] bool isImportingFont() const { return m_isImportingFont; }
    [[nodiscard]] bool canImportFont() const;
    [[nodiscard]] QVariantList fontEntries() const;
    [[nodiscard]] int currentFontIndex() const;
    [[nodiscard]] QString fontURLPlaceholder() const;

    //! A font picker entry by tag; an unknown tag changes nothing.
    Q_INVOKABLE void chooseFont(const QString& tag);
    //! Removes the look's imported font from the registry, and the look falls back to its built-in font.
    Q_INVOKABLE void removeCustomFont();

    //! Imports the font `fontURL` links to and selects it; does nothing for an empty link or while one runs.
    QCoro::Task<> importFont();
    Q_INVOKABLE QCoro::QmlTask startImportFont();

Q_SIGNALS:
    void settingsChanged();
    void fontStoreChanged();
    void fontURLChanged();
    void isImportingFontChanged();
    void canImportFontChanged();
    void fontEntriesChanged();
    void currentFontIndexChanged();

private:
    void followFont();
    void adoptFontStore(CustomFontStore* store);
    void setIsImportingFont(bool importing);
    //! Null without a font registry.
    std::shared_ptr<WebFontImporter> importer();
    [[nodiscard]] QList<ImportedWebFont> importedFonts() const;
    [[nodiscard]] WebFontHosts webFontHosts() const;

    QPointer<SignSettings> m_settings;
    QPointer<CustomFontStore> m_fontStore;
    std::optional<WebFontHosts> m_hosts;
    std::shared_ptr<WebFontImporter> m_importer;
    QString m_fontTag;
    QString m_fontURL;
    bool m_isImportingFont = false;
};

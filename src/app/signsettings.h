#pragma once

#include "appsections.h"
#include "savedcreation.h"
#include "signtemplate.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class GallerySession;
class KeyValueStore;
class Notices;
class SignDocument;

//! Which screen is shown and what is asked of the play cover, plus the few actions that act across the
//! document, the notices and the gallery session (taking a template or a creation into the editor). Only the
//! lock hint is stored. Main thread only.
class SignSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one SignSettings")
    Q_PROPERTY(AppSections::RootTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(
        AppSections::EditorSection editorSection READ editorSection WRITE setEditorSection NOTIFY editorSectionChanged)
    Q_PROPERTY(bool isShowingSign READ isShowingSign WRITE setIsShowingSign NOTIFY isShowingSignChanged)
    Q_PROPERTY(bool isProjecting READ isProjecting WRITE setIsProjecting NOTIFY isProjectingChanged)
    Q_PROPERTY(bool hasSeenLockHint READ hasSeenLockHint WRITE setHasSeenLockHint NOTIFY hasSeenLockHintChanged)

public:
    static constexpr const char* lockHintKey = "tavio.lockHint";

    //! Loads the lock hint, writing nothing. Every reference must outlive this.
    SignSettings(KeyValueStore& store, SignDocument& document, Notices& notices, GallerySession& gallery,
        QObject* parent = nullptr);
    ~SignSettings() override;

    //! The parts for code that acts across them; each is made once by the application.
    [[nodiscard]] SignDocument& document() const { return m_document; }
    [[nodiscard]] Notices& notices() const { return m_notices; }
    [[nodiscard]] GallerySession& gallerySession() const { return m_gallery; }

    [[nodiscard]] RootTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(RootTab tab);
    [[nodiscard]] EditorSection editorSection() const { return m_editorSection; }
    void setEditorSection(EditorSection section);
    [[nodiscard]] bool isShowingSign() const { return m_isShowingSign; }
    void setIsShowingSign(bool showing);
    [[nodiscard]] bool isProjecting() const { return m_isProjecting; }
    void setIsProjecting(bool projecting);
    //! Asks the play cover, when it is up, to come in front of every other window of the app and take the keyboard:
    //! Play on a sign already playing, or a later launch while one plays.
    Q_INVOKABLE void bringSignToFront();
    [[nodiscard]] bool hasSeenLockHint() const { return m_hasSeenLockHint; }
    void setHasSeenLockHint(bool seen);

    //! Takes the template's look, shows the Create tab and counts the use locally, then in the background in the cloud.
    Q_INVOKABLE void applyTemplate(const SignTemplate& signTemplate);
    //! Takes a saved creation's look into the editor; the creation and the pictures stay as they are.
    Q_INVOKABLE void openCreation(const SavedCreation& creation);

Q_SIGNALS:
    void selectedTabChanged();
    void editorSectionChanged();
    void isShowingSignChanged();
    void isProjectingChanged();
    void signToFrontRequested();
    void hasSeenLockHintChanged();

private:
    KeyValueStore& m_store;
    SignDocument& m_document;
    Notices& m_notices;
    GallerySession& m_gallery;

    RootTab m_selectedTab = RootTab::create;
    EditorSection m_editorSection = EditorSection::text;
    bool m_isShowingSign = false;
    bool m_isProjecting = false;
    bool m_hasSeenLockHint = false;
};

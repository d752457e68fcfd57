#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <optional>

class KeyValueStore;

//! The main window's size, position and maximised state, kept in the key-value store of the data folder. A
//! first start (or a stored place on a screen that is gone) gets two thirds of the screen, centred.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* key = "tavio.window.placement";

    struct Placement
    {
        QRect normal; //!< the window's frame-less geometry when not maximised, in desktop coordinates
        bool maximized = false;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    WindowPlacement(KeyValueStore& store, QObject* parent = nullptr);

    //! Places `window` (before it is shown) as stored, then follows its moves, resizes and state changes; the
    //! store is written a moment after the last of them and when the window hides or this object goes.
    void attach(QWindow* window);
    //! Writes the window's place now.
    void save();

    //! The stored place; nothing when none is stored or it does not read.
    [[nodiscard]] std::optional<Placement> stored() const;
    //! Where a window goes on a screen whose usable area is `available`: `wanted` when it still lies mostly
    //! on one of `screens`, shrunk to fit it; otherwise two thirds of `available`, centred. Never below `minimum`.
    [[nodiscard]] static QRect place(
        const std::optional<QRect>& wanted, const QList<QRect>& screens, const QRect& available, const QSize& minimum);

private:
    void track();

    KeyValueStore& m_store;
    QPointer<QWindow> m_window;
    QRect m_normal;
    QTimer m_pending;
};

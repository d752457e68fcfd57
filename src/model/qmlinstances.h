#pragma once

#include <QByteArray>
#include <QJSEngine>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include <type_traits>

//! The composition root hands each QML engine the program's own instances, so that a QML singleton's
//! `create` and an object QML makes find the one instance the program made rather than making another.
namespace QmlInstances {

template <typename T> [[nodiscard]] QByteArray key()
{
    return QByteArrayLiteral("tavio.instance.") + QMetaType::fromType<T>().name();
}

//! Makes `instance` the one `find<T>` answers on `engine`. It stays owned by C++ and must outlive the engine.
template <typename T> void provide(QJSEngine& engine, T& instance)
{
    if constexpr (std::is_base_of_v<QObject, T>)
        QJSEngine::setObjectOwnership(&instance, QJSEngine::CppOwnership);
    engine.setProperty(key<T>().constData(), QVariant::fromValue(static_cast<void*>(&instance)));
}

//! The instance provided on `engine`; nothing for an engine without one (or no engine).
template <typename T> [[nodiscard]] T* find(const QJSEngine* engine)
{
    return engine ? static_cast<T*>(engine->property(key<T>().constData()).template value<void*>()) : nullptr;
}

} // namespace QmlInstances

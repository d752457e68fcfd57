#pragma once

#include <type_traits>
#include <utility>
#include <variant>

//! A value or the error that took its place. (std::expected is C++23; the compilers of the build lack it.)
template <typename T, typename E> class [[nodiscard]] Result
{
    static_assert(!std::is_same_v<T, E>, "a result needs a value type distinct from its error type");

    template <typename U> static constexpr bool convertsToValueOnly()
    {
        using V = std::remove_cvref_t<U>;
        if constexpr (std::is_same_v<V, Result> || std::is_same_v<V, T> || std::is_same_v<V, E>)
            return false;
        else
            return std::is_convertible_v<U&&, T> && !std::is_convertible_v<U&&, E>;
    }

public:
    //! A default value, as std::expected makes one (QCoro::waitFor needs it).
    template <typename U = T, std::enable_if_t<std::is_default_constructible_v<U>, int> = 0>
    Result()
        : m_state(std::in_place_index<0>)
    { }
    Result(const T& value)
        : m_state(std::in_place_index<0>, value)
    { }
    Result(T&& value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    Result(const E& error)
        : m_state(std::in_place_index<1>, error)
    { }
    Result(E&& error)
        : m_state(std::in_place_index<1>, std::move(error))
    { }
    //! Anything that converts to the value and not to the error (`std::nullopt`, a string literal) is a value.
    template <typename U, std::enable_if_t<convertsToValueOnly<U>(), int> = 0>
    Result(U&& value)
        : m_state(std::in_place_index<0>, std::forward<U>(value))
    { }

    [[nodiscard]] bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    [[nodiscard]] T& value() & { return std::get<0>(m_state); }
    [[nodiscard]] const T& value() const& { return std::get<0>(m_state); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] const E& error() const& { return std::get<1>(m_state); }
    [[nodiscard]] E&& error() && { return std::get<1>(std::move(m_state)); }

    //! The value, or `fallback` when there is an error.
    template <typename U> [[nodiscard]] T valueOr(U&& fallback) const&
    {
        return hasValue() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U> [[nodiscard]] T valueOr(U&& fallback) &&
    {
        return hasValue() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> m_state;
};

//! The value of a result that has nothing to carry but success.
struct Done
{
    bool operator==(const Done&) const = default;
};

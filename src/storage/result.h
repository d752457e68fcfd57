#pragma once

#include <type_traits>
#include <utility>
#include <variant>

//! A value or the error that took its place. (std::expected is C++23; the compilers of the build lack it.)
template <typename T, typename E> class [[nodiscard]] Result
{
    static_assert(!std::is_same_v<T, E>, "a result needs a value type distinct from its error type");

public:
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

    [[nodiscard]] bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    [[nodiscard]] T& value() & { return std::get<0>(m_state); }
    [[nodiscard]] const T& value() const& { return std::get<0>(m_state); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] const E& error() const { return std::get<1>(m_state); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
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

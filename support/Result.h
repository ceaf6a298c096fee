#pragma once

#include "platform/runtime/Fatal.h"

#include <utility>
#include <variant>

namespace lorvane {

// A value, or the error that kept it from being made: how the support code's
// fallible operations answer, in place of throwing.
template<typename Value, typename Error>
class Result {
public:
    Result(Value value)
        : m_content(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_content(std::in_place_index<1>, std::move(error))
    {
    }

    bool hasValue() const { return m_content.index() == 0; }

    // Asking for the side that isn't there is a programming error.
    const Value& value() const
    {
        if (!hasValue())
            runtime::fatalError("Result: asked for the value of an error");
        return std::get<0>(m_content);
    }
    const Error& error() const
    {
        if (hasValue())
            runtime::fatalError("Result: asked for the error of a value");
        return std::get<1>(m_content);
    }

private:
    std::variant<Value, Error> m_content;
};

} // namespace lorvane

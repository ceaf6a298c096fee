#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// Where a value sits in a property list, kept as the keys and indexes on
// the way to it and joined ("at settings.recent[2]") only for a message, so
// that long keys deep down cost nothing until something fails. The readers
// and the writer's check name a fault's place with it.
class PropertyListKeyPath {
public:
    // One step down for as long as it lives. A key step holds a view: the
    // key must outlive the step.
    class Step {
    public:
        Step(PropertyListKeyPath& path, std::variant<std::string_view, size_t> step)
            : m_path(path)
        {
            m_path.m_steps.push_back(step);
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        ~Step() { m_path.m_steps.pop_back(); }

    private:
        PropertyListKeyPath& m_path;
    };

    std::string location() const
    {
        if (m_steps.empty())
            return "at the top level";
        std::string text = "at ";
        for (const auto& step : m_steps) {
            if (const auto* key = std::get_if<std::string_view>(&step))
                text.append(text.size() > 3 ? "." : "").append(*key);
            else
                text.append("[").append(std::to_string(std::get<size_t>(step))).append("]");
        }
        return text;
    }

private:
    std::vector<std::variant<std::string_view, size_t>> m_steps;
};

} // namespace foundation

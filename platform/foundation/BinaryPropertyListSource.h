#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace foundation {

// Where the check and the reader of a binary property list take its bytes
// from, a piece at a time and each piece where it lies, so that a source
// may read only the pieces asked for (the trailer, the offset table, the
// objects reached) rather than hold the whole list.
class BinaryPropertyListSource {
public:
    virtual ~BinaryPropertyListSource() = default;

    virtual uint64_t size() const = 0;
    // Copies into.size() bytes from the offset; false when they do not all
    // lie inside the list or can't be had.
    [[nodiscard]] virtual bool read(uint64_t offset, std::span<uint8_t> into) const = 0;
};

// A list held whole in memory.
class BinaryPropertyListBytes final : public BinaryPropertyListSource {
public:
    explicit BinaryPropertyListBytes(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    uint64_t size() const override { return m_bytes.size(); }

    [[nodiscard]] bool read(uint64_t offset, std::span<uint8_t> into) const override
    {
        if (offset > m_bytes.size() || into.size() > m_bytes.size() - offset)
            return false;
        if (!into.empty())
            std::memcpy(into.data(), m_bytes.data() + offset, into.size());
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
};

} // namespace foundation

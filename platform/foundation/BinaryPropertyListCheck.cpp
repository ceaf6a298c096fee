#include "platform/foundation/BinaryPropertyListCheck.h"

#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/PropertyListLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <variant>
#include <vector>

namespace foundation {

namespace {

using namespace binary_property_list;

std::string notAPropertyList(const std::string& fault)
{
    return "not a property list (" + fault + ")";
}

std::string objectName(uint64_t object)
{
    return "object " + std::to_string(object);
}

// One object as its marker and its bytes describe it.
struct Object {
    enum class Kind {
        Scalar,
        String,
        Container,
    };
    Kind kind = Kind::Scalar;
    bool holdsZero = false;     // strings only
    uint64_t bytes = 0;         // text or data it adds to the parsed tree
    const uint8_t* references = nullptr;
    uint64_t referenceCount = 0;
    uint64_t keyCount = 0;      // a dictionary's references start with its keys
};

// What an object amounts to once libplist has copied every shared object
// into each place that refers to it. Both sizes stop one past their limit.
struct Measure {
    uint32_t height = 0;        // containers on the deepest path, itself included
    uint32_t objects = 0;
    uint32_t bytes = 0;
};

constexpr std::string_view sharedObjects = ", counting an object that is referred to from many places once for each";

constexpr uint32_t objectCeiling = PropertyListLimits::maximumObjects + 1;

uint32_t cappedSum(uint64_t first, uint64_t second, uint32_t ceiling)
{
    return static_cast<uint32_t>(std::min<uint64_t>(first + second, ceiling));
}

class Checker {
public:
    Checker(std::span<const uint8_t> data, size_t maximumBytes)
        : m_data(data)
        , m_maximumBytes(PropertyListLimits::clamped(maximumBytes))
        , m_byteCeiling(static_cast<uint32_t>(m_maximumBytes + 1))
    {
    }

    std::optional<std::string> check()
    {
        if (auto fault = readTrailer())
            return fault;
        m_states.assign(m_objectCount, State::Unvisited);
        m_isString.assign(m_objectCount, false);
        m_measures.resize(m_objectCount);
        if (auto fault = enter(m_topObject, false))
            return fault;
        while (!m_path.empty()) {
            Frame& frame = m_path.back();
            if (frame.next == frame.object.referenceCount) {
                if (auto fault = leave())
                    return fault;
                continue;
            }
            const uint64_t child = bigEndian(frame.object.references + frame.next * m_referenceSize, m_referenceSize);
            const bool isKey = frame.next < frame.object.keyCount;
            ++frame.next;
            if (auto fault = enter(child, isKey))
                return fault;
        }
        return std::nullopt;
    }

private:
    enum class State : uint8_t {
        Unvisited,
        InProgress,
        Done,
    };

    struct Frame {
        uint64_t index;
        Object object;
        uint64_t next = 0;
        Measure measure;
    };

    std::optional<std::string> readTrailer()
    {
        if (m_data.size() < headerSize + trailerSize)
            return notAPropertyList("too short for a binary property list");
        const uint8_t* trailer = m_data.data() + m_data.size() - trailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        m_topObject = bigEndian(trailer + 16, 8);
        const uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return notAPropertyList("the trailer gives offsets or references of " + std::to_string(m_offsetSize) + " and "
                + std::to_string(m_referenceSize) + " bytes, not 1 to 8");
        if (m_objectCount == 0 || m_topObject >= m_objectCount)
            return notAPropertyList("the top object " + std::to_string(m_topObject) + " is not among the " + std::to_string(m_objectCount) + " objects");
        if (m_objectCount > PropertyListLimits::maximumObjects)
            return PropertyListLimits::objectsFault();
        const size_t tableEnd = m_data.size() - trailerSize;
        if (tableOffset <= headerSize || tableOffset > tableEnd || m_objectCount > (tableEnd - tableOffset) / m_offsetSize)
            return notAPropertyList("the offset table does not lie between the objects and the trailer");
        m_table = m_data.data() + tableOffset;
        m_objectsEnd = tableOffset;
        return std::nullopt;
    }

    // The object, read as far as its extent; its references are read later.
    std::variant<Object, std::string> objectAt(uint64_t index) const
    {
        const uint64_t offset = bigEndian(m_table + index * m_offsetSize, m_offsetSize);
        if (offset < headerSize || offset >= m_objectsEnd)
            return notAPropertyList(objectName(index) + " starts outside the objects");
        const uint8_t marker = m_data[offset];
        const uint8_t type = marker >> 4;
        const uint8_t low = marker & 0x0f;
        uint64_t position = offset + 1;
        auto fits = [&](uint64_t size) { return size <= m_objectsEnd - position; };
        auto overrun = [&] { return notAPropertyList(objectName(index) + " runs past the objects"); };

        // A length of 15 or more follows the marker as an integer object.
        uint64_t length = low;
        const bool hasLength = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xa || type == 0xc || type == 0xd;
        if (hasLength && low == 0x0f) {
            if (!fits(1) || m_data[position] >> 4 != 0x1 || (m_data[position] & 0x0f) > 3)
                return notAPropertyList(objectName(index) + " has a malformed length");
            const size_t lengthSize = size_t { 1 } << (m_data[position] & 0x0f);
            ++position;
            if (!fits(lengthSize))
                return overrun();
            length = bigEndian(m_data.data() + position, lengthSize);
            position += lengthSize;
        }

        Object object;
        const uint8_t* contents = m_data.data() + position;
        switch (type) {
        case 0x0: // false, true
            if (low == 0x8 || low == 0x9)
                return object;
            break;
        case 0x1: // an integer of 2^low bytes
        case 0x2: // a real of 2^low bytes
            if ((type == 0x1 && low <= 4) || (type == 0x2 && (low == 2 || low == 3)))
                return fits(uint64_t { 1 } << low) ? std::variant<Object, std::string>(object) : overrun();
            break;
        case 0x3: // a date: a real of 8 bytes, seconds since 2001
            if (low != 3)
                break;
            if (!fits(8))
                return overrun();
            // libplist turns a date into whole seconds and microseconds, which
            // NaN and the infinities have none of; no writer makes them.
            if (!std::isfinite(std::bit_cast<double>(bigEndian(contents, 8))))
                return notAPropertyList(objectName(index) + " is a date that is not a finite number");
            return object;
        case 0x4: // data
        case 0x5: // ASCII text
            if (!fits(length))
                return overrun();
            object.bytes = length;
            if (type == 0x5) {
                object.kind = Object::Kind::String;
                object.holdsZero = std::memchr(contents, 0, length) != nullptr;
            }
            return object;
        case 0x6: // UTF-16 text, `length` code units
            if (length > (m_objectsEnd - position) / 2)
                return overrun();
            object.kind = Object::Kind::String;
            for (uint64_t index = 0; index < length; ++index) {
                const uint16_t unit = static_cast<uint16_t>(contents[2 * index] << 8 | contents[2 * index + 1]);
                const bool pair = unit >= 0xd800 && unit < 0xdc00 && index + 1 < length && contents[2 * index + 2] >= 0xdc
                    && contents[2 * index + 2] < 0xe0;
                // The length of its UTF-8 form: a surrogate pair makes four bytes.
                object.bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
                object.holdsZero = object.holdsZero || unit == 0;
                index += pair ? 1 : 0;
            }
            return object;
        case 0x8: // a keyed-archive UID of low + 1 bytes
            if (low < 8)
                return fits(low + 1) ? std::variant<Object, std::string>(object) : overrun();
            break;
        case 0xa: // an array
        case 0xc: // a set, which libplist reads as an array
        case 0xd: { // a dictionary: its keys' references, then its values'
            const uint64_t perItem = type == 0xd ? 2 * m_referenceSize : m_referenceSize;
            if (length > (m_objectsEnd - position) / perItem)
                return overrun();
            object.kind = Object::Kind::Container;
            object.references = contents;
            object.referenceCount = type == 0xd ? 2 * length : length;
            object.keyCount = type == 0xd ? length : 0;
            return object;
        }
        default:
            break;
        }
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", marker);
        return notAPropertyList(objectName(index) + " has an unknown type (marker 0x" + hex + ")");
    }

    // Takes up a reference to the object: reads it the first time, and adds
    // what it amounts to into the container that refers to it.
    std::optional<std::string> enter(uint64_t index, bool isKey)
    {
        if (index >= m_objectCount)
            return notAPropertyList("a reference to " + objectName(index) + " of " + std::to_string(m_objectCount));
        if (m_states[index] == State::InProgress)
            return notAPropertyList(objectName(index) + " contains itself");
        if (m_states[index] == State::Unvisited) {
            auto read = objectAt(index);
            if (auto* fault = std::get_if<std::string>(&read))
                return std::move(*fault);
            const Object& object = std::get<Object>(read);
            m_isString[index] = object.kind == Object::Kind::String;
            if (isKey && !m_isString[index])
                return keyFault(index);
            if (object.holdsZero)
                return notAPropertyList(std::string(isKey ? "a key" : "a string") + " holding a zero character (" + objectName(index) + ")");
            if (object.kind == Object::Kind::Container) {
                if (m_path.size() >= PropertyListLimits::maximumNesting)
                    return PropertyListLimits::nestingFault();
                m_states[index] = State::InProgress;
                m_path.push_back({ index, object, 0, { 1, 1, 0 } });
                return std::nullopt;
            }
            m_states[index] = State::Done;
            m_measures[index] = { 0, 1, static_cast<uint32_t>(std::min<uint64_t>(object.bytes, m_byteCeiling)) };
        } else if (isKey && !m_isString[index]) {
            return keyFault(index);
        }
        return addToParent(m_measures[index]);
    }

    // Finishes the container on top of the path.
    std::optional<std::string> leave()
    {
        Frame frame = m_path.back();
        m_path.pop_back();
        m_states[frame.index] = State::Done;
        m_measures[frame.index] = frame.measure;
        return addToParent(frame.measure);
    }

    std::optional<std::string> addToParent(const Measure& child)
    {
        if (m_path.empty())
            return std::nullopt;
        Measure& parent = m_path.back().measure;
        if (m_path.size() + child.height > PropertyListLimits::maximumNesting)
            return PropertyListLimits::nestingFault();
        parent.height = std::max<uint32_t>(parent.height, child.height + 1);
        parent.objects = cappedSum(parent.objects, child.objects, objectCeiling);
        parent.bytes = cappedSum(parent.bytes, child.bytes, m_byteCeiling);
        if (parent.objects == objectCeiling)
            return tooManyObjects();
        if (parent.bytes == m_byteCeiling)
            return PropertyListLimits::bytesFault(m_maximumBytes, sharedObjects);
        return std::nullopt;
    }

    static std::string keyFault(uint64_t index)
    {
        return notAPropertyList("a dictionary key that is not a string (" + objectName(index) + ")");
    }

    static std::string tooManyObjects()
    {
        return PropertyListLimits::objectsFault(sharedObjects);
    }

    std::span<const uint8_t> m_data;
    size_t m_maximumBytes;
    uint32_t m_byteCeiling;
    size_t m_offsetSize = 0;
    size_t m_referenceSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_topObject = 0;
    const uint8_t* m_table = nullptr;
    uint64_t m_objectsEnd = 0;

    std::vector<State> m_states;
    std::vector<bool> m_isString;
    std::vector<Measure> m_measures;
    std::vector<Frame> m_path;
};

} // namespace

std::optional<std::string> binaryPropertyListFault(std::span<const uint8_t> data, size_t maximumBytes)
{
    return Checker(data, maximumBytes).check();
}

} // namespace foundation

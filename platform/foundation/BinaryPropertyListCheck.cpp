/*
 * Checks a binary property list, read through a source, against the format and the limits: either
 * whole, every object the top reaches, or only as far as one value of the top dictionary. Checker
 * reads the trailer first; it fixes the object count, the offset table and where the objects end,
 * and every later object read goes through the table and stays before that end. check walks the
 * object graph depth-first without recursion. A stack of frames holds the containers on the path
 * from the top, and per-object states catch a container reached again while still on the path.
 * Stored heights of finished containers let a shared container be checked once yet still count
 * against the nesting limit from every place that refers to it.
 */
#include "platform/foundation/BinaryPropertyListCheck.h"

#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/UTF8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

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

class Checker {
public:
    Checker(const BinaryPropertyListSource& source, const PropertyListLimits& limits)
        : m_source(source)
        , m_limits(limits)
    {
    }

    // The vectors are sized only after readTrailer, since the object count comes from the trailer;
    // each is indexed by object number.
    std::variant<BinaryPropertyListLayout, std::string> check()
    {
        if (auto fault = readTrailer())
            return std::move(*fault);
        m_layout.objects.resize(m_objectCount);
        m_states.assign(m_objectCount, State::Unvisited);
        m_heights.assign(m_objectCount, 0);
        // A top object that is no container pushes no frame, so the loop never runs and the layout
        // holds the top alone.
        if (auto fault = enter(m_layout.topObject, false))
            return std::move(*fault);
        while (!m_path.empty()) {
            Frame& frame = m_path.back();
            // All references of this container have been taken, so leave pops it and hands its
            // height to the container below.
            if (frame.next == frame.references.size()) {
                leave();
                continue;
            }
            const uint64_t child = frame.references[frame.next];
            const bool isKey = frame.next < frame.keyCount;
            // The position advances before enter, because enter may push a frame and move the
            // vector, which would leave `frame` dangling.
            ++frame.next;
            if (auto fault = enter(child, isKey))
                return std::move(*fault);
        }
        return std::move(m_layout);
    }

    // Reads no more than the trailer, the offset entries of the objects it
    // looks at, the top dictionary with the markers of its keys (and the
    // text of those as long as the key), and the value's header.
    std::variant<std::optional<BinaryPropertyListObject>, std::string> topValue(std::string_view key)
    {
        // Unlike check, this path never sizes the layout's objects or the states; objectAt needs
        // neither.
        if (auto fault = readTrailer())
            return std::move(*fault);
        auto top = objectAt(m_layout.topObject);
        if (auto* fault = std::get_if<std::string>(&top))
            return std::move(*fault);
        const BinaryPropertyListObject& dictionary = std::get<BinaryPropertyListObject>(top);
        if (dictionary.type != 0xd)
            return std::string("the top object is no dictionary");
        // A dictionary holds its key references and then its value references, so 2 × length of
        // them. objectAt has already bounded length by the bytes left among the objects, so the
        // buffer cannot outgrow the list.
        const uint64_t count = 2 * dictionary.length;
        std::vector<uint8_t> bytes(count * m_layout.referenceSize);
        if (!readObjectBytes(dictionary.contents, bytes.data(), bytes.size()))
            return notAPropertyList(objectName(m_layout.topObject) + " runs past the objects");
        // A key's reference sits at its position and its value's at length + position; with 3
        // keys, key 1's value is reference 4.
        auto referenceAt = [&](uint64_t position) { return bigEndian(bytes.data() + position * m_layout.referenceSize, m_layout.referenceSize); };

        // Converted once, so every UTF-16 key is compared against the same units.
        const std::u16string keyUnits = utf16(key);
        std::optional<uint64_t> valueIndex;
        for (uint64_t position = 0; position < dictionary.length; ++position) {
            const uint64_t keyIndex = referenceAt(position);
            // These repeat the reference checks enter makes, since this path does not go through
            // enter.
            if (keyIndex >= m_objectCount)
                return notAPropertyList("a reference to " + objectName(keyIndex) + " of " + std::to_string(m_objectCount));
            if (keyIndex == m_layout.topObject)
                return notAPropertyList(objectName(keyIndex) + " contains itself");
            auto keyObject = objectAt(keyIndex);
            if (auto* fault = std::get_if<std::string>(&keyObject))
                return std::move(*fault);
            const BinaryPropertyListObject& object = std::get<BinaryPropertyListObject>(keyObject);
            if (!isText(object))
                return keyFault(keyIndex);
            auto same = textEquals(object, key, keyUnits);
            if (!same)
                return notAPropertyList(objectName(keyIndex) + " can't be read");
            // Of a key given twice, the last value wins, as the reader has it.
            if (*same)
                valueIndex = referenceAt(dictionary.length + position);
        }
        // A missing key is no fault: the result holds nothing.
        if (!valueIndex)
            return std::nullopt;
        if (*valueIndex >= m_objectCount)
            return notAPropertyList("a reference to " + objectName(*valueIndex) + " of " + std::to_string(m_objectCount));
        if (*valueIndex == m_layout.topObject)
            return notAPropertyList(objectName(*valueIndex) + " contains itself");
        auto value = objectAt(*valueIndex);
        if (auto* fault = std::get_if<std::string>(&value))
            return std::move(*fault);
        // A container under the top dictionary stands two levels deep, so a nesting limit below 2
        // refuses it, just as check would.
        if (isContainer(std::get<BinaryPropertyListObject>(value)) && m_limits.nesting < 2)
            return m_limits.nestingFault();
        return std::optional<BinaryPropertyListObject>(std::get<BinaryPropertyListObject>(value));
    }

private:
    // The UTF-16 code units of UTF-8 text; text that is no UTF-8 has none,
    // and matches no UTF-16 key.
    static std::u16string utf16(std::string_view text)
    {
        // Code points from U+10000 up become a surrogate pair; for U+1F600, 0x1F600 − 0x10000 =
        // 0xF600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        std::u16string units;
        while (!text.empty()) {
            const size_t length = utf8::sequenceLength(text);
            // A sequence of length 0 is no UTF-8; the empty result is told apart from an empty key
            // in textEquals.
            if (length == 0)
                return {};
            const uint32_t codePoint = utf8::decode(text.substr(0, length));
            if (codePoint >= 0x10000) {
                units.push_back(static_cast<char16_t>(0xd800 + ((codePoint - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xdc00 + ((codePoint - 0x10000) & 0x3ff)));
            } else {
                units.push_back(static_cast<char16_t>(codePoint));
            }
            text.remove_prefix(length);
        }
        return units;
    }

    // Whether a text object holds the key; its bytes are read only when
    // their length matches. Nothing when they can't be read.
    std::optional<bool> textEquals(const BinaryPropertyListObject& object, std::string_view key, const std::u16string& keyUnits) const
    {
        // ASCII text is compared byte for byte against the key's UTF-8 bytes, so only the length
        // gates the read.
        if (object.type == 0x5) {
            if (object.length != key.size())
                return false;
            std::string text(key.size(), '\0');
            if (!readObjectBytes(object.contents, reinterpret_cast<uint8_t*>(text.data()), text.size()))
                return std::nullopt;
            return text == key;
        }
        // A key that is no UTF-8 has no units while the key itself is not empty, so it matches
        // nothing. The length is in code units: the key "é" is 2 bytes but 1 unit.
        if (keyUnits.empty() != key.empty() || object.length != keyUnits.size())
            return false;
        std::vector<uint8_t> bytes(2 * keyUnits.size());
        if (!readObjectBytes(object.contents, bytes.data(), bytes.size()))
            return std::nullopt;
        for (size_t index = 0; index < keyUnits.size(); ++index) {
            // Each unit is stored big-endian, high byte first.
            if (static_cast<char16_t>(bytes[2 * index] << 8 | bytes[2 * index + 1]) != keyUnits[index])
                return false;
        }
        return true;
    }

    // InProgress marks a container that is still on the path; meeting it again means it holds
    // itself.
    enum class State : uint8_t {
        Unvisited,
        InProgress,
        Done,
    };

    // A container on the path from the top, with its references.
    struct Frame {
        // The container's object number, which leave marks done and whose height it records.
        uint64_t index;
        std::vector<uint64_t> references;
        uint64_t keyCount;      // a dictionary's references start with its keys
        // The position of the next reference to enter.
        uint64_t next = 0;
        uint32_t height = 1;    // containers on its deepest path so far, itself included
    };

    // The size limit is tested before any byte is read.
    std::optional<std::string> readTrailer()
    {
        if (m_source.size() > m_limits.bytes)
            return m_limits.sizeFault();
        std::array<uint8_t, trailerSize> trailer {};
        if (m_source.size() < headerSize + trailerSize || !m_source.read(m_source.size() - trailerSize, trailer))
            return notAPropertyList("too short for a binary property list");
        // Bytes 6 and 7 give the offset and reference sizes; then come three 8-byte big-endian
        // numbers: the object count, the top object and the offset table's offset.
        m_offsetSize = trailer[6];
        m_layout.referenceSize = trailer[7];
        m_objectCount = bigEndian(trailer.data() + 8, 8);
        m_layout.topObject = bigEndian(trailer.data() + 16, 8);
        m_tableOffset = bigEndian(trailer.data() + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_layout.referenceSize < 1 || m_layout.referenceSize > 8)
            return notAPropertyList("the trailer gives offsets or references of " + std::to_string(m_offsetSize) + " and "
                + std::to_string(m_layout.referenceSize) + " bytes, not 1 to 8");
        // Zero objects leaves no top object to check.
        if (m_objectCount == 0 || m_layout.topObject >= m_objectCount)
            return notAPropertyList("the top object " + std::to_string(m_layout.topObject) + " is not among the " + std::to_string(m_objectCount) + " objects");
        if (m_objectCount > m_limits.objects)
            return m_limits.objectsFault();
        const uint64_t tableEnd = m_source.size() - trailerSize;
        // The table must start past the header and end before the trailer. The count is tested by
        // division so that count × offset size cannot overflow; with 10 bytes of room and 2-byte
        // offsets, at most 5 objects fit.
        if (m_tableOffset <= headerSize || m_tableOffset > tableEnd || m_objectCount > (tableEnd - m_tableOffset) / m_offsetSize)
            return notAPropertyList("the offset table does not lie between the objects and the trailer");
        // Objects lie between the header and the table, so every object read is bounded by the
        // table's start.
        m_objectsEnd = m_tableOffset;
        return std::nullopt;
    }

    // `count` bytes at the offset, which must lie among the objects, into the buffer.
    bool readObjectBytes(uint64_t offset, uint8_t* into, size_t count) const
    {
        // Written as offset <= end − count so that offset + count cannot overflow.
        return count <= m_objectsEnd && offset <= m_objectsEnd - count && m_source.read(offset, std::span<uint8_t>(into, count));
    }

    // The object, read as far as its extent.
    std::variant<BinaryPropertyListObject, std::string> objectAt(uint64_t index) const
    {
        std::array<uint8_t, 8> entry {};
        // readTrailer ensured all m_objectCount entries fit before the trailer, and callers pass
        // only indices below that count.
        if (!m_source.read(m_tableOffset + index * m_offsetSize, std::span<uint8_t>(entry.data(), m_offsetSize)))
            return notAPropertyList("the offset table can't be read");
        const uint64_t offset = bigEndian(entry.data(), m_offsetSize);
        uint8_t marker = 0;
        // The offset must land among the objects, past the header, or the marker is not read at
        // all.
        if (offset < headerSize || offset >= m_objectsEnd || !readObjectBytes(offset, &marker, 1))
            return notAPropertyList(objectName(index) + " starts outside the objects");
        // Contents start just after the marker byte; the length defaults to the low bits and is
        // replaced below when a count follows.
        BinaryPropertyListObject object { static_cast<uint8_t>(marker >> 4), static_cast<uint8_t>(marker & 0x0f), offset + 1, 0 };
        object.length = object.low;
        auto overrun = [&] { return notAPropertyList(objectName(index) + " runs past the objects"); };
        // contents never passes m_objectsEnd: the marker and any count were read inside the
        // objects, so the subtraction cannot wrap.
        auto fits = [&](uint64_t size) { return size <= m_objectsEnd - object.contents; };

        // A count of 15 or more follows the marker as an integer object.
        const uint8_t type = object.type;
        const bool hasLength = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xa || type == 0xc || type == 0xd;
        // The count is an integer object with marker 0x10 to 0x13, that is 1, 2, 4 or 8 bytes.
        // With 0x11, a 2-byte count is read and the contents start 3 bytes later.
        if (hasLength && object.low == 0x0f) {
            std::array<uint8_t, 9> count {};
            if (!readObjectBytes(object.contents, count.data(), 1) || count[0] >> 4 != 0x1 || (count[0] & 0x0f) > 3)
                return notAPropertyList(objectName(index) + " has a malformed length");
            const size_t countSize = size_t { 1 } << (count[0] & 0x0f);
            if (!readObjectBytes(object.contents + 1, count.data() + 1, countSize))
                return overrun();
            object.length = bigEndian(count.data() + 1, countSize);
            object.contents += 1 + countSize;
        }

        switch (type) {
        case 0x0: // false, true
            if (object.low == 0x8 || object.low == 0x9)
                return object;
            break;
        case 0x1: // an integer of 2^low bytes
            // low can reach 15, so integers run from 1 to 32768 bytes; low 3 needs 8.
            return fits(uint64_t { 1 } << object.low) ? std::variant<BinaryPropertyListObject, std::string>(object) : overrun();
        case 0x2: // a real of 4 or 8 bytes
            if (object.low == 2 || object.low == 3)
                return fits(uint64_t { 1 } << object.low) ? std::variant<BinaryPropertyListObject, std::string>(object) : overrun();
            break;
        case 0x3: { // a date: a real of 8 bytes, seconds since 2001
            if (object.low != 3)
                break;
            std::array<uint8_t, 8> seconds {};
            if (!readObjectBytes(object.contents, seconds.data(), seconds.size()))
                return overrun();
            // No reader gives NaN or the infinities a time, and no writer makes them.
            if (!std::isfinite(std::bit_cast<double>(bigEndian(seconds.data(), 8))))
                return notAPropertyList(objectName(index) + " is a date that is not a finite number");
            return object;
        }
        case 0x4: // data
        case 0x5: // ASCII text
            return fits(object.length) ? std::variant<BinaryPropertyListObject, std::string>(object) : overrun();
        case 0x6: // UTF-16 text, `length` code units
            // Halving the room, rather than doubling the length, keeps a huge count from
            // overflowing.
            return object.length <= (m_objectsEnd - object.contents) / 2 ? std::variant<BinaryPropertyListObject, std::string>(object) : overrun();
        case 0x8: { // a UID of low + 1 bytes
            std::array<uint8_t, 16> bytes {};
            // low ranges from 0 to 15, so 1 to 16 bytes fit in the buffer.
            const size_t size = object.low + 1u;
            if (!readObjectBytes(object.contents, bytes.data(), size))
                return overrun();
            // Readers hold a UID in 64 bits.
            if (size > 8 && std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size - 8), [](uint8_t byte) { return byte != 0; }))
                return notAPropertyList(objectName(index) + " is a UID past 64 bits");
            return object;
        }
        case 0xa: // an array
        case 0xc: // a set, which reads as an array
        case 0xd: { // a dictionary: its keys' references, then its values'
            const uint64_t perItem = type == 0xd ? 2u * m_layout.referenceSize : m_layout.referenceSize;
            // Division again avoids overflow: with 2-byte references, a dictionary of 3 needs 12
            // bytes.
            if (object.length > (m_objectsEnd - object.contents) / perItem)
                return overrun();
            return object;
        }
        default:
            break;
        }
        // Two hex digits and the terminating NUL.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", marker);
        return notAPropertyList(objectName(index) + " has an unknown type (marker 0x" + hex + ")");
    }

    static bool isText(const BinaryPropertyListObject& object) { return object.type == 0x5 || object.type == 0x6; }
    static bool isContainer(const BinaryPropertyListObject& object) { return object.type == 0xa || object.type == 0xc || object.type == 0xd; }

    // Takes up a reference to the object: checks it the first time, and
    // measures the path through it every time.
    std::optional<std::string> enter(uint64_t index, bool isKey)
    {
        // References come from the file, so each is range-checked here.
        if (index >= m_objectCount)
            return notAPropertyList("a reference to " + objectName(index) + " of " + std::to_string(m_objectCount));
        if (m_states[index] == State::InProgress)
            return notAPropertyList(objectName(index) + " contains itself");
        if (m_states[index] == State::Unvisited) {
            auto read = objectAt(index);
            if (auto* fault = std::get_if<std::string>(&read))
                return std::move(*fault);
            const BinaryPropertyListObject& object = std::get<BinaryPropertyListObject>(read);
            // Recorded before the key test, so the layout has the object even when its check then
            // fails.
            m_layout.objects[index] = object;
            if (isKey && !isText(object))
                return keyFault(index);
            if (isContainer(object)) {
                // The path holds the containers above this one; pushing it makes m_path.size() +
                // 1. With a limit of 3 and 3 frames on the path, a fourth container is refused.
                if (m_path.size() >= m_limits.nesting)
                    return m_limits.nestingFault();
                const uint64_t count = object.type == 0xd ? 2 * object.length : object.length;
                std::vector<uint8_t> bytes(count * m_layout.referenceSize);
                if (!readObjectBytes(object.contents, bytes.data(), bytes.size()))
                    return notAPropertyList(objectName(index) + " runs past the objects");
                std::vector<uint64_t> references(count);
                for (uint64_t position = 0; position < count; ++position)
                    references[position] = bigEndian(bytes.data() + position * m_layout.referenceSize, m_layout.referenceSize);
                // A container returns without addToParent; its height reaches the parent only when
                // leave pops it.
                m_states[index] = State::InProgress;
                m_path.push_back({ index, std::move(references), object.type == 0xd ? object.length : 0 });
                return std::nullopt;
            }
            // A non-container keeps height 0, so addToParent merely keeps the parent's height at
            // least 1.
            m_states[index] = State::Done;
        } else if (isKey && !isText(m_layout.objects[index])) {
            return keyFault(index);
        }
        // A finished container passes its stored height, so its subtree is measured again without
        // being read again.
        return addToParent(m_heights[index]);
    }

    // Finishes the container on top of the path.
    void leave()
    {
        // Index and height are copied first, because pop_back destroys the frame.
        const uint64_t index = m_path.back().index;
        const uint32_t height = m_path.back().height;
        m_path.pop_back();
        m_states[index] = State::Done;
        m_heights[index] = height;
        // Its deepest path was on the path, and checked, as it grew.
        if (!m_path.empty())
            m_path.back().height = std::max<uint32_t>(m_path.back().height, height + 1);
    }

    // A shared container already checked may still reach too deep from here.
    std::optional<std::string> addToParent(uint32_t childHeight)
    {
        if (m_path.empty())
            return std::nullopt;
        // With a limit of 4 and 2 frames on the path, a shared container of height 3 would reach
        // depth 5 and fails, even though it passed when first reached from a shallower place.
        if (m_path.size() + childHeight > m_limits.nesting)
            return m_limits.nestingFault();
        m_path.back().height = std::max<uint32_t>(m_path.back().height, childHeight + 1);
        return std::nullopt;
    }

    static std::string keyFault(uint64_t index)
    {
        return notAPropertyList("a dictionary key that is not a string (" + objectName(index) + ")");
    }

    // Held by reference; the free functions below use a Checker only as a temporary within their
    // call.
    const BinaryPropertyListSource& m_source;
    const PropertyListLimits& m_limits;
    BinaryPropertyListLayout m_layout;
    // Bytes per offset-table entry, 1 to 8 once the trailer passes.
    size_t m_offsetSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_tableOffset = 0;
    uint64_t m_objectsEnd = 0;

    // By object number: Unvisited, InProgress or Done.
    std::vector<State> m_states;
    // Of each container done: the containers on its deepest path, itself included.
    std::vector<uint32_t> m_heights;
    // The containers from the top down to the one being walked; its size is the current depth.
    std::vector<Frame> m_path;
};

} // namespace

std::variant<BinaryPropertyListLayout, std::string> checkBinaryPropertyList(const BinaryPropertyListSource& source,
    const PropertyListLimits& limits)
{
    return Checker(source, limits).check();
}

std::variant<std::optional<BinaryPropertyListObject>, std::string> checkBinaryPropertyListTopValue(const BinaryPropertyListSource& source,
    std::string_view key, const PropertyListLimits& limits)
{
    return Checker(source, limits).topValue(key);
}

std::optional<std::string> binaryPropertyListFault(std::span<const uint8_t> data, const PropertyListLimits& limits)
{
    // The layout is dropped; only the fault, if any, is kept.
    auto checked = checkBinaryPropertyList(BinaryPropertyListBytes(data), limits);
    if (auto* fault = std::get_if<std::string>(&checked))
        return std::move(*fault);
    return std::nullopt;
}

} // namespace foundation

/*
 * Reads and writes binary property lists through libplist, with guards on both directions.
 * parseBinary first runs Prescan, which walks the object graph iteratively from the top object. It
 * checks each object's bounds, reference cycles and nesting, and counts how many nodes libplist
 * would build when shared objects are copied per reference. Only after that are the bytes handed
 * to plist_from_bin. toBinary serializes a tree with Writer, which collects entries in one
 * recursive pass, shares identical scalar encodings, and then lays out the objects, the offset
 * table and the trailer. The QVariant converters map plain values both ways up to kMaxVariantDepth
 * levels, and the accessors copy libplist's allocated strings and data into Qt types before
 * freeing them.
 */
#include "platform/foundation/PlistPrivate.h"

#include <QMetaType>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace mv::plist {

namespace {

// Recursion limit for fromVariant and toVariant; deeper input yields null or an invalid QVariant
// instead of using more stack.
constexpr int kMaxVariantDepth = 64;

// The structure check that runs before libplist: libplist 2.2 parses a shared object once per
// reference and recurses per nesting level, so a small file could expand without bound or
// exhaust the stack.
class Prescan {
public:
    // Keeps a pointer into data's buffer, so data must stay alive and unchanged until run returns.
    Prescan(const QByteArray& data, const ReadLimits& limits)
        : m_bytes(reinterpret_cast<const unsigned char*>(data.constData()))
        , m_size(quint64(data.size()))
        , m_limits(limits)
    {
    }

    bool run(QString* error)
    {
        // The input needs at least the 8-byte magic plus the 32-byte trailer, and this is checked
        // before any trailer byte is read.
        if (m_size < 8 + 32 || std::memcmp(m_bytes, "bplist00", 8) != 0)
            return fail(error, QStringLiteral("not a binary property list"));
        // The trailer as read here: bytes 6 and 7 give the offset and reference widths, followed
        // by three big-endian 8-byte fields for object count, top object index and offset-table
        // position.
        const unsigned char* trailer = m_bytes + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBE(trailer + 8, 8);
        const quint64 top = readBE(trailer + 16, 8);
        const quint64 tableOffset = readBE(trailer + 24, 8);
        m_end = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(error, QStringLiteral("bad property list trailer"));
        // An empty list, a top index outside the table, or more objects than maxObjects fails
        // here, so later index arithmetic stays below m_count.
        if (m_count == 0 || top >= m_count || quint64(m_limits.maxObjects) < m_count)
            return fail(error, QStringLiteral("bad or too large object count"));
        // The table must start after the magic and leave room for m_count entries before the
        // trailer. Dividing instead of multiplying avoids overflow: 10 spare bytes with offsetSize
        // 4 allow only 2 entries.
        if (tableOffset < 8 || tableOffset > m_end || (m_end - tableOffset) / m_offsetSize < m_count)
            return fail(error, QStringLiteral("bad offset table"));
        m_table = m_bytes + tableOffset;
        // Objects must lie before the offset table; every bounds check in inspect and readCount
        // measures against this end.
        m_objectsEnd = tableOffset;
        // Per-object bookkeeping: m_state is 0 for unseen, 1 for on the walk stack and 2 for
        // finished, and m_expanded keeps a finished object's node count for later references.
        m_expanded.assign(m_count, 0);
        m_state.assign(m_count, 0);
        return walk(top, error);
    }

private:
    // One container being walked: next counts the references read so far, and expanded sums 1 for
    // the object itself plus its children's node counts.
    struct Frame {
        quint64 index;
        quint64 refs; // byte offset of the first reference
        quint64 count; // references to visit
        quint64 next;
        quint64 expanded; // nodes libplist will make for this object, saturated
    };

    // Big-endian unsigned read of n bytes, n at most 8; for n = 2 and bytes 0x01 0x02 it gives
    // 258.
    static quint64 readBE(const unsigned char* p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // Sets *error when one is given and always answers false, so callers can return its result
    // directly.
    static bool fail(QString* error, const QString& message)
    {
        if (error)
            *error = message;
        return false;
    }

    // Reads the length that follows a marker with 0xF in its low nibble; pos moves past it.
    bool readCount(quint64& pos, quint64 info, quint64& count) const
    {
        // A low nibble below 0xF is the count itself; 0xF means an integer object follows, and its
        // low nibble gives its width as a power of two, so marker 0x12 means a 4-byte count.
        if (info != 0xF) {
            count = info;
            return true;
        }
        if (pos >= m_objectsEnd)
            return false;
        const unsigned char marker = m_bytes[pos++];
        // Only integer markers with widths of 1, 2, 4 or 8 bytes are accepted, and those bytes
        // must end before the offset table.
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return false;
        const int n = 1 << (marker & 0xF);
        if (m_objectsEnd - pos < quint64(n))
            return false;
        count = readBE(m_bytes + pos, n);
        pos += n;
        return true;
    }

    // Checks one object's bounds; for containers answers where its references are and how many.
    bool inspect(quint64 index, quint64& refs, quint64& refCount) const
    {
        // run already proved the table holds m_count entries, so index * m_offsetSize stays inside
        // it for any index below m_count.
        quint64 pos = readBE(m_table + index * m_offsetSize, m_offsetSize);
        // Offsets must point past the magic and before the offset table, otherwise even the marker
        // byte would be out of range.
        if (pos < 8 || pos >= m_objectsEnd)
            return false;
        const unsigned char marker = m_bytes[pos++];
        const quint64 type = marker >> 4, info = marker & 0xF;
        quint64 payload = 0;
        refCount = 0;
        switch (type) {
        // Type 0 objects are a single marker byte, and only the low nibbles listed here are
        // accepted.
        case 0x0:
            return info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
        // Integers take 2^info bytes, so info 4 allows 16 bytes.
        case 0x1:
            if (info > 4)
                return false;
            payload = 1ull << info;
            break;
        case 0x2:
            if (info != 2 && info != 3)
                return false;
            payload = 1ull << info;
            break;
        case 0x3:
            if (info != 3)
                return false;
            payload = 8;
            break;
        // Byte-counted objects, whose count may come from a following integer; type 6 counts
        // two-byte units, so its payload is twice the count.
        case 0x4:
        case 0x5:
        case 0x6: {
            quint64 count = 0;
            // Capping count at m_objectsEnd before doubling keeps count * 2 from overflowing.
            if (!readCount(pos, info, count) || count > m_objectsEnd)
                return false;
            payload = type == 0x6 ? count * 2 : count;
            if (payload > m_objectsEnd - pos)
                return false;
            // libplist hands strings out as C strings and asserts there is no NUL inside.
            if (type == 0x5 && std::memchr(m_bytes + pos, 0, payload))
                return false;
            // The same rule for two-byte units: a unit of two zero bytes fails the object.
            if (type == 0x6)
                for (quint64 i = 0; i < payload; i += 2)
                    if (m_bytes[pos + i] == 0 && m_bytes[pos + i + 1] == 0)
                        return false;
            break;
        }
        // Type 8 payloads are info + 1 bytes, so 1 to 4 bytes.
        case 0x8:
            if (info > 3) // archives hold at most 2^32 objects
                return false;
            payload = info + 1;
            break;
        // For containers the count is of members, doubled for type 0xD, whose references hold keys
        // and then values; refs records where those references start so walk can read them.
        case 0xA:
        case 0xC:
        case 0xD: {
            quint64 count = 0;
            if (!readCount(pos, info, count) || count > m_objectsEnd)
                return false;
            refCount = type == 0xD ? count * 2 : count;
            payload = refCount * m_refSize;
            refs = pos;
            break;
        }
        default:
            return false;
        }
        // Every accepted object, container references included, must end before the offset table.
        return payload <= m_objectsEnd - pos;
    }

    // Depth-first walk with an explicit stack instead of recursion. Each object is inspected once.
    // A reference to a finished object adds its saved count to the parent, while meeting an object
    // still on the stack is reported as a cycle.
    bool walk(quint64 top, QString* error)
    {
        // Sums are clamped at cap + 1, which is enough to show the limit was passed without
        // overflowing; with cap 32,000,000 no sum exceeds 32,000,001.
        const quint64 cap = quint64(m_limits.maxNodes);
        std::vector<Frame> stack;
        // enter answers 1 after pushing a frame, 0 for an already finished object and -1 after
        // setting the error. The nesting check counts the frames already on the stack, so with
        // maxNesting 32 at most 33 frames exist.
        auto enter = [&](quint64 index) -> int { // 1 pushed, 0 already done, -1 failure
            if (m_state[index] == 2)
                return 0;
            const char* problem = nullptr;
            quint64 refs = 0, count = 0;
            if (m_state[index] == 1)
                problem = "reference cycle in property list";
            else if (!inspect(index, refs, count))
                problem = "malformed object in property list";
            else if (int(stack.size()) > m_limits.maxNesting)
                problem = "property list nested too deeply";
            if (problem) {
                fail(error, QString::fromLatin1(problem));
                return -1;
            }
            // The object is marked in progress before any child is read, so a path back to it is
            // caught as a cycle.
            m_state[index] = 1;
            stack.push_back({ index, refs, count, 0, 1 });
            return 1;
        };
        if (enter(top) < 0)
            return false;
        while (!stack.empty()) {
            // This reference into the vector is used only before enter may push and reallocate,
            // which is why later lines go through stack.back() again.
            Frame& frame = stack.back();
            if (frame.next < frame.count) {
                // inspect already bounded the whole reference list inside the object area, so this
                // read stays in range.
                const quint64 child = readBE(m_bytes + frame.refs + frame.next * m_refSize, m_refSize);
                ++frame.next;
                // References index the offset table, so they must be below the object count.
                if (child >= m_count)
                    return fail(error, QStringLiteral("object reference out of range"));
                const int entered = enter(child);
                if (entered < 0)
                    return false;
                // A finished child is not walked again; adding its stored count models libplist
                // building a shared object once per reference.
                if (entered == 0)
                    stack.back().expanded = std::min(cap + 1, stack.back().expanded + m_expanded[child]);
                continue;
            }
            // The frame is copied before pop_back so its fields stay readable afterwards.
            const Frame done = frame;
            stack.pop_back();
            // Once finished, the object is reached through m_expanded instead of walking its
            // subtree again.
            m_state[done.index] = 2;
            m_expanded[done.index] = done.expanded;
            // The limit is checked for each finished object, so an oversized subtree stops the
            // walk as soon as it completes.
            if (done.expanded > cap)
                return fail(error, QStringLiteral("property list expands to too many objects"));
            if (!stack.empty())
                stack.back().expanded = std::min(cap + 1, stack.back().expanded + done.expanded);
        }
        return true;
    }

    const unsigned char* m_bytes;
    quint64 m_size;
    ReadLimits m_limits;
    // Byte widths from the trailer, 1 to 8 after run's checks.
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    // Start of the 32-byte trailer.
    quint64 m_end = 0;
    // Start of the offset table; every object byte must lie below it.
    quint64 m_objectsEnd = 0;
    const unsigned char* m_table = nullptr;
    std::vector<quint64> m_expanded;
    std::vector<unsigned char> m_state;
};

} // namespace

// Oversized input is rejected first, then Prescan runs, and only then does libplist build the
// tree. The 32-bit check matches the uint32_t length that plist_from_bin takes.
Node parseBinary(const QByteArray& data, const ReadLimits& limits, QString* error)
{
    if (data.size() > limits.maxBytes || quint64(data.size()) > 0xFFFFFFFFull) {
        if (error)
            *error = QStringLiteral("property list too large (%1 bytes)").arg(data.size());
        return nullptr;
    }
    Prescan prescan(data, limits);
    if (!prescan.run(error))
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    // A null root from libplist also sets the error; the returned Node owns the tree and is empty
    // on every failure.
    if (!root && error)
        *error = QStringLiteral("libplist could not parse the property list");
    return Node(root);
}

namespace {

// Serializes a tree in one linear pass (libplist 2.2's writer slows down quadratically on the
// hundreds of thousands of objects a long movie's cache records make). Equal scalars and strings
// are written once; containers are written as they are.
class Writer {
public:
    // Entries are recorded in visit order, so the root is entry 0. The result is false if any node
    // is null, of an unsupported type or too deep, or if the entry count reaches its limit.
    bool add(plist_t root) { return visit(root, 0) != kFailed; }

    // Writes the entries in order, recording each byte offset, then the offset table and the
    // 32-byte trailer; top is the root's entry index.
    QByteArray finish(quint32 top) const
    {
        const quint64 count = m_entries.size();
        // The reference width follows the entry count: 300 entries need 2 bytes and 70,000 need 4.
        const int refSize = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : 4;
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_entries.size());
        // The reservation estimates the scalar bytes plus about 8 bytes per entry for headers and
        // references.
        out.reserve(qsizetype(m_size + m_entries.size() * 8 + 64));
        for (const Entry& entry : m_entries) {
            offsets.push_back(quint64(out.size()));
            // visit already encoded each scalar completely, marker included, so it is copied as it
            // is.
            if (entry.kind == 0) {
                out.append(entry.bytes.data(), qsizetype(entry.bytes.size()));
                continue;
            }
            // A dictionary's list holds keys and then values, so its member count is half the
            // list's length.
            const quint64 members = entry.kind == 0xD0 ? entry.refs.size() / 2 : entry.refs.size();
            appendHeader(out, entry.kind, members);
            for (quint32 ref : entry.refs)
                appendBE(out, ref, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // The offset width comes from the table start, which is larger than every object offset,
        // so each offset fits in it.
        const int offsetSize = tableOffset <= 0xFF ? 1
            : tableOffset <= 0xFFFF                ? 2
            : tableOffset <= 0xFFFFFFFFull         ? 4
                                                   : 8;
        for (quint64 offset : offsets)
            appendBE(out, offset, offsetSize);
        // Trailer: six zero bytes, the two widths, then object count, top index and table offset
        // as 8-byte big-endian values, in the layout Prescan reads.
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        appendBE(out, count, 8);
        appendBE(out, top, 8);
        appendBE(out, tableOffset, 8);
        return out;
    }

private:
    // The failure result of visit; visit's size check keeps real indices below it.
    static constexpr quint32 kFailed = 0xFFFFFFFF;
    static constexpr int kMaxDepth = 256;

    struct Entry {
        unsigned char kind = 0; // 0 scalar (bytes hold the whole object), 0xA0 array, 0xD0 dict
        std::string bytes; // short scalars stay inside the string, with no allocation
        std::vector<quint32> refs; // a dict holds its keys' refs, then its values'
    };

    // Writes the low size bytes of value, most significant first; size 2 with 0x1234 gives 0x12
    // 0x34.
    template <class Bytes> static void appendBE(Bytes& out, quint64 value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xFF);
    }

    // Counts below 15 fit in the marker's low nibble; larger counts set the nibble to 0xF and
    // follow with an integer object, so an array of 20 members starts 0xAF 0x10 0x14.
    template <class Bytes> static void appendHeader(Bytes& out, unsigned char kind, quint64 count)
    {
        if (count < 15) {
            out += char(kind | count);
            return;
        }
        out += char(kind | 0x0F);
        appendInt(out, count);
    }

    // Picks the narrowest of 1, 2, 4 or 8 bytes, with the marker's low nibble giving the width as
    // a power of two.
    template <class Bytes> static void appendInt(Bytes& out, quint64 value)
    {
        if (value <= 0xFF) {
            out += char(0x10);
            appendBE(out, value, 1);
        } else if (value <= 0xFFFF) {
            out += char(0x11);
            appendBE(out, value, 2);
        } else if (value <= 0xFFFFFFFFull) {
            out += char(0x12);
            appendBE(out, value, 4);
        } else { // 8 bytes, read back as signed: how negative 64-bit values travel
            out += char(0x13);
            appendBE(out, value, 8);
        }
    }

    // Pure ASCII is written byte for byte under marker 0x50. Anything else is converted to UTF-16
    // and written as big-endian two-byte units under 0x60, counted in QChar units, so a character
    // outside the Basic Multilingual Plane counts 2.
    static void appendString(std::string& out, const char* utf8)
    {
        const size_t length = std::strlen(utf8);
        bool ascii = true;
        for (size_t i = 0; i < length && ascii; ++i)
            ascii = (unsigned char)utf8[i] < 0x80;
        if (ascii) {
            appendHeader(out, 0x50, quint64(length));
            out.append(utf8, length);
            return;
        }
        const QString text = QString::fromUtf8(utf8, qsizetype(length));
        appendHeader(out, 0x60, quint64(text.size()));
        for (QChar c : text)
            appendBE(out, c.unicode(), 2);
    }

    // Deduplicates by the full encoded bytes: an identical encoding returns the earlier entry's
    // index, so a key repeated across dictionaries is written once, and m_size grows only for new
    // encodings.
    quint32 scalar(std::string&& bytes)
    {
        const auto [it, inserted] = m_scalars.try_emplace(bytes, quint32(m_entries.size()));
        if (inserted) {
            m_size += bytes.size();
            m_entries.push_back({ 0, std::move(bytes), {} });
        }
        return it->second;
    }

    quint32 visit(plist_t node, int depth)
    {
        // The size check keeps every new index below kFailed - 1, so kFailed never doubles as a
        // real index.
        if (!node || depth > kMaxDepth || m_entries.size() >= kFailed - 1)
            return kFailed;
        std::string bytes;
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            bytes += char(flag ? 0x09 : 0x08);
            return scalar(std::move(bytes));
        }
        case PLIST_UINT:
            // Integers are written from their bit pattern, so a negative value becomes a large
            // unsigned one and takes the 8-byte form.
            appendInt(bytes, quint64(intValue(node)));
            return scalar(std::move(bytes));
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            // A double that survives the round trip through float, such as 0.5, is stored in 4
            // bytes; 0.1 does not and keeps 8.
            const float narrow = float(real);
            if (double(narrow) == real) { // what a float holds takes 4 bytes
                quint32 bits = 0;
                std::memcpy(&bits, &narrow, 4);
                bytes += char(0x22);
                appendBE(bytes, bits, 4);
            } else {
                quint64 bits = 0;
                std::memcpy(&bits, &real, 8);
                bytes += char(0x23);
                appendBE(bytes, bits, 8);
            }
            return scalar(std::move(bytes));
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* text = nullptr;
            if (plist_get_node_type(node) == PLIST_KEY)
                plist_get_key_val(node, &text);
            else
                plist_get_string_val(node, &text);
            // A null string from libplist is written as an empty string.
            appendString(bytes, text ? text : "");
            std::free(text);
            return scalar(std::move(bytes));
        }
        case PLIST_DATA: {
            const QByteArray data = dataValue(node);
            appendHeader(bytes, 0x40, quint64(data.size()));
            bytes.append(data.constData(), size_t(data.size()));
            return scalar(std::move(bytes));
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            // The UID width is the smallest of 1, 2, 4 or 8 bytes, and the marker's low nibble
            // holds the width minus one, so uid 300 gives 0x81 0x01 0x2C.
            const int size = uid <= 0xFF ? 1 : uid <= 0xFFFF ? 2 : uid <= 0xFFFFFFFFull ? 4 : 8;
            bytes += char(0x80 | (size - 1));
            appendBE(bytes, uid, size);
            return scalar(std::move(bytes));
        }
        case PLIST_ARRAY: {
            // The container's entry is added before its children, so its index is fixed and
            // precedes all of theirs; the refs are filled in once the children are done.
            const quint32 index = quint32(m_entries.size());
            m_entries.push_back({ 0xA0, {}, {} });
            std::vector<quint32> refs;
            refs.reserve(plist_array_get_size(node));
            const bool visited = eachArrayItem(node, [&](plist_t item) {
                const quint32 ref = visit(item, depth + 1);
                refs.push_back(ref);
                return ref != kFailed;
            });
            // On failure the partly filled entry remains, but add reports failure and toBinary
            // never calls finish.
            if (!visited)
                return kFailed;
            m_entries[index].refs = std::move(refs);
            return index;
        }
        case PLIST_DICT: {
            const quint32 index = quint32(m_entries.size());
            m_entries.push_back({ 0xD0, {}, {} });
            std::vector<quint32> keys, values;
            // Each key becomes a shared scalar string; keys and values are gathered separately and
            // then joined, keys first.
            const bool visited = eachDictItem(node, [&](const char* key, plist_t item) {
                std::string keyBytes;
                appendString(keyBytes, key);
                keys.push_back(scalar(std::move(keyBytes)));
                const quint32 ref = visit(item, depth + 1);
                values.push_back(ref);
                return ref != kFailed;
            });
            if (!visited)
                return kFailed;
            keys.insert(keys.end(), values.begin(), values.end());
            m_entries[index].refs = std::move(keys);
            return index;
        }
        default:
            return kFailed;
        }
    }

    // Entries in visit order, addressed by index in both visit and finish.
    std::deque<Entry> m_entries;
    // Maps each encoded scalar to the index of its entry, for deduplication.
    std::unordered_map<std::string, quint32> m_scalars;
    quint64 m_size = 0; // bytes of the scalars
};

} // namespace

// Empty on any failure; the root is entry 0, hence top 0.
QByteArray toBinary(plist_t root)
{
    Writer writer;
    if (!writer.add(root))
        return {};
    return writer.finish(0);
}

// Copies libplist's allocated string into a QString and frees it; a null result gives a null
// QString.
QString stringValue(plist_t node)
{
    char* text = nullptr;
    plist_get_string_val(node, &text);
    QString result = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return result;
}

QByteArray dataValue(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    // A null buffer from libplist gives an empty but non-null QByteArray.
    QByteArray result = bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray("");
    std::free(bytes);
    return result;
}

// Reads the stored 64 bits as signed, the inverse of how fromVariant stores negative values.
qint64 intValue(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return qint64(value);
}

// Builds a new tree that the caller owns; on an unsupported or too-deep member it frees the partly
// built container and answers null.
plist_t fromVariant(const QVariant& value, int depth)
{
    if (depth > kMaxVariantDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Signed values are stored by bit pattern, so -1 becomes 0xFFFFFFFFFFFFFFFF and intValue
        // reads it back as -1.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Float:
        return plist_new_real(double(value.toFloat()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = fromVariant(item, depth + 1);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            // Once appended, the node belongs to the array, so freeing the array on a later
            // failure frees it too.
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = fromVariant(it.value(), depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            // Keys are passed to libplist as UTF-8.
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

// Answers an invalid QVariant on null input, too-deep nesting, or any member without a plain form;
// one such member anywhere invalidates the whole container.
QVariant toVariant(plist_t node, int depth)
{
    if (!node || depth > kMaxVariantDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT:
        // Integers come back as signed qint64.
        return QVariant(intValue(node));
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return QVariant(real);
    }
    case PLIST_STRING:
        return QVariant(stringValue(node));
    case PLIST_DATA:
        return QVariant(dataValue(node));
    case PLIST_ARRAY: {
        QVariantList list;
        list.reserve(qsizetype(plist_array_get_size(node)));
        const bool converted = eachArrayItem(node, [&](plist_t item) {
            list.append(toVariant(item, depth + 1));
            // Checking the appended value stops the walk at the first invalid member.
            return list.constLast().isValid();
        });
        if (!converted)
            return {};
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        const bool converted = eachDictItem(node, [&](const char* key, plist_t item) {
            QVariant value = toVariant(item, depth + 1);
            if (!value.isValid())
                return false;
            map.insert(QString::fromUtf8(key), std::move(value));
            return true;
        });
        if (!converted)
            return {};
        return map;
    }
    default:
        return {};
    }
}

} // namespace mv::plist

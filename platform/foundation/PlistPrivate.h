#pragma once
// Binary property lists over libplist, for the keyed archiver and the user defaults only.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

namespace mv::plist {

// Owns a plist_t tree (the root of one; a node inserted into a container belongs to it).
struct NodeDeleter {
    void operator()(plist_t node) const
    {
        if (node)
            plist_free(node);
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct ReadLimits {
    qint64 maxBytes = 256ll * 1024 * 1024;
    qint64 maxObjects = 4'000'000; // objects of the binary property list
    // Nodes libplist makes: an object referenced n times is made n times (keys of every
    // dictionary, shared values), so this is several times maxObjects.
    qint64 maxNodes = 32'000'000;
    // Nesting of containers inside the property list itself (keyed archives nest through UIDs,
    // so their property lists are only a few levels deep).
    int maxNesting = 32;
};

// Parses bytes that must be a binary property list ("bplist00"). The structure is checked
// before libplist sees it (bounds, object count, nesting, reference cycles), so any bytes give
// either a tree or null with *error set.
Node parseBinary(const QByteArray& data, const ReadLimits& limits, QString* error);

// Serializes a tree as a binary property list; empty on failure.
QByteArray toBinary(plist_t root);

// Plain property-list values (string, data, integer, real, bool, array, dictionary) to and from
// QVariant. fromVariant answers null for a value that has no property-list form.
plist_t fromVariant(const QVariant& value, int depth = 0);
// Answers an invalid QVariant for a node type without a plain form (UID, date); depth-capped.
QVariant toVariant(plist_t node, int depth = 0);

// The members of an array in order: visit(item) for each, stopping (answering false) as soon as
// visit answers false. The iterator libplist allocates is freed on every path.
template <class Visit> bool eachArrayItem(plist_t array, Visit&& visit)
{
    const uint32_t count = plist_array_get_size(array);
    plist_array_iter it = nullptr;
    plist_array_new_iter(array, &it);
    const std::unique_ptr<void, decltype(&std::free)> owner(it, &std::free);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = nullptr;
        plist_array_next_item(array, it, &item);
        if (!visit(item))
            return false;
    }
    return true;
}

// The entries of a dictionary: visit(key, item) with the key as UTF-8 (never null), stopping
// (answering false) as soon as visit answers false.
template <class Visit> bool eachDictItem(plist_t dict, Visit&& visit)
{
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    const std::unique_ptr<void, decltype(&std::free)> owner(it, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, it, &key, &item);
        const std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
        if (!item)
            return true;
        if (!visit(key ? static_cast<const char*>(key) : "", item))
            return false;
    }
}

QString stringValue(plist_t node); // node must be PLIST_STRING
QByteArray dataValue(plist_t node); // node must be PLIST_DATA
qint64 intValue(plist_t node); // node must be PLIST_UINT; the bits read as two's complement

} // namespace mv::plist

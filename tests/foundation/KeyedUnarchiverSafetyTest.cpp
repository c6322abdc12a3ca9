/*
 * Checks that the keyed unarchiver answers malformed, oversized or truncated archives with a
 * failure and an error message instead of a value. Most cases start from a valid binary archive of
 * sampleTree(). edited() reparses it with libplist, lets an Edit callback alter one node and
 * writes it back. Other cases build binary property lists byte by byte with rawBplist() and
 * arrayOf(), to get structures libplist would not write. expectRejected() is the shared check,
 * applied through both the static call and a KeyedUnarchiver instance. SetUp registers the test
 * archive classes before each test so that valid archives decode.
 */
#include "ArchiveTestClasses.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace mv;
using namespace mvtest;

namespace mvtest {
// Each seed must be non-empty and decode to a valid value; the fuzz test asserts both before
// mutating it.
std::vector<QByteArray> fuzzSeedArchives();
// Takes raw bytes and a length; the fuzz test requires true for every seed and for every
// truncation or byte flip of one.
bool keyedUnarchiverHoldsOn(const uint8_t* bytes, size_t size);
} // namespace mvtest

namespace {

// The fixture only registers classes, and SetUp runs before every test here.
class KeyedUnarchiverSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { registerTestArchiveClasses(); }
};

// Edits the property list of a valid archive of sampleTree(). `root` is the archive's top
// dictionary, `objects` its "$objects", `tree` the root object's dictionary.
using Edit = std::function<void(plist_t root, plist_t objects, plist_t tree)>;

// Returns the UID stored under key as an integer index into "$objects"; callers cast it to
// uint32_t for plist_array_get_item.
uint64_t uidAt(plist_t dict, const char* key)
{
    uint64_t uid = 0;
    plist_get_uid_val(plist_dict_get_item(dict, key), &uid);
    return uid;
}

// Appends node to "$objects" and returns its index, which is the UID a reference to it must carry;
// with three objects already present, the new node lands at index 3.
uint32_t append(plist_t objects, plist_t node)
{
    plist_array_append_item(objects, node);
    return plist_array_get_size(objects) - 1;
}

// Round-trips a fresh archive of sampleTree() so an Edit can change it. The root object is found
// by following "$top" and then "root" into "$objects", and the edit runs on the live tree. Nodes
// the edit adds become owned by root, so plist_free(root) releases them all. The serialized buffer
// is copied into the QByteArray and then freed on its own with plist_to_bin_free.
QByteArray edited(const Edit& edit)
{
    const QByteArray valid = KeyedArchiver::archivedData(sampleTree());
    plist_t root = nullptr;
    plist_from_bin(valid.constData(), uint32_t(valid.size()), &root);
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t tree = plist_array_get_item(objects, uint32_t(uidAt(plist_dict_get_item(root, "$top"), "root")));
    edit(root, objects, tree);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

// A binary property list from raw object bytes; 2-byte offsets and references.
QByteArray rawBplist(const std::vector<QByteArray>& objects, quint64 top = 0)
{
    // Objects follow the 8-byte header, so the first object's offset is 8; each offset is recorded
    // before its bytes are appended, so it points at the object's first byte.
    QByteArray data("bplist00");
    std::vector<quint16> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(quint16(data.size()));
        data += object;
    }
    // The offset table starts right after the last object, and each entry is written big-endian in
    // two bytes, so every object must begin within the first 65536 bytes.
    const quint64 tableOffset = quint64(data.size());
    for (quint16 offset : offsets)
        data += char(offset >> 8), data += char(offset & 0xFF);
    // Builds the 32-byte trailer. Bytes 6 and 7 set the offset-table entry size and the
    // object-reference size to 2. put() fills three big-endian 64-bit fields: at 8 the object
    // count, at 16 the top object's index and at 24 the table's offset.
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 2;
    // Writes value big-endian into the 8 bytes starting at `at`: i counts down from 7 while value
    // shifts right one byte per step, so the lowest byte lands last.
    auto put = [&](int at, quint64 value) {
        for (int i = 7; i >= 0; --i, value >>= 8)
            trailer[at + i] = char(value & 0xFF);
    };
    put(8, objects.size());
    put(16, top);
    put(24, tableOffset);
    return data + trailer;
}

// Encodes an array object: the marker's low nibble holds the count, so at most 15 references fit.
// Each reference follows as a big-endian 2-byte index, matching the trailer's reference size, so
// arrayOf({ 1, 1 }) is five bytes.
QByteArray arrayOf(std::initializer_list<quint16> refs)
{
    QByteArray bytes(1, char(0xA0 | refs.size()));
    for (quint16 ref : refs)
        bytes += char(ref >> 8), bytes += char(ref & 0xFF);
    return bytes;
}

// Checks rejection through both ways of using the unarchiver. A default ArchiveLimits gives the
// normal limits; one test passes tighter ones to trip each limit alone.
void expectRejected(const QByteArray& data, const ArchiveLimits& limits = {})
{
    QString error;
    EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(data, &error, limits).isValid());
    EXPECT_FALSE(error.isEmpty());
    KeyedUnarchiver coder(data, limits);
    (void)coder.decodeObject("root");
    // failed() is checked only after a decode of "root", so the check holds whether the failure is
    // found while loading or while decoding.
    EXPECT_TRUE(coder.failed());
    // Once failed, every decode answers the empty value.
    EXPECT_EQ(coder.decodeInt64("root"), 0);
    EXPECT_TRUE(coder.decodeString("root").isNull());
    EXPECT_FALSE(coder.decodeObjectOfClass<TestNode>("root"));
}

// Pairs a trace label with its edit, so a case that is not rejected names itself in the failure
// output.
struct EditCase {
    const char* name;
    Edit edit;
};

} // namespace

TEST_F(KeyedUnarchiverSafetyTest, MalformedArchivesFailCleanly)
{
    // Each edit breaks one rule of an otherwise valid archive: the class lookup, the value type a
    // decode expects, reference bounds and cycles, keys that objects, classes, arrays and
    // dictionaries require, or the archive's own header keys.
    const EditCase cases[] = {
        { "a class that is not registered",
            [](plist_t, plist_t objects, plist_t tree) {
                // The root's $class UID leads to its class dictionary; renaming that entry leaves
                // a name no registered class answers to.
                plist_t cls = plist_array_get_item(objects, uint32_t(uidAt(tree, "$class")));
                plist_dict_set_item(cls, "$classname", plist_new_string("MVEvilClass"));
            } },
        { "NSObject itself",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t cls = plist_array_get_item(objects, uint32_t(uidAt(tree, "$class")));
                plist_dict_set_item(cls, "$classname", plist_new_string("NSObject"));
            } },
        { "a number where a string is read",
            [](plist_t, plist_t objects, plist_t tree) {
                // The number is appended as a new object and _identifier points at it, so the
                // reference is in range but its type is wrong.
                plist_dict_set_item(tree, "_identifier", plist_new_uid(append(objects, plist_new_uint(7))));
            } },
        { "an object of another class",
            [](plist_t, plist_t, plist_t tree) {
                // Points the attribute reference at the child, a valid object but of another class
                // than the field expects.
                plist_dict_set_item(tree, "self.imageAttributes", plist_new_uid(uidAt(tree, "child")));
            } },
        { "a string where a 64-bit integer is read",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t attribute
                    = plist_array_get_item(objects, uint32_t(uidAt(tree, "self.imageAttributes")));
                plist_dict_set_item(attribute, "_timestamp", plist_new_string("soon"));
            } },
        { "a 32-bit integer out of range",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t attribute
                    = plist_array_get_item(objects, uint32_t(uidAt(tree, "self.imageAttributes")));
                plist_dict_set_item(attribute, "_kind", plist_new_uint(1ull << 40));
            } },
        { "a malformed rectangle",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t attribute
                    = plist_array_get_item(objects, uint32_t(uidAt(tree, "self.imageAttributes")));
                plist_dict_set_item(
                    attribute, "_frame", plist_new_uid(append(objects, plist_new_string("{{1, 2}, {3}}"))));
            } },
        { "a rectangle that is not finite",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t attribute
                    = plist_array_get_item(objects, uint32_t(uidAt(tree, "self.imageAttributes")));
                plist_dict_set_item(attribute, "_frame",
                    plist_new_uid(append(objects, plist_new_string("{{nan, 2}, {3, 4}}"))));
            } },
        { "a UID out of range",
            [](plist_t, plist_t, plist_t tree) {
                plist_dict_set_item(tree, "child", plist_new_uid(99999));
            } },
        { "an object that contains itself",
            [](plist_t root, plist_t, plist_t tree) {
                // Making the root its own child forms a cycle of length one through an object
                // reference.
                plist_dict_set_item(
                    tree, "child", plist_new_uid(uidAt(plist_dict_get_item(root, "$top"), "root")));
            } },
        { "an array that contains itself",
            [](plist_t, plist_t objects, plist_t tree) {
                const uint64_t listUid = uidAt(tree, "self.motions");
                plist_t list = plist_array_get_item(objects, uint32_t(listUid));
                // Appending the list's own UID to its NS.objects makes the array reach itself.
                plist_array_append_item(plist_dict_get_item(list, "NS.objects"), plist_new_uid(listUid));
            } },
        { "an object without $class",
            [](plist_t, plist_t, plist_t tree) { plist_dict_remove_item(tree, "$class"); } },
        { "a class without $classname",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_dict_remove_item(
                    plist_array_get_item(objects, uint32_t(uidAt(tree, "$class"))), "$classname");
            } },
        { "an array without NS.objects",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_dict_remove_item(
                    plist_array_get_item(objects, uint32_t(uidAt(tree, "self.motions"))), "NS.objects");
            } },
        { "a dictionary with more keys than values",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t info = plist_array_get_item(objects, uint32_t(uidAt(tree, "info")));
                // One extra key UID makes NS.keys longer than NS.objects, so the two arrays no
                // longer pair up.
                plist_array_append_item(plist_dict_get_item(info, "NS.keys"), plist_new_uid(0));
            } },
        { "a dictionary key that is not a string",
            [](plist_t, plist_t objects, plist_t tree) {
                plist_t info = plist_array_get_item(objects, uint32_t(uidAt(tree, "info")));
                // Replaces the first key reference with a real number, so the counts still match
                // but a key is not a string.
                plist_array_set_item(plist_dict_get_item(info, "NS.keys"),
                    plist_new_uid(append(objects, plist_new_real(1.5))), 0);
            } },
        { "a wrong $archiver",
            [](plist_t root, plist_t, plist_t) {
                plist_dict_set_item(root, "$archiver", plist_new_string("Other"));
            } },
        { "no $version", [](plist_t root, plist_t, plist_t) { plist_dict_remove_item(root, "$version"); } },
        { "no $top", [](plist_t root, plist_t, plist_t) { plist_dict_remove_item(root, "$top"); } },
        { "$objects not an array",
            [](plist_t root, plist_t, plist_t) { plist_dict_set_item(root, "$objects", plist_new_dict()); } },
    };
    // SCOPED_TRACE attaches the case name to any failure raised inside expectRejected.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectRejected(edited(c.edit));
    }
}

TEST_F(KeyedUnarchiverSafetyTest, ObjectsNestedBeyondTheDepthCapFail)
{
    // "$objects": $null, the NSArray class, then arrays each holding the next.
    auto chain = [](int length) {
        // Builds the archive by hand. Objects 0 and 1 are "$null" and the NSArray class, and array
        // i sits at index i + 2, so its single member UID i + 3 is the next array. "$top"/"root"
        // points at index 2, so with length 3 the references run 2, 3, 4.
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(root, "$version", plist_new_uint(100000));
        plist_t objects = plist_new_array();
        plist_array_append_item(objects, plist_new_string("$null"));
        plist_t cls = plist_new_dict();
        plist_dict_set_item(cls, "$classname", plist_new_string("NSArray"));
        plist_array_append_item(objects, cls);
        for (int i = 0; i < length; ++i) {
            plist_t array = plist_new_dict();
            plist_t members = plist_new_array();
            // The last array gets no member, so the chain ends instead of referring past
            // "$objects".
            if (i + 1 < length)
                plist_array_append_item(members, plist_new_uid(uint64_t(i + 3)));
            plist_dict_set_item(array, "NS.objects", members);
            plist_dict_set_item(array, "$class", plist_new_uid(1));
            plist_array_append_item(objects, array);
        }
        plist_dict_set_item(root, "$objects", objects);
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(2));
        plist_dict_set_item(root, "$top", top);
        char* bytes = nullptr;
        uint32_t size = 0;
        plist_to_bin(root, &bytes, &size);
        QByteArray data(bytes, size);
        plist_to_bin_free(bytes);
        plist_free(root);
        return data;
    };
    // 100 levels must decode and 5000 must fail, which places the default depth cap at 100 or more
    // and below 5000.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedValue(chain(100)).isValid());
    expectRejected(chain(5000));
}

TEST_F(KeyedUnarchiverSafetyTest, LimitsOnSizeAndObjectCountAreEnforced)
{
    const QByteArray valid = KeyedArchiver::archivedData(sampleTree());
    ASSERT_TRUE(KeyedUnarchiver::unarchivedValue(valid).isValid());
    // Each line lowers one of the three ArchiveLimits fields (to 100, 10 and 2) while keeping the
    // other two at the values the other lines use, so each rejection comes from one limit.
    expectRejected(valid, ArchiveLimits { 100, 4'000'000, 128 });
    expectRejected(valid, ArchiveLimits { 1 << 20, 10, 128 });
    expectRejected(valid, ArchiveLimits { 1 << 20, 4'000'000, 2 });
}

TEST_F(KeyedUnarchiverSafetyTest, HostilePropertyListStructuresAreRefusedBeforeParsing)
{
    // 40 arrays each holding the next one twice: 2^40 nodes if expanded.
    std::vector<QByteArray> bomb;
    // Array i refers to index i + 1 twice, and index 40 is a single integer object ending the
    // chain. The 41 objects expand to 2^40 leaves if references are followed as a tree rather than
    // by index.
    for (quint16 i = 0; i < 40; ++i)
        bomb.push_back(arrayOf({ quint16(i + 1), quint16(i + 1) }));
    bomb.push_back(QByteArray("\x10\x00", 2));
    // 2000 arrays nested one in the next.
    std::vector<QByteArray> deep;
    // Same layout with one reference per array: a chain 2000 levels deep ending in the integer at
    // index 2000. Its 6000 bytes of arrays stay within the 2-byte offsets rawBplist writes.
    for (quint16 i = 0; i < 2000; ++i)
        deep.push_back(arrayOf({ quint16(i + 1) }));
    deep.push_back(QByteArray("\x10\x00", 2));
    // The cycle is object 0 referring to 1 and 1 back to 0. The out-of-range top names index 3 in
    // a one-object list. After these come a header with no trailer, an XML property list and empty
    // input.
    const QByteArray cases[] = {
        rawBplist(bomb),
        rawBplist(deep),
        rawBplist({ arrayOf({ 1 }), arrayOf({ 0 }) }), // a cycle
        rawBplist({ arrayOf({ 5 }) }), // a reference past the end
        rawBplist({ QByteArray("\x5f\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10) }), // a huge string length
        rawBplist({ arrayOf({}) }, 3), // the top object out of range
        QByteArray("bplist00"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"),
        QByteArray(),
    };
    for (const QByteArray& data : cases)
        expectRejected(data);
}

TEST_F(KeyedUnarchiverSafetyTest, EveryTruncationOfAValidArchiveFails)
{
    const QByteArray valid = KeyedArchiver::archivedData(sampleTree());
    // Tries every proper prefix, from zero bytes to one short of the whole; the binary plist
    // trailer sits at the end, so even the longest prefix loses part of it.
    for (qsizetype length = 0; length < valid.size(); ++length) {
        QString error;
        EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(valid.left(length), &error).isValid()) << length;
    }
}

// Runs the fuzz target over truncations and byte flips of its seed archives.
TEST_F(KeyedUnarchiverSafetyTest, FuzzTargetHoldsOnMutatedValidArchives)
{
    // accepted counts mutated inputs that still decode; runs counts every input tried across all
    // seeds.
    int accepted = 0, runs = 0;
    for (const QByteArray& seed : fuzzSeedArchives()) {
        ASSERT_FALSE(seed.isEmpty());
        // Each seed must pass both the fuzz target and a real decode before its mutations are
        // tried.
        ASSERT_TRUE(
            keyedUnarchiverHoldsOn(reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size())));
        ASSERT_TRUE(KeyedUnarchiver::unarchivedValue(seed).isValid());
        std::vector<QByteArray> corpus;
        // Prefixes grow in steps of three bytes: a 100-byte seed gives lengths 0, 3, up to 99,
        // which is 34 prefixes.
        for (qsizetype length = 0; length < seed.size(); length += 3)
            corpus.push_back(seed.left(length));
        // Every byte is changed twice, once with its low bit flipped and once with all bits
        // inverted, giving two inputs per byte.
        for (qsizetype at = 0; at < seed.size(); ++at) {
            for (const char mask : { '\x01', '\xff' }) {
                QByteArray flipped = seed;
                flipped[at] = char(flipped[at] ^ mask);
                corpus.push_back(flipped);
            }
        }
        for (const QByteArray& input : corpus) {
            ++runs;
            const bool held = keyedUnarchiverHoldsOn(
                reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
            // The message gives the input size and the first index where it differs from the seed,
            // found by std::mismatch over both ranges; for a prefix that index equals its length.
            EXPECT_TRUE(held) << "input of " << input.size() << " bytes, first difference at "
                              << std::mismatch(seed.begin(), seed.end(), input.begin(), input.end()).first
                    - seed.begin();
            if (KeyedUnarchiver::unarchivedValue(input).isValid())
                ++accepted;
        }
    }
    // Flips inside string and number payloads still read; the property was checked on those too.
    EXPECT_GT(accepted, 0);
    // Both bounds must hold: some mutations still decode and some fail, so the corpus reaches both
    // outcomes.
    EXPECT_LT(accepted, runs);
}

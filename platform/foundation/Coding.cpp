/*
 * Keeps a process-wide registry that maps each archive class name to its "$classes" chain and the
 * factory that rebuilds it, with one mutex guarding every read and write. Registration refuses
 * empty chains, empty factories, the coder's own value classes, and a second chain under a name
 * already taken. Lookups of an unknown name answer a default chain or an empty factory. The file
 * also parses the "{x, y}" and "{{x, y}, {w, h}}" geometry strings into their numbers.
 */
#include "platform/foundation/Coding.h"

#include "platform/foundation/KeyedArchivePrivate.h"

#include <QHash>
#include <cmath>
#include <cstring>
#include <mutex>

namespace mv {

namespace {

// One entry, keyed by chain.first(); the chain is kept exactly as it was given.
struct Registration {
    QStringList chain;
    ArchiveFactory factory;
};

struct Registry {
    std::mutex mutex;
    QHash<QString, Registration> classes;
};

// A function-local static is built on first use, safely even when several threads race to it.
Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

bool registerArchiveClass(const QStringList& classChain, ArchiveFactory factory)
{
    if (classChain.isEmpty() || classChain.first().isEmpty() || !factory)
        return false;
    const QString name = classChain.first();
    // Checked before taking the lock, since it reads only a constant list.
    if (archive::isBuiltinClassName(name))
        return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A repeat keeps the first factory. Registering {"A", "NSObject"} twice answers true both
    // times; a later {"A", "B", "NSObject"} answers false.
    if (auto it = r.classes.constFind(name); it != r.classes.cend())
        return it->chain == classChain; // registering the same class again is harmless
    r.classes.insert(name, { classChain, std::move(factory) });
    return true;
}

bool isArchiveClassRegistered(const QString& className)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.classes.contains(className);
}

QStringList archiveClassChain(const QString& className)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.classes.constFind(className); it != r.classes.cend())
        return it->chain;
    // An unknown "Foo" gives {"Foo", "NSObject"}.
    return { className, QStringLiteral("NSObject") };
}

ArchiveFactory archiveClassFactory(const QString& className)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.classes.constFind(className); it != r.classes.cend())
        return it->factory;
    return {};
}

namespace archive {

bool isBuiltinClassName(const QString& name)
{
    // The list includes NSObject, so the root of every chain can never be registered as a model
    // class.
    static const QStringList names = { "NSArray", "NSMutableArray", "NSDictionary", "NSMutableDictionary",
        "NSValue", "NSURL", "NSString", "NSMutableString", "NSData", "NSMutableData", "NSObject" };
    return names.contains(name);
}

std::optional<std::vector<double>> parseGeometry(const QString& text, bool rect)
{
    // Grammar: pair := '{' number ',' number '}'; rect := '{' pair ',' pair '}'. Blanks anywhere.
    const QByteArray bytes = text.toLatin1();
    qsizetype pos = 0;
    // Skips spaces and tabs only; a newline anywhere makes the parse fail.
    auto skip = [&] {
        while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t'))
            ++pos;
    };
    auto expect = [&](char c) {
        skip();
        if (pos < bytes.size() && bytes[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    std::vector<double> values;
    auto number = [&] {
        skip();
        const qsizetype start = pos;
        while (pos < bytes.size() && bytes[pos] != '\0' && std::strchr("0123456789+-.eE", bytes[pos]))
            ++pos;
        bool ok = false;
        const double value = bytes.mid(start, pos - start).toDouble(&ok);
        // Rejects an empty run ("{,1}"), a malformed run ("1-2") and any value that is not finite.
        if (!ok || !std::isfinite(value))
            return false;
        values.push_back(value);
        return true;
    };
    auto pair = [&] { return expect('{') && number() && expect(',') && number() && expect('}'); };
    // A failing step stops the && chain. A pair adds two values and a rect adds four, in reading
    // order: "{{1, 2}, {3, 4}}" gives [1, 2, 3, 4].
    const bool parsed = rect ? (expect('{') && pair() && expect(',') && pair() && expect('}')) : pair();
    skip();
    // Trailing text fails the whole parse: "{1,2}x" answers nothing.
    if (!parsed || pos != bytes.size())
        return std::nullopt;
    return values;
}

} // namespace archive

} // namespace mv

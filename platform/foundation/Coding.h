#pragma once
// Objects that live in keyed archives, and the allow-list of classes the unarchiver may make.
//
// A model class derives from Coding, writes its keys in encodeWithCoder, and offers a static
// initWithCoder(KeyedUnarchiver&) answering std::shared_ptr<Self> (null for nil). It is
// registered once, before any archive is read:
//
//     mv::registerArchiveClass<QVSlideMotion>({"QVSlideMotion", "QVImageAttribute", "NSObject"});
//
// The first name of the chain is the name the archive records ("$classname"); the whole chain is
// written as "$classes". Registration from a static initializer in a static library is dropped
// by the linker when nothing else uses that object file, so register from a function the
// program calls.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace mv {

class KeyedArchiver;
class KeyedUnarchiver;

class Coding {
public:
    virtual ~Coding() = default;
    // The class name recorded in the archive; the class chain comes from the registry.
    virtual QString archiveClassName() const = 0;
    // Writes the keys this object owns (a subclass writes its own and calls its parent's).
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};
using CodingPtr = std::shared_ptr<Coding>;

} // namespace mv

Q_DECLARE_METATYPE(mv::CodingPtr)

namespace mv {

// Makes an object from the keys of its archive; null means the archive is not acceptable.
using ArchiveFactory = std::function<CodingPtr(KeyedUnarchiver&)>;

// Process-wide and thread-safe. The names of the platform value classes the coder handles itself
// (NSArray, NSDictionary, NSValue, NSURL, NSString, NSData and their mutable forms) cannot be
// registered. Answers false when the name is taken by one of those, by another registration
// with a different chain, or the chain is empty.
bool registerArchiveClass(const QStringList& classChain, ArchiveFactory factory);

template <class T> bool registerArchiveClass(const QStringList& classChain)
{
    return registerArchiveClass(
        classChain, [](KeyedUnarchiver& coder) -> CodingPtr { return T::initWithCoder(coder); });
}

bool isArchiveClassRegistered(const QString& className);
// The "$classes" chain of a registered class; {className, "NSObject"} for one not registered.
QStringList archiveClassChain(const QString& className);
// The factory of a registered class, or an empty function.
ArchiveFactory archiveClassFactory(const QString& className);

// Objects travel inside plain values (arrays, dictionaries) as a QVariant holding a CodingPtr.
inline QVariant archivedObjectVariant(const CodingPtr& object)
{
    return QVariant::fromValue(object);
}
template <class T> std::shared_ptr<T> objectFromVariant(const QVariant& value)
{
    if (!value.canConvert<CodingPtr>() || value.metaType() != QMetaType::fromType<CodingPtr>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<CodingPtr>());
}

} // namespace mv

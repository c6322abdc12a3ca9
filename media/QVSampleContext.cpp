/*
 * Holds a key-to-value table that is created on the first non-empty set. Setting an empty value
 * removes its key, and any read before the first set returns an empty value.
 */
#include "media/QVSampleContext.h"

#include "TNCodec3/TNResampleContext2.h"

void QVSampleContext::setUserObject(const std::any& object, const QString& key)
{
    if (!object.has_value()) {
        if (_userInfo)
            _userInfo->remove(key);
        return;
    }
    // Only a non-empty set creates the table, so removals and clears never allocate it.
    if (!_userInfo)
        _userInfo = std::make_unique<QHash<QString, std::any>>();
    _userInfo->insert(key, object);
}

std::any QVSampleContext::userObjectForKey(const QString& key) const
{
    if (!_userInfo)
        return {};
    return _userInfo->value(key);
}

void QVSampleContext::clearUserInfo()
{
    if (_userInfo)
        _userInfo->clear();
}

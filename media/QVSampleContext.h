#pragma once
// What a slide's sound fill keeps between requests: the last cache block read (under
// "kQVCurrentAudioBlockInfo"), the converter from the source's format to the buffer's, and whether
// the source's end was reached. No locks: one caller uses a context at a time.

#include <QHash>
#include <QString>
#include <any>
#include <memory>

class TNResampleContext2;

inline const QString kQVCurrentAudioBlockInfo = QStringLiteral("kQVCurrentAudioBlockInfo");

class QVSampleContext {
public:
    static std::shared_ptr<QVSampleContext> init() { return std::make_shared<QVSampleContext>(); }

    // Stores any value (the fill keeps a std::shared_ptr<QVAudioBlockInfo>); an empty value removes the key.
    void setUserObject(const std::any& object, const QString& key);
    // Empty when nothing is stored under the key.
    std::any userObjectForKey(const QString& key) const;
    // The stored value when it is a T; null otherwise.
    template <class T> std::shared_ptr<T> userObjectOfClassForKey(const QString& key) const
    {
        const std::any value = userObjectForKey(key);
        if (const auto* object = std::any_cast<std::shared_ptr<T>>(&value))
            return *object;
        return nullptr;
    }
    void clearUserInfo();

    const std::shared_ptr<TNResampleContext2>& resampleContext() const { return _resampleContext; }
    void setResampleContext(std::shared_ptr<TNResampleContext2> context)
    {
        _resampleContext = std::move(context);
    }
    bool endOfSource() const { return _endOfSource; }
    void setEndOfSource(bool endOfSource) { _endOfSource = endOfSource; }

private:
    std::unique_ptr<QHash<QString, std::any>> _userInfo; // made on first set
    std::shared_ptr<TNResampleContext2> _resampleContext;
    bool _endOfSource = false;
};

using QVSampleContextPtr = std::shared_ptr<QVSampleContext>;

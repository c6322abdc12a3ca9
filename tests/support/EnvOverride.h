#pragma once
// Sets an environment variable for as long as it lives (a null value clears it), then puts back
// what was there.

#include <QByteArray>
#include <QtGlobal>

namespace test_support {

class EnvOverride {
public:
    EnvOverride(const char* name, const char* value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    EnvOverride(const char* name, const QByteArray& value)
        : EnvOverride(name, value.constData())
    {
    }
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

} // namespace test_support

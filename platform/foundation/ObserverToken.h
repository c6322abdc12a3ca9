#pragma once
// The handle of one observer registration (notification centre, observable properties). The
// registration ends when the token is destroyed or removed, whichever comes first; a token that
// outlives the observed object or centre is harmless.

#include <memory>

namespace mv {

class ObserverToken {
public:
    // What a centre or an observed object keeps for one observer.
    class Registration {
    public:
        virtual ~Registration() = default;
        // Ends the registration; safe to call more than once, from any thread, during delivery.
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
    };

    ObserverToken() = default;
    explicit ObserverToken(std::shared_ptr<Registration> registration)
        : m_registration(std::move(registration))
    {
    }
    ~ObserverToken() { remove(); }

    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ObserverToken(ObserverToken&& other) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept
    {
        if (this != &other) {
            remove();
            m_registration = std::move(other.m_registration);
        }
        return *this;
    }

    // Stops the observer. After this returns on the delivering thread it is not called again; a
    // call already running on another thread may still finish.
    void remove()
    {
        if (auto registration = std::move(m_registration))
            registration->cancel();
    }

    // False once removed, or when the observed object or centre is gone.
    bool isActive() const { return m_registration && m_registration->isActive(); }

private:
    std::shared_ptr<Registration> m_registration;
};

} // namespace mv

#pragma once
// One connection to the sound server over libpulse's threaded main loop, shared by the registry,
// the recorder and the player. Synchronous requests take the loop lock and wait on the loop's
// signal; they refuse to run on the loop's own thread, where waiting would never end.

#include "TNAudioControl/TNAudioTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <pulse/pulseaudio.h>
#include <vector>

namespace tnaudio {

// Device ids: a kind in the top bits and the server's index below, so ids never collide between
// sources and sinks, are never 0 (unknown) or 1 (the system object), and use all 32 bits.
constexpr uint32_t kSourceIDBase = 0x10000000;
constexpr uint32_t kSinkIDBase = 0x20000000;
constexpr uint32_t kStreamIDFlag = 0x40000000;
constexpr uint32_t kIndexMask = 0x0FFFFFFF;

inline uint32_t sourceID(uint32_t index)
{
    return kSourceIDBase | (index & kIndexMask);
}
inline uint32_t sinkID(uint32_t index)
{
    return kSinkIDBase | (index & kIndexMask);
}

struct PulseDevice {
    uint32_t id = 0;
    uint32_t index = PA_INVALID_INDEX;
    bool input = false; // a source
    bool monitor = false; // the monitor of a sink
    QByteArray name; // the server's persistent name
    QString description;
    pa_sample_spec spec {};
};

struct PulseSnapshot {
    std::vector<PulseDevice> devices; // sources in server order, then sinks
    QByteArray defaultSource;
    QByteArray defaultSink;

    const PulseDevice* find(uint32_t id) const;
    const PulseDevice* findByName(const QByteArray& name, bool input) const;
};

// The format record for a server sample spec; all zero for an invalid spec.
AudioStreamBasicDescription formatFromSpec(const pa_sample_spec& spec);
// The server sample spec for a linear PCM format; nullopt when the server cannot carry it.
std::optional<pa_sample_spec> specFromFormat(const AudioStreamBasicDescription& format);

class PulseConnection {
public:
    // Connects to the server the environment names (never spawning one). Null when none answers.
    static std::unique_ptr<PulseConnection> open(const char* clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& c)
            : m_loop(c.m_loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    bool inLoopThread() const;
    // True while the context is connected. Call with the lock held.
    bool alive() const;
    // Wakes whoever waits in waitFor or waitUntil. Call with the lock held (callbacks have it).
    void signal();
    // Waits for an operation and releases it; false when it did not complete. Lock held.
    bool waitFor(pa_operation* op);
    // Waits until the predicate holds or the connection dies; false when it died. Lock held.
    bool waitUntil(const std::function<bool()>& done);

    // Runs work on the loop thread and waits for it (inline when already there). Lock held.
    void runInLoop(const std::function<void()>& work);

    // A fresh view of the server's devices and defaults; nullopt when the server does not answer.
    std::optional<PulseSnapshot> snapshot();

    // Called on the loop thread, with the lock held, when the connection dies.
    void setDeathHandler(std::function<void()> handler);
    // Called on the loop thread, with the lock held, for every subscription event.
    void setEventHandler(std::function<void(pa_subscription_event_type_t, uint32_t)> handler);
    // Subscribes to the server's events of the mask; false when the server refuses.
    bool subscribe(pa_subscription_mask_t mask);

private:
    PulseConnection() = default;
    static void contextState(pa_context* c, void* self);
    static void contextEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void()> m_death;
    std::function<void(pa_subscription_event_type_t, uint32_t)> m_event;
};

} // namespace tnaudio

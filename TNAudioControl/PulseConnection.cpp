/*
 * Wraps one libpulse context on a threaded main loop. open creates the loop and context, connects,
 * starts the loop thread and waits under the loop lock until the context is ready or fails.
 * subscribe and snapshot each issue operations whose callbacks write into a record on the caller's
 * stack and signal, while waitFor blocks on the loop's condition until each operation ends. The
 * loop thread calls contextState and contextEvent, which forward to the death and event handlers.
 * formatFromSpec and specFromFormat translate between server sample specs and format records.
 */
#include "TNAudioControl/PulseConnectionPrivate.h"
#include "platform/foundation/Log.h"

#include <chrono>

namespace tnaudio {

namespace {
// How long a server that accepted the socket may take to finish the handshake.
constexpr std::chrono::seconds kConnectTimeout { 10 };
} // namespace

// A linear search; the kind bits keep source and sink ids distinct.
const PulseDevice* PulseSnapshot::find(uint32_t id) const
{
    for (const PulseDevice& d : devices) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

// The input flag keeps apart a source and a sink that share a name.
const PulseDevice* PulseSnapshot::findByName(const QByteArray& name, bool input) const
{
    for (const PulseDevice& d : devices) {
        if (d.input == input && d.name == name)
            return &d;
    }
    return nullptr;
}

AudioStreamBasicDescription formatFromSpec(const pa_sample_spec& spec)
{
    AudioStreamBasicDescription f {};
    if (!pa_sample_spec_valid(&spec))
        return f;
    // Every case but the two 24-in-32 ones keeps the packed flag.
    uint32_t flags = kAudioFormatFlagIsPacked;
    uint32_t bits = 0;
    uint32_t bytes = 0;
    switch (spec.format) {
    case PA_SAMPLE_U8:
        bits = 8, bytes = 1;
        break;
    case PA_SAMPLE_S16LE:
        bits = 16, bytes = 2, flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case PA_SAMPLE_S16BE:
        bits = 16, bytes = 2, flags |= kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;
        break;
    case PA_SAMPLE_S24LE:
        bits = 24, bytes = 3, flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case PA_SAMPLE_S24BE:
        bits = 24, bytes = 3, flags |= kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;
        break;
    case PA_SAMPLE_S24_32LE:
        bits = 24, bytes = 4, flags = kAudioFormatFlagIsSignedInteger; // high bytes unused: not packed
        break;
    case PA_SAMPLE_S24_32BE:
        bits = 24, bytes = 4, flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;
        break;
    case PA_SAMPLE_S32LE:
        bits = 32, bytes = 4, flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case PA_SAMPLE_S32BE:
        bits = 32, bytes = 4, flags |= kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian;
        break;
    case PA_SAMPLE_FLOAT32LE:
        bits = 32, bytes = 4, flags |= kAudioFormatFlagIsFloat;
        break;
    case PA_SAMPLE_FLOAT32BE:
        bits = 32, bytes = 4, flags |= kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian;
        break;
    default:
        return f; // a-law, mu-law: not linear PCM
    }
    f.mSampleRate = spec.rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = flags;
    // For S24_32 stereo this gives 8 bytes per frame with 24 bits per channel.
    f.mBytesPerFrame = bytes * spec.channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = spec.channels;
    f.mBitsPerChannel = bits;
    return f;
}

std::optional<pa_sample_spec> specFromFormat(const AudioStreamBasicDescription& f)
{
    // Refuses what a server spec cannot describe: non-PCM or non-interleaved data, several frames
    // per packet, rates below 1 or above PA_RATE_MAX, too many channels, or frames that do not
    // split evenly into channels.
    if (f.mFormatID != kAudioFormatLinearPCM || f.mFramesPerPacket != 1 || f.mChannelsPerFrame == 0
        || (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || !(f.mSampleRate >= 1)
        || f.mSampleRate > PA_RATE_MAX || f.mChannelsPerFrame > PA_CHANNELS_MAX
        || f.mBytesPerFrame % f.mChannelsPerFrame != 0 || f.mBytesPerPacket != f.mBytesPerFrame)
        return std::nullopt;
    // Bytes per sample, which tells packed 24-bit (3) from 24-bit in 32 (4).
    const uint32_t bytes = f.mBytesPerFrame / f.mChannelsPerFrame;
    const bool big = f.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool isSigned = f.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    pa_sample_format_t format = PA_SAMPLE_INVALID;
    if (isFloat) {
        if (f.mBitsPerChannel == 32 && bytes == 4)
            format = big ? PA_SAMPLE_FLOAT32BE : PA_SAMPLE_FLOAT32LE;
    } else if (f.mBitsPerChannel == 8 && bytes == 1 && !isSigned) {
        format = PA_SAMPLE_U8;
    } else if (isSigned) {
        if (f.mBitsPerChannel == 16 && bytes == 2)
            format = big ? PA_SAMPLE_S16BE : PA_SAMPLE_S16LE;
        else if (f.mBitsPerChannel == 24 && bytes == 3)
            format = big ? PA_SAMPLE_S24BE : PA_SAMPLE_S24LE;
        else if (f.mBitsPerChannel == 24 && bytes == 4)
            format = big ? PA_SAMPLE_S24_32BE : PA_SAMPLE_S24_32LE;
        else if (f.mBitsPerChannel == 32 && bytes == 4)
            format = big ? PA_SAMPLE_S32BE : PA_SAMPLE_S32LE;
    }
    if (format == PA_SAMPLE_INVALID)
        return std::nullopt;
    pa_sample_spec spec { format, uint32_t(f.mSampleRate), uint8_t(f.mChannelsPerFrame) };
    // The rate must be whole: 44100.5 truncates to 44100, which no longer equals the record's
    // rate, so it is refused.
    if (!pa_sample_spec_valid(&spec) || double(spec.rate) != f.mSampleRate)
        return std::nullopt;
    return spec;
}

std::unique_ptr<PulseConnection> PulseConnection::open(const char* clientName)
{
    std::unique_ptr<PulseConnection> c(new PulseConnection);
    // Every early return below leaves cleanup of whatever was made to the destructor.
    c->m_loop = pa_threaded_mainloop_new();
    if (!c->m_loop)
        return nullptr;
    c->m_context = pa_context_new(pa_threaded_mainloop_get_api(c->m_loop), clientName);
    if (!c->m_context)
        return nullptr;
    // The callbacks are set before connecting so no state change is missed; contextState signals
    // the wait below.
    pa_context_set_state_callback(c->m_context, &PulseConnection::contextState, c.get());
    pa_context_set_subscribe_callback(c->m_context, &PulseConnection::contextEvent, c.get());
    // A missing server must fail at once, so the connect neither spawns a daemon nor retries.
    if (pa_context_connect(c->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    if (pa_threaded_mainloop_start(c->m_loop) < 0)
        return nullptr;

    // pa_threaded_mainloop_wait releases this lock while sleeping and retakes it before returning.
    // Declared after c, the lock is released before c is destroyed on any return.
    Lock lock(*c);
    // The state callback signals; the timer keeps a server that accepted but never answers from
    // hanging the caller.
    struct Timeout {
        PulseConnection* c;
        bool expired = false;
    } timeout { c.get() };
    // timeout lives in this stack frame, so the timer is freed before returning; freeing it under
    // the lock keeps its callback from running at the same moment.
    pa_time_event* timer = pa_context_rttime_new(
        c->m_context, pa_rtclock_now() + pa_usec_t(kConnectTimeout.count()) * PA_USEC_PER_SEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
            auto* t = static_cast<Timeout*>(u);
            t->expired = true;
            t->c->signal();
        },
        &timeout);
    pa_context_state_t state;
    // Ends at READY, at a failed or terminated state, or when the timer fires; if the timer could
    // not be made, only the state ends the wait.
    while ((state = pa_context_get_state(c->m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)
        && !timeout.expired)
        pa_threaded_mainloop_wait(c->m_loop);
    if (timer)
        pa_threaded_mainloop_get_api(c->m_loop)->time_free(timer);
    // After a timeout the state is wherever the handshake stopped, so anything short of READY
    // fails.
    if (state != PA_CONTEXT_READY)
        return nullptr;
    return c;
}

PulseConnection::~PulseConnection()
{
    // Clearing the callbacks under the lock keeps the loop thread from reaching the handlers or
    // this object during teardown.
    if (m_loop && m_context) {
        pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_threaded_mainloop_unlock(m_loop);
    }
    // Stopping joins the loop thread, so the context and loop are released only when no callback
    // can still run.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

bool PulseConnection::inLoopThread() const
{
    return pa_threaded_mainloop_in_thread(m_loop);
}

bool PulseConnection::alive() const
{
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

bool PulseConnection::waitFor(pa_operation* op)
{
    if (!op)
        return false;
    // Waiting here would block the very thread that must run the callback, so the operation is
    // dropped.
    if (inLoopThread()) {
        mv::logError("Sound server request made on the loop thread; not waiting.");
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return false;
    }
    // Ends when the operation is done or cancelled, or when the connection dies, which
    // contextState signals.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && alive())
        pa_threaded_mainloop_wait(m_loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // Cancelling keeps a late callback from writing into the caller's stack record after this
    // returns.
    if (!done)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done)
{
    // On the loop thread the predicate is tested once, without waiting.
    if (inLoopThread())
        return done();
    // The predicate is tested before liveness, so a condition already met returns true even on a
    // dead connection.
    while (!done()) {
        if (!alive())
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
    return true;
}

void PulseConnection::runInLoop(const std::function<void()>& work)
{
    if (inLoopThread()) {
        work();
        return;
    }
    struct Job {
        PulseConnection* c;
        const std::function<void()>* work;
        bool done = false;
    } job { this, &work };
    // The job record lives in this stack frame; the wait below keeps the frame alive until the
    // loop has run it.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(m_loop),
        [](pa_mainloop_api*, void* u) {
            auto* job = static_cast<Job*>(u);
            (*job->work)();
            job->done = true;
            job->c->signal();
        },
        &job);
    // The loop runs whatever the context's state, so the job always comes.
    while (!job.done)
        pa_threaded_mainloop_wait(m_loop);
}

void PulseConnection::setDeathHandler(std::function<void()> handler)
{
    m_death = std::move(handler);
}

void PulseConnection::setEventHandler(std::function<void(pa_subscription_event_type_t, uint32_t)> handler)
{
    m_event = std::move(handler);
}

bool PulseConnection::subscribe(pa_subscription_mask_t mask)
{
    // The record is on the stack; waitFor cancels an operation that does not complete, so the
    // callback never writes into it after return.
    struct Result {
        PulseConnection* c;
        bool ok = false;
    } r { this };
    Lock lock(*this);
    pa_operation* op = pa_context_subscribe(
        m_context, mask,
        [](pa_context*, int success, void* u) {
            auto* r = static_cast<Result*>(u);
            r->ok = success;
            r->c->signal();
        },
        &r);
    // True only when the operation completed and the server reported success.
    return waitFor(op) && r.ok;
}

void PulseConnection::contextState(pa_context* c, void* self)
{
    auto* me = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    // The handler runs before the signal, so a woken waiter finds its effects done and alive()
    // false.
    if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && me->m_death)
        me->m_death();
    // Every state change wakes waiters, including the intermediate states open waits through.
    me->signal();
}

void PulseConnection::contextEvent(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* self)
{
    auto* me = static_cast<PulseConnection*>(self);
    // Events that arrive with no handler set are dropped.
    if (me->m_event)
        me->m_event(t, index);
}

std::optional<PulseSnapshot> PulseConnection::snapshot()
{
    struct Collect {
        PulseConnection* c;
        PulseSnapshot s;
        std::vector<PulseDevice> sinks;
    } r { this, {}, {} };
    Lock lock(*this);
    // A dead context would never answer, so no request is sent.
    if (!alive())
        return std::nullopt;
    // The three requests run at once; each callback signals once (the lists at their end), so the
    // waits below can take them in any order.
    pa_operation* server = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* i, void* u) {
            auto* r = static_cast<Collect*>(u);
            if (i) {
                r->s.defaultSource = i->default_source_name ? i->default_source_name : "";
                r->s.defaultSink = i->default_sink_name ? i->default_sink_name : "";
            }
            r->c->signal();
        },
        &r);
    pa_operation* sources = pa_context_get_source_info_list(
        m_context,
        [](pa_context*, const pa_source_info* i, int eol, void* u) {
            auto* r = static_cast<Collect*>(u);
            // eol is nonzero both at the end of the list and on error, when i is null, so it is
            // tested before i is touched.
            if (eol) {
                r->c->signal();
                return;
            }
            PulseDevice d;
            d.id = sourceID(i->index);
            d.index = i->index;
            d.input = true;
            // A source that is a sink's monitor carries that sink's index.
            d.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
            d.name = i->name ? i->name : "";
            // The description falls back to the name.
            d.description = QString::fromUtf8(i->description ? i->description : i->name);
            d.spec = i->sample_spec;
            r->s.devices.push_back(std::move(d));
        },
        &r);
    // Sinks collect in their own list so the devices end up sources first, whatever order the
    // replies arrive in.
    pa_operation* sinks = pa_context_get_sink_info_list(
        m_context,
        [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* r = static_cast<Collect*>(u);
            if (eol) {
                r->c->signal();
                return;
            }
            PulseDevice d;
            d.id = sinkID(i->index);
            d.index = i->index;
            d.name = i->name ? i->name : "";
            d.description = QString::fromUtf8(i->description ? i->description : i->name);
            d.spec = i->sample_spec;
            r->sinks.push_back(std::move(d));
        },
        &r);
    // The bitwise & runs all three waits even after one fails, so every operation is released or
    // cancelled before r leaves scope.
    const bool ok = waitFor(server) & waitFor(sources) & waitFor(sinks);
    if (!ok)
        return std::nullopt;
    for (PulseDevice& d : r.sinks)
        r.s.devices.push_back(std::move(d));
    // Moves the snapshot out of the stack record.
    return std::move(r.s);
}

} // namespace tnaudio

/*
 * Exercises TNAudioControl against a live PulseAudio server kept by PulseDaemon, whose sources and
 * sinks the tests name by description. The control is checked as a device directory: it lists
 * inputs, translates between ids, names, UIDs and channel counts, reports defaults and stream
 * formats, and answers raw property reads in the size-then-data style. The listener tests send
 * device-change notices and then pump the Qt event loop with pumpFor or pumpUntil, because the
 * delegate is told later, on the main thread. LogCapture collects log lines so failures can be
 * checked by their messages, and NoServer covers the case with no server to reach.
 */
#include "TNAudioControl/TNAudioControl.h"

#include "PulseDaemon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

using namespace testaudio;

namespace {

// Records every device-change notice: the count, whether all of them ran on the application's main
// thread, and the input list as the control reports it from inside the last call.
class CountingDelegate : public TNAudioControlDelegate {
public:
    void audioControlInputDeviceChanged(TNAudioControl* control) override
    {
        ++calls;
        // The flag is ANDed, so a single call on another thread leaves it false for the rest of
        // the test.
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        // Reading the list inside the callback shows that the control has already rebuilt it by
        // the time the delegate is told.
        names = control->inputDevicesName();
    }
    int calls = 0;
    bool onMainThread = true;
    QStringList names;
};

class TNAudioControlTest : public testing::Test {
protected:
    // Fixture tests need the shared server, and failing here ends the test before any control is
    // built.
    void SetUp() override { ASSERT_TRUE(PulseDaemon::instance().running()); }
};

} // namespace

TEST_F(TNAudioControlTest, ListsTheServersInputsByDescriptionWithoutMonitorsOrSoundflower)
{
    TNAudioControl control;
    const QStringList names = control.inputDevicesName();
    // The three sources not named after Soundflower; the sinks' monitors are outputs, not inputs.
    EXPECT_TRUE(names.contains(kPipeSourceDescription));
    EXPECT_TRUE(names.contains(kQuietSourceDescription));
    EXPECT_TRUE(names.contains(QStringLiteral("soundFLOWER2ch"))); // the rule is case-sensitive
    // A description holding "Soundflower" in that exact case is dropped, even when the word sits
    // in the middle of the name.
    EXPECT_FALSE(names.contains(QStringLiteral("MySoundflowerIn")));
    // On failure, the message lists the names the control did give.
    EXPECT_EQ(names.size(), 3) << names.join(QStringLiteral(", ")).toStdString();

    // Each record carries exactly three keys, and looking up its id, its name or its channel count
    // in either direction agrees with the record.
    for (const QVariantMap& record : control.inputDevices()) {
        EXPECT_EQ(record.size(), 3);
        const uint32_t id = record.value(kTNAudioDeviceID).toUInt();
        const QString name = record.value(kTNAudioDeviceName).toString();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(control.deviceIDFromName(name), id);
        EXPECT_EQ(control.deviceIDToName(id), name);
        EXPECT_EQ(
            control.deviceInputChannelCountFromID(id), record.value(kTNAudioDeviceInputChannel).toInt());
    }
    // The pipe source is stereo and the quiet source is mono.
    EXPECT_EQ(control.deviceInputChannelCountFromName(kPipeSourceDescription), 2);
    EXPECT_EQ(control.deviceInputChannelCountFromName(kQuietSourceDescription), 1);
}

// The pipe source's id is above 0xFFFF, so cutting it to its low 16 bits must find nothing;
// lookups compare the full 32-bit value.
TEST_F(TNAudioControlTest, DeviceIdsUseAllThirtyTwoBitsSoLookupsAboveSixteenBitsMatch)
{
    TNAudioControl control;
    const uint32_t id = control.deviceIDFromName(kPipeSourceDescription);
    ASSERT_NE(id, 0u);
    EXPECT_GT(id, 0xFFFFu); // a 16-bit id would collide once the server's indexes grow
    EXPECT_EQ(control.deviceIDToName(id), kPipeSourceDescription);
    EXPECT_EQ(control.deviceIDToName(id & 0xFFFF), QString());
}

TEST_F(TNAudioControlTest, DefaultDevicesComeFromTheServer)
{
    TNAudioControl control;
    const uint32_t input = control.defaultDeviceID();
    // The default input is the quiet source and the default output is a different device. A UID is
    // the server's own name for a device, not its description.
    EXPECT_EQ(input, control.deviceIDFromName(kQuietSourceDescription));
    EXPECT_EQ(control.defaultDeviceName(), kQuietSourceDescription);
    const uint32_t output = control.defaultOutputDeviceID();
    EXPECT_NE(output, 0u);
    EXPECT_NE(output, input);
    EXPECT_EQ(TNAudioControl::deviceUIDFromID(output), QStringLiteral("pipesink"));
    EXPECT_EQ(TNAudioControl::deviceUIDFromID(input), QStringLiteral("quiet"));
}

// Unknown names give id 0, and unknown ids give an empty name and 0 channels; each failed lookup
// writes a log line instead of failing loudly.
TEST_F(TNAudioControlTest, UnknownNamesAndIdsAnswerEmptyWithTheLogLines)
{
    TNAudioControl control;
    LogCapture log;
    EXPECT_EQ(control.deviceIDFromName(QStringLiteral("No Such Mic")), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("Can't find input device with name: No Such Mic")));
    EXPECT_EQ(control.deviceInputChannelCountFromName(QStringLiteral("No Such Mic")), 0);
    EXPECT_EQ(control.deviceIDToName(0x0FFFFFF0), QString());
    EXPECT_EQ(control.deviceInputChannelCountFromID(0x0FFFFFF0), 0);
    EXPECT_EQ(TNAudioControl::deviceUIDFromID(0), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Can get uid")));

    // Device 0 (what an unknown name gives) has no stream and no format.
    EXPECT_TRUE(control.deviceAvaliablePhysicalFormatFromName(QStringLiteral("No Such Mic")).isEmpty());
    // The format of device 0 comes back zero-filled. The two log lines show the property read
    // failing and the stream-count check rejecting it.
    const AudioStreamBasicDescription none = control.deviceCurrentPhysicalFormatFromID(0);
    const AudioStreamBasicDescription zero {};
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof zero), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed get property data.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Only support 1 stream.")));
}

TEST_F(TNAudioControlTest, FormatsAndRatesOfAnInputDescribeItsServerFormat)
{
    TNAudioControl control;
    // The pipe source is 48 kHz stereo, signed 16-bit packed PCM: 2 channels × 2 bytes give 4
    // bytes per frame, and one frame per packet gives 4 bytes per packet.
    const AudioStreamBasicDescription f = control.deviceCurrentPhysicalFormatFromName(kPipeSourceDescription);
    EXPECT_EQ(f.mSampleRate, 48000.0);
    EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(f.mBytesPerPacket, 4u);
    EXPECT_EQ(f.mFramesPerPacket, 1u);
    EXPECT_EQ(f.mBytesPerFrame, 4u);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ(f.mBitsPerChannel, 16u);
    const AudioStreamBasicDescription v = control.deviceCurrentVirtualFormatFromName(kPipeSourceDescription);
    // On this server the virtual format and the physical format are identical byte for byte.
    EXPECT_EQ(std::memcmp(&f, &v, sizeof f), 0);

    const QList<QByteArray> formats = control.deviceAvaliablePhysicalFormatFromName(kPipeSourceDescription);
    ASSERT_EQ(formats.size(), 1);
    // 56 bytes is one AudioStreamRangedDescription: the 40-byte format followed by a minimum and a
    // maximum sample rate of 8 bytes each.
    ASSERT_EQ(formats[0].size(), 56);
    AudioStreamRangedDescription ranged;
    // The list holds raw struct bytes, so they are copied back into the struct to compare its
    // format part.
    std::memcpy(&ranged, formats[0].constData(), sizeof ranged);
    EXPECT_EQ(std::memcmp(&ranged.mFormat, &f, sizeof f), 0);
    EXPECT_EQ(ranged.mSampleRateRange.mMaximum, 48000.0);

    // The quiet source offers only 44.1 kHz, and the pipe source's default rate is its 48 kHz
    // server rate.
    EXPECT_EQ(control.deviceAvaliableNominalSampleRateRangesFromName(kQuietSourceDescription),
        QList<double> { 44100 });
    EXPECT_EQ(control.defaultDeviceSampleRateFromName(kPipeSourceDescription), 48000.0);
}

TEST_F(TNAudioControlTest, PropertyReadsFollowTheSizeThenDataProtocol)
{
    TNAudioControl control;
    const AudioObjectPropertyAddress devices { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeInput,
        kAudioObjectPropertyElementMain };
    EXPECT_TRUE(control.hasProperty(devices, kAudioObjectSystemObject));
    // The size is in bytes, four per device id.
    const uint32_t size = control.propertyDataSize(devices, 0, nullptr, kAudioObjectSystemObject);
    // Six sources (two of them the sinks' monitors) and two sinks.
    EXPECT_EQ(size, 4u * 8u);
    std::vector<uint32_t> ids(size / 4, 0);
    // io goes in as the buffer's capacity and comes back as the number of bytes written; equal
    // values mean the whole list fit.
    uint32_t io = size;
    control.propertyData(devices, 0, nullptr, &io, ids.data(), kAudioObjectSystemObject);
    EXPECT_EQ(io, size);
    EXPECT_NE(std::find(ids.begin(), ids.end(), control.defaultDeviceID()), ids.end());

    // An output has no input stream configuration worth listing.
    const AudioObjectPropertyAddress layout { kAudioDevicePropertyStreamConfiguration,
        kAudioObjectPropertyScopeInput, kAudioObjectPropertyElementMain };
    // Starting count at 99 shows that the call wrote zero rather than leaving the value alone.
    uint32_t count = 99;
    uint32_t countSize = 4;
    control.propertyData(layout, 0, nullptr, &countSize, &count, control.defaultOutputDeviceID());
    EXPECT_EQ(count, 0u);

    LogCapture log;
    // A selector the control does not handle leaves the 0xABCD marker as it was and only writes a
    // log line.
    uint32_t untouched = 0xABCD;
    uint32_t untouchedSize = 4;
    control.propertyData({ TNFourCC("zzzz"), kAudioObjectPropertyScopeGlobal, 0 }, 0, nullptr, &untouchedSize,
        &untouched, kAudioObjectSystemObject);
    EXPECT_EQ(untouched, 0xABCDu);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed get property data.")));
}

// Loads a null source through pactl and waits until the delegate's own list shows it, then unloads
// it and waits for a later call whose list lacks it.
TEST_F(TNAudioControlTest, HotPluggedInputsRebuildTheListAndTellTheDelegateOnTheMainThread)
{
    TNAudioControl control;
    CountingDelegate delegate;
    control.setDelegate(&delegate);
    PulseDaemon& daemon = PulseDaemon::instance();
    QString module;
    // pactl prints the new module's index into module, and trimmed() removes the whitespace around
    // it before it is passed to unload-module.
    ASSERT_TRUE(
        daemon.pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                         QStringLiteral("source_name=hotplug"), QStringLiteral("description=HotMic") },
            &module));
    ASSERT_TRUE(pumpUntil([&] { return delegate.names.contains(QStringLiteral("HotMic")); }));
    EXPECT_TRUE(control.inputDevicesName().contains(QStringLiteral("HotMic")));
    // Remembering the count makes the unplug wait require a newer call than the one the plug
    // caused.
    const int afterPlug = delegate.calls;
    EXPECT_GE(afterPlug, 1);

    ASSERT_TRUE(daemon.pactl({ QStringLiteral("unload-module"), module.trimmed() }));
    ASSERT_TRUE(pumpUntil(
        [&] { return delegate.calls > afterPlug && !delegate.names.contains(QStringLiteral("HotMic")); }));
    EXPECT_FALSE(control.inputDevicesName().contains(QStringLiteral("HotMic")));
    EXPECT_TRUE(delegate.onMainThread);
}

// Calls the listener directly with three addresses, two of them the device list. Each device-list
// address rebuilds the list once, and the default-input address is only logged as unknown.
TEST_F(TNAudioControlTest, EachDeviceListAddressOfAListenerCallRebuildsOnce)
{
    TNAudioControl control;
    CountingDelegate delegate;
    control.setDelegate(&delegate);
    LogCapture log;
    const AudioObjectPropertyAddress addresses[] = {
        { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0 },
        { kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal, 0 },
        { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0 },
    };
    // The control itself goes in as the client data, and the listener answers 0 without calling
    // the delegate during the call.
    EXPECT_EQ(AOPropertyListenerProc(kAudioObjectSystemObject, 3, addresses, &control), 0);
    EXPECT_EQ(delegate.calls, 0); // delivered later, on the main thread
    // 100 ms of event-loop pumping lets the queued rebuilds reach the delegate.
    pumpFor(100);
    EXPECT_EQ(delegate.calls, 2);
    EXPECT_EQ(
        log.lines().count(QStringLiteral("AOPropertyListenerProc: kAudioHardwarePropertyDevices\n")), 2);
    EXPECT_EQ(log.lines().count(QStringLiteral("AOPropertyListenerProc: unknown message")), 1);
}

// A notice queued for a control that is destroyed before the event loop runs must reach no
// delegate. The delegate outlives the control here, so a stray call would be counted.
TEST_F(TNAudioControlTest, AListenerCallForADestroyedControlIsDropped)
{
    auto control = std::make_unique<TNAudioControl>();
    CountingDelegate delegate;
    control->setDelegate(&delegate);
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
        0 };
    AOPropertyListenerProc(kAudioObjectSystemObject, 1, &address, control.get());
    control.reset();
    pumpFor(50);
    EXPECT_EQ(delegate.calls, 0);
}

// With NoServer in effect, the control comes up empty, with zero defaults and a log line, and the
// timer checks that it gives up in under three seconds.
TEST(TNAudioControlNoServer, WithoutAServerTheListIsEmptyAtOnceWithTheLogLine)
{
    NoServer none;
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    TNAudioControl control;
    EXPECT_TRUE(control.inputDevicesName().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("No audio input devices.")));
    EXPECT_EQ(control.defaultDeviceID(), 0u);
    EXPECT_EQ(control.defaultOutputDeviceID(), 0u);
    EXPECT_EQ(control.defaultDeviceName(), QString());
    // Failing, not waiting out a connect timeout.
    EXPECT_LT(timer.elapsed(), 3000);
}

// Each case names the rate chosen from an unordered list: 44100 wins over 48000 and 22050, 48000
// over 96000, 32000 over 16000 and 8000 over 11025. A lone 22050 is taken as it is, and
// 44100.000001 is matched as 44100.
TEST(TNAudioControlRates, DefaultSampleRatePrefersTheUsualRatesInOrder)
{
    struct Case {
        QList<double> rates;
        double expected;
    };
    const Case cases[] = {
        { { 22050.0, 48000.0, 44100.0 }, 44100.0 },
        { { 22050.0 }, 22050.0 },
        { { 16000.0, 32000.0 }, 32000.0 },
        { { 96000.0, 48000.0 }, 48000.0 },
        { { 44100.000001 }, 44100.0 },
        { { 8000.0, 11025.0 }, 8000.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNAudioControl::defaultSampleRateFromArray(c.rates), c.expected);
    LogCapture log;
    // An empty list gives 0 and a log line.
    EXPECT_EQ(TNAudioControl::defaultSampleRateFromArray({}), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("None sample rate can support.")));
    // A 1 Hz gap is outside the tolerance that accepted 44100.000001.
    EXPECT_FALSE(TNAudioControl::supportSamplerate(44100.0, { 44101.0 }));
}

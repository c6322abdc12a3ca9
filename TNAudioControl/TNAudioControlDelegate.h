#pragma once
// What the device registry tells its delegate.

class TNAudioControl;

class TNAudioControlDelegate {
public:
    virtual ~TNAudioControlDelegate() = default;
    // On the main thread, after the input-device list was rebuilt for a change of the system's devices.
    virtual void audioControlInputDeviceChanged(TNAudioControl* control) = 0;
};

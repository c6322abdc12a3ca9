/*
 * Supplies the default sound output. It is a thin wrapper that forwards each call to a
 * TNAudioPlayer it owns, and audioPlayer makes a fresh one on each call.
 */
#include "views/QVPlayerAudioOutput.h"

#include "TNAudioControl/TNAudioPlayer.h"

namespace {

class TNAudioPlayerOutput final : public QVPlayerAudioOutput {
public:
    bool playWithDataFormat(const AudioStreamBasicDescription* format) override
    {
        return m_player.playWithDataFormat(format);
    }
    void stop() override { m_player.stop(); }
    void setDelegate(TNAudioPlayerDelegate* delegate) override { m_player.setDelegate(delegate); }
    uint64_t underflowCount() const override { return m_player.underflowCount(); }

private:
    TNAudioPlayer m_player;
};

} // namespace

std::unique_ptr<QVPlayerAudioOutput> QVPlayerAudioOutput::audioPlayer()
{
    return std::make_unique<TNAudioPlayerOutput>();
}

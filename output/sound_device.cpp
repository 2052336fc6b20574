// The sound device and the secondary buffers of the AudioOutputs.
#include "output/sound_device.h"
#include "output/audio_output.h"
#include "platform/system/sysinfo.h"

namespace
{

// Speaker masks by channel count, in the channel order of the decoded PCM. Three channels are
// left, right and low frequency (0x0B), not a centre channel.
DWORD speaker_mask(int channels)
{
    // Gives 0 for 1 or 2 channels, which sound_buffer_create never asks for. Five channels are
    // left, right, low frequency, back left and back right, with no centre.
    switch (channels) {
    case 3:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY;
    case 4:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 5:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT |
               SPEAKER_BACK_RIGHT;
    case 6:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    default:
        return 0;
    }
}

} // namespace

int sound_device_create(HWND window, IDirectSound** device)
{
    if (device == nullptr)
        return 0;
    // The default device (null GUID). A success that yields no device still counts as a failure.
    if (FAILED(DirectSoundCreate(nullptr, device, nullptr)) || *device == nullptr) {
        *device = nullptr;
        return 0;
    }
    (*device)->SetCooperativeLevel(window, DSSCL_PRIORITY);
    return 1;
}

void sound_device_watch_cancel(const std::atomic<int32_t>* cancel)
{
    DirectSoundSetOpenCancel(cancel);
}

int sound_buffer_create(IDirectSound* device, AudioOutput* output, int channels, int sample_rate,
                        int buffer_bytes)
{
    if (device == nullptr || output == nullptr || channels < 1)
        return 0;
    // Above six channels there is no speaker mask.
    if (channels > 6)
        return 0;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return 0;
    DWORD flags =
        DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;
    // DSBCAPS_TRUEPLAYPOSITION is asked for only when the major version is 6 or higher.
    if (version.dwMajorVersion >= 6)
        flags |= DSBCAPS_TRUEPLAYPOSITION;

    WAVEFORMATEXTENSIBLE format = {};
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.nChannels = WORD(channels);
    format.Format.nSamplesPerSec = DWORD(sample_rate);
    // 16-bit samples take 2 bytes per channel. Six channels at 48000 Hz give 12-byte blocks and
    // 576000 bytes per second.
    format.Format.nBlockAlign = WORD(2 * channels);
    format.Format.nAvgBytesPerSec = DWORD(2 * channels) * DWORD(sample_rate);
    format.Format.wBitsPerSample = 16;
    if (channels >= 3) {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // cbSize counts the bytes that follow WAVEFORMATEX in the extensible format.
        format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format.Samples.wValidBitsPerSample = 16;
        format.dwChannelMask = speaker_mask(channels);
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        // Sound-card memory is asked for only for the extensible formats, and it is the only
        // request that gets a second try.
        flags |= DSBCAPS_LOCHARDWARE;
    }

    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = DWORD(buffer_bytes);
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format.Format;
    output->sound_buffer = nullptr;
    if (SUCCEEDED(device->CreateSoundBuffer(&desc, &output->sound_buffer, nullptr)) &&
        output->sound_buffer != nullptr)
        return 1;
    output->sound_buffer = nullptr;
    // A refusal without the hardware flag is final.
    if (!(desc.dwFlags & DSBCAPS_LOCHARDWARE))
        return 0;
    // No sound-card buffer for this format: mix in software instead.
    desc.dwFlags &= ~DWORD(DSBCAPS_LOCHARDWARE);
    if (SUCCEEDED(device->CreateSoundBuffer(&desc, &output->sound_buffer, nullptr)) &&
        output->sound_buffer != nullptr)
        return 1;
    output->sound_buffer = nullptr;
    return 0;
}

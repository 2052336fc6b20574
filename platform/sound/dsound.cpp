// The DirectSound stand-in: the device, buffer creation with the service's checks, and the
// buffer methods over a sink (platform/sound_sink.h).
#include "platform/sound/dsound.h"
#include "platform/sound/sound_sink.h"
#include "platform/test_hooks.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// The subformat GUID that check_format compares an extensible format against, byte by byte.
const GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

namespace
{

// Test hooks' state.
std::mutex hook_lock;
std::string forced_sink; // empty: the environment decides
// Set by qv_test_sound_set_sink with a name and cleared by passing it null; only while it is set
// is forced_sink consulted.
bool sink_forced = false;
// One record per CreateSoundBuffer call, whether it succeeded or failed, in call order; read and
// cleared by the test hooks.
std::vector<QvSoundBufferRequest> requests;
// Counts of calls still to fail: each Lock (fail_lock) or GetCurrentPosition (fail_position) takes
// one through sound_hook_take and answers DSERR_BUFFERLOST.
std::atomic<int> fail_lock{0};
std::atomic<int> fail_position{0};

// Picks the sink: a forced name first, then QV_SOUND_SINK when set and non-empty, else "sdl".
// "none" gives null, which makes DirectSoundCreate fail with DSERR_NODRIVER, and any unknown name,
// such as "foo", falls to the SDL sink.
const SoundSinkOps* chosen_sink()
{
    std::string name;
    {
        // The name is copied under the lock so getenv and the comparisons run without holding it.
        std::lock_guard<std::mutex> guard(hook_lock);
        if (sink_forced)
            name = forced_sink;
    }
    if (name.empty()) {
        const char* env = std::getenv("QV_SOUND_SINK");
        name = env != nullptr && env[0] != '\0' ? env : "sdl";
    }
    if (name == "none")
        return nullptr;
    if (name == "virtual")
        return &SOUND_SINK_VIRTUAL;
    return &SOUND_SINK_SDL;
}

// Records what the caller asked for. The format copy is the 18-byte packed WAVEFORMATEX, or the
// 40-byte extensible record only when the tag says extensible and cbSize is at least 22 (40 - 18),
// so a record declaring less trailing data is copied only as its head.
void log_request(const DSBUFFERDESC* desc, HRESULT result)
{
    QvSoundBufferRequest request = {};
    request.result = result;
    if (desc != nullptr) {
        request.flags = desc->dwFlags;
        request.bytes = desc->dwBufferBytes;
        request.desc_size = desc->dwSize;
        if (desc->lpwfxFormat != nullptr) {
            size_t bytes = sizeof(WAVEFORMATEX);
            if (desc->lpwfxFormat->wFormatTag == WAVE_FORMAT_EXTENSIBLE && desc->lpwfxFormat->cbSize >= 22)
                bytes = sizeof(WAVEFORMATEXTENSIBLE);
            std::memcpy(&request.format, desc->lpwfxFormat, bytes);
        }
    }
    std::lock_guard<std::mutex> guard(hook_lock);
    requests.push_back(request);
}

// The checks the service makes of a secondary buffer's wave format.
HRESULT check_format(const WAVEFORMATEX* format)
{
    if (format == nullptr)
        return DSERR_INVALIDPARAM;
    int channels = format->nChannels;
    int bits = format->wBitsPerSample;
    if (format->wFormatTag == WAVE_FORMAT_PCM) {
        if (channels < 1 || channels > 2)
            return DSERR_BADFORMAT;
    } else if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible record needs cbSize of at least 22, the bytes after the 18-byte head.
        if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
            return DSERR_INVALIDPARAM;
        const WAVEFORMATEXTENSIBLE* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        // Compared as bytes: the record is packed, so its GUID may sit off its alignment.
        const uint8_t* sub_format =
            reinterpret_cast<const uint8_t*>(format) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat);
        if (std::memcmp(sub_format, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID)) != 0)
            return DSERR_BADFORMAT;
        if (channels < 1 || channels > 8)
            return DSERR_BADFORMAT;
        int valid = ext->Samples.wValidBitsPerSample;
        // Valid bits must lie in 1..container bits: a 16-bit container with 12 valid bits passes,
        // with 20 it fails.
        if (valid == 0 || valid > bits)
            return DSERR_INVALIDPARAM;
        DWORD mask = ext->dwChannelMask;
        // A zero mask is accepted; otherwise one speaker bit per channel, so stereo with 0x3
        // passes and stereo with 0x7 fails.
        if (mask != 0 && std::popcount(mask) != channels)
            return DSERR_INVALIDPARAM;
    } else {
        return DSERR_BADFORMAT;
    }
    // Checked after the tag-specific tests, so an unknown tag reports DSERR_BADFORMAT whatever its
    // bit depth.
    if (bits != 8 && bits != 16)
        return DSERR_BADFORMAT;
    // Stereo 16-bit needs 2 * 16 / 8 = 4; at 44100 Hz the byte rate below must then be 176400.
    if (format->nBlockAlign != channels * bits / 8)
        return DSERR_INVALIDPARAM;
    if (format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    if (format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT check_desc(const DSBUFFERDESC* desc)
{
    // dwSize must match exactly, so a larger or smaller record is refused.
    if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
        return DSERR_UNSUPPORTED;
    // At most one of the three location flags may be set.
    if ((desc->dwFlags & DSBCAPS_LOCHARDWARE) && (desc->dwFlags & (DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER)))
        return DSERR_INVALIDPARAM;
    if ((desc->dwFlags & DSBCAPS_LOCSOFTWARE) && (desc->dwFlags & DSBCAPS_LOCDEFER))
        return DSERR_INVALIDPARAM;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    HRESULT format = check_format(desc->lpwfxFormat);
    if (FAILED(format))
        return format;
    // No sound-card memory here: the caller's software fallback takes over.
    if (desc->dwFlags & DSBCAPS_LOCHARDWARE)
        return DSERR_UNSUPPORTED;
    return DS_OK;
}

// Used for the last Release and for a buffer whose sink open failed; the device is released last,
// since that Release may free the device when this buffer held its last reference.
void free_buffer(IDirectSoundBuffer* buffer)
{
    DsBufferState* state = buffer->state_;
    // The sink lets go first, so no callback can read the memory freed below.
    if (state->sink != nullptr)
        state->sink->buffer_close(state);
    std::free(state->data);
    // Read before the state is deleted; it is null when the buffer never reached the AddRef in
    // CreateSoundBuffer, so no Release is made for a reference never taken.
    IDirectSound* device = state->device;
    delete state;
    delete buffer;
    if (device != nullptr)
        device->Release();
}

// Brings the play cursor up to now; returns the write cursor.
DWORD current_write_cursor(DsBufferState* state)
{
    // Caller holds the buffer's lock. A stopped buffer answers its play cursor for both cursors.
    if (!state->playing)
        return state->position;
    // advance can stop a non-looping buffer that reached its end, so playing is tested again
    // before asking the sink.
    state->sink->advance(state);
    return state->playing ? state->sink->write_cursor(state) : state->position;
}

} // namespace

// Decrements only while the count is positive; compare_exchange_weak reloads left on failure, so
// concurrent callers take exactly the count set. With 2 set, the first two calls answer true and
// the third false.
bool sound_hook_take(std::atomic<int>& count)
{
    int left = count.load();
    while (left > 0 && !count.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

// ---- Device -------------------------------------------------------------------------------

HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* out, void* outer)
{
    // *out is cleared before the other checks, so every failure after this leaves it null.
    if (out == nullptr)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr)
        return DSERR_NOAGGREGATION;
    if (device != nullptr)
        return DSERR_NODRIVER;
    const SoundSinkOps* sink = chosen_sink();
    if (sink == nullptr || !sink->device_open())
        return DSERR_NODRIVER;
    IDirectSound* ds = new (std::nothrow) IDirectSound;
    DsDeviceState* state = new (std::nothrow) DsDeviceState;
    // Either allocation failing undoes the other and closes the sink device opened above.
    if (ds == nullptr || state == nullptr) {
        delete ds;
        delete state;
        sink->device_close();
        return DSERR_OUTOFMEMORY;
    }
    state->refs.store(1);
    // Level 0 marks SetCooperativeLevel as not yet called; CreateSoundBuffer then answers
    // DSERR_PRIOLEVELNEEDED.
    state->level = 0;
    state->sink = sink;
    ds->state_ = state;
    *out = ds;
    return DS_OK;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND, DWORD level)
{
    // Accepts the four levels 1..4; the window is ignored.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return DSERR_INVALIDPARAM;
    state_->level = level;
    return DS_OK;
}

HRESULT IDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, void* outer)
{
    // Even a call without an out pointer is logged.
    if (out == nullptr) {
        log_request(desc, DSERR_INVALIDPARAM);
        return DSERR_INVALIDPARAM;
    }
    *out = nullptr;
    HRESULT result = outer != nullptr ? DSERR_NOAGGREGATION : check_desc(desc);
    // The level is checked only for a valid description, so a bad one reports its own error first.
    if (SUCCEEDED(result) && state_->level == 0)
        result = DSERR_PRIOLEVELNEEDED;
    if (FAILED(result)) {
        log_request(desc, result);
        return result;
    }

    // desc is non-null here: check_desc refused a null one.
    const WAVEFORMATEX* format = desc->lpwfxFormat;
    IDirectSoundBuffer* buffer = new (std::nothrow) IDirectSoundBuffer;
    DsBufferState* state = new (std::nothrow) DsBufferState;
    // calloc makes the buffer start zero-filled.
    uint8_t* data = static_cast<uint8_t*>(std::calloc(desc->dwBufferBytes, 1));
    if (buffer == nullptr || state == nullptr || data == nullptr) {
        delete buffer;
        delete state;
        std::free(data);
        log_request(desc, DSERR_OUTOFMEMORY);
        return DSERR_OUTOFMEMORY;
    }
    state->refs.store(1);
    // Sink and device stay null until buffer_open succeeds, so free_buffer below neither closes a
    // sink buffer nor releases the device.
    state->device = nullptr;
    state->sink = nullptr;
    state->sink_data = nullptr;
    state->data = data;
    state->size = desc->dwBufferBytes;
    state->flags = desc->dwFlags;
    std::memset(&state->format, 0, sizeof state->format);
    // Copies 40 bytes for the extensible tag or 18 otherwise; the rest of the field stays zero
    // from the memset.
    std::memcpy(&state->format, format,
                format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                             : sizeof(WAVEFORMATEX));
    state->block_align = format->nBlockAlign;
    state->sample_rate = int(format->nSamplesPerSec);
    state->channels = format->nChannels;
    state->bits = format->wBitsPerSample;
    state->playing = false;
    state->looping = false;
    state->position = 0;
    state->locks_out = 0;
    state->locked_from = 0;
    state->locked_bytes = 0;
    buffer->state_ = state;

    if (!state_->sink->buffer_open(state)) {
        free_buffer(buffer);
        log_request(desc, DSERR_ALLOCATED);
        return DSERR_ALLOCATED;
    }
    // The device's AddRef pairs with the Release in free_buffer, so the device outlives each of
    // its buffers.
    state->sink = state_->sink;
    AddRef();
    state->device = this;
    log_request(desc, DS_OK);
    *out = buffer;
    return DS_OK;
}

ULONG IDirectSound::AddRef()
{
    return state_->refs.fetch_add(1) + 1;
}

ULONG IDirectSound::Release()
{
    // Returns the new count; the last Release closes the sink's device.
    ULONG left = state_->refs.fetch_sub(1) - 1;
    if (left == 0) {
        state_->sink->device_close();
        delete state_;
        delete this;
    }
    return left;
}

// ---- Buffer -------------------------------------------------------------------------------

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2,
                                 DWORD* bytes2, DWORD flags)
{
    // The outputs are cleared before any later failure returns.
    if (region1 == nullptr || bytes1 == nullptr)
        return DSERR_INVALIDPARAM;
    *region1 = nullptr;
    *bytes1 = 0;
    if (region2 != nullptr)
        *region2 = nullptr;
    if (bytes2 != nullptr)
        *bytes2 = 0;
    if (sound_hook_take(fail_lock))
        return DSERR_BUFFERLOST;
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    // With DSBLOCK_FROMWRITECURSOR the offset argument is ignored.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = current_write_cursor(s);
    else if (s->playing)
        s->sink->advance(s); // what passed the play cursor is taken before it is overwritten
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = s->size;
    // offset + bytes cannot overflow: both are at most the size, at most 0x0FFFFFFF.
    if (offset >= s->size || bytes == 0 || bytes > s->size)
        return DSERR_INVALIDPARAM;
    DWORD first = bytes;
    DWORD second = 0;
    // Wrapping: size 1000, offset 800, bytes 400 gives 200 bytes at 800 and 200 at the start, and
    // needs the second region pointers.
    if (offset + bytes > s->size) {
        first = s->size - offset;
        second = bytes - first;
        if (region2 == nullptr || bytes2 == nullptr)
            return DSERR_INVALIDPARAM;
    }
    *region1 = s->data + offset;
    *bytes1 = first;
    if (second > 0) {
        *region2 = s->data;
        *bytes2 = second;
    }
    // The first outstanding lock records its own span; a second lock while one is out widens the
    // record to the whole buffer.
    if (s->locks_out++ == 0) {
        s->locked_from = offset;
        s->locked_bytes = bytes;
    } else {
        s->locked_from = 0;
        s->locked_bytes = s->size;
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2)
{
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    uint8_t* p1 = static_cast<uint8_t*>(region1);
    uint8_t* p2 = static_cast<uint8_t*>(region2);
    // region1 must lie inside the buffer with bytes1 fitting before its end; region2, when given,
    // must be the buffer's start.
    if (s->locks_out == 0 || p1 < s->data || p1 >= s->data + s->size ||
        bytes1 > DWORD(s->data + s->size - p1))
        return DSERR_INVALIDPARAM;
    if (p2 != nullptr && (p2 != s->data || bytes2 > s->size))
        return DSERR_INVALIDPARAM;
    // locked_bytes is cleared only when the last outstanding lock ends.
    if (--s->locks_out == 0)
        s->locked_bytes = 0;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags)
{
    if (reserved != 0 || priority != 0)
        return DSERR_INVALIDPARAM;
    DsBufferState* s = state_;
    // Called only when the sink provides it, before the buffer's lock is taken.
    if (s->sink->before_play != nullptr)
        s->sink->before_play(s);
    std::lock_guard<std::mutex> guard(s->lock);
    bool looping = (flags & DSBPLAY_LOOPING) != 0;
    // A buffer still playing after advance only takes the new looping flag and keeps its cursor;
    // one that ran out meanwhile restarts from its position below.
    if (s->playing) {
        s->sink->advance(s);
        if (s->playing) {
            s->looping = looping;
            return DS_OK;
        }
    }
    s->playing = true;
    s->looping = looping;
    s->sink->restart(s);
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop()
{
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->playing) {
        // If the buffer ran out during advance it is already stopped and the sink's stop is
        // skipped.
        s->sink->advance(s);
        if (s->playing) {
            s->sink->stop(s);
            s->playing = false;
        }
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* play_cursor, DWORD* write_cursor)
{
    if (sound_hook_take(fail_position))
        return DSERR_BUFFERLOST;
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    // The write cursor is worked out first because it brings the play cursor up to now.
    DWORD write = current_write_cursor(s);
    if (play_cursor != nullptr)
        *play_cursor = s->position;
    if (write_cursor != nullptr)
        *write_cursor = write;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD position)
{
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    if (position >= s->size)
        return DSERR_INVALIDPARAM;
    // The sink catches up before the move and restarts after it, so play resumes from the new
    // position.
    if (s->playing)
        s->sink->advance(s);
    // Rounded down to the block align: with blocks of 4, position 1003 becomes 1000.
    s->position = position - position % DWORD(s->block_align);
    if (s->playing)
        s->sink->restart(s);
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* status)
{
    if (status == nullptr)
        return DSERR_INVALIDPARAM;
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    // A non-looping buffer that reached its end reads 0 once advance has stopped it.
    if (s->playing)
        s->sink->advance(s);
    *status = s->playing ? (DSBSTATUS_PLAYING | (s->looping ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCaps(DSBCAPS* caps)
{
    if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    DsBufferState* s = state_;
    std::lock_guard<std::mutex> guard(s->lock);
    // DSBCAPS_LOCDEFER is dropped and DSBCAPS_LOCSOFTWARE added: creation flags 0x40080 read back
    // as 0x88.
    caps->dwFlags = (s->flags & ~DWORD(DSBCAPS_LOCDEFER)) | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = s->size;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

ULONG IDirectSoundBuffer::AddRef()
{
    return state_->refs.fetch_add(1) + 1;
}

ULONG IDirectSoundBuffer::Release()
{
    ULONG left = state_->refs.fetch_sub(1) - 1;
    if (left == 0)
        free_buffer(this);
    return left;
}

// ---- Test hooks ---------------------------------------------------------------------------

void qv_test_sound_set_sink(const char* name)
{
    std::lock_guard<std::mutex> guard(hook_lock);
    // A null name stops the forcing, so the environment decides again.
    sink_forced = name != nullptr;
    forced_sink = name != nullptr ? name : "";
}

std::vector<QvSoundBufferRequest> qv_test_sound_buffer_requests(void)
{
    std::lock_guard<std::mutex> guard(hook_lock);
    // Returns a copy taken under the lock.
    return requests;
}

void qv_test_sound_clear_buffer_requests(void)
{
    std::lock_guard<std::mutex> guard(hook_lock);
    requests.clear();
}

void qv_test_sound_fail_lock(int count)
{
    fail_lock.store(count);
}

void qv_test_sound_fail_position(int count)
{
    fail_position.store(count);
}

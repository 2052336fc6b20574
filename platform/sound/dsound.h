// DirectSound: one device with looping secondary buffers in memory, consumed by a sink (a real
// output device through SDL2, a virtual device paced by the monotonic clock, or none, when
// DirectSoundCreate fails). Names, argument shapes, flags and result codes are the published
// ones; only the subset the player uses is here.
//
// Threads: any thread may call any method. A buffer has its own lock, held only inside its
// methods (never while the caller writes into a locked region). Lock hands out pointers into
// the buffer's memory: the caller writes there without any lock and must not touch bytes
// between the play and the write cursor, exactly as with the real service.
#pragma once

#include "platform/win_types.h"

#include <atomic>
#include <cstdint>

// ---- Wave formats ------------------------------------------------------------------------
#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec; // nSamplesPerSec x nBlockAlign
    WORD nBlockAlign;      // nChannels x wBitsPerSample / 8
    WORD wBitsPerSample;
    WORD cbSize; // bytes of format data after this record: 0 for PCM, 22 for the extensible one
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask; // SPEAKER_* bits, one per channel, in channel order
    GUID SubFormat;
};
#pragma pack(pop)
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_FRONT_LEFT_OF_CENTER 0x40
#define SPEAKER_FRONT_RIGHT_OF_CENTER 0x80
#define SPEAKER_BACK_CENTER 0x100
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400

// 00000001-0000-0010-8000-00AA00389B71
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;

// ---- Buffer description and capabilities ---------------------------------------------------
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000
#define DSBCAPS_TRUEPLAYPOSITION 0x00080000

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000

struct DSBUFFERDESC {
    DWORD dwSize; // sizeof(DSBUFFERDESC)
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
typedef DSBUFFERDESC* LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

struct DSBCAPS {
    DWORD dwSize;  // sizeof(DSBCAPS)
    DWORD dwFlags; // the creation flags, with DSBCAPS_LOCSOFTWARE: every buffer here is software
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
typedef DSBCAPS* LPDSBCAPS;

// ---- Cooperative levels, play, lock and status flags ----------------------------------------
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

#define DSBPLAY_LOOPING 0x00000001

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004

// ---- Result codes --------------------------------------------------------------------------
#define DS_OK S_OK
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AA)

// ---- Interfaces ----------------------------------------------------------------------------
struct DsDeviceState;
struct DsBufferState;

// A secondary buffer: a looping ring of dwBufferBytes bytes with a play cursor and a write
// cursor. Reference counted: the last Release stops the sink and frees the memory.
struct IDirectSoundBuffer {
    // Two regions for bytes at offset (or at the write cursor with DSBLOCK_FROMWRITECURSOR,
    // or the whole buffer with DSBLOCK_ENTIREBUFFER): the first runs up to the buffer's end,
    // the second (null, 0 when there is none) from its start. bytes may not exceed the size.
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                 DWORD flags);
    // Ends a Lock: the regions and the lengths actually written.
    HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2);
    // Starts playing from the play cursor; DSBPLAY_LOOPING wraps at the end, otherwise the
    // buffer stops there. reserved and priority must be 0.
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
    HRESULT Stop();
    // Play cursor (the byte being heard) and write cursor (the first byte the caller may
    // write); both block aligned. Either pointer may be null. A stopped buffer gives the same
    // value for both.
    HRESULT GetCurrentPosition(DWORD* play_cursor, DWORD* write_cursor);
    // Moves the play cursor (rounded down to the block align).
    HRESULT SetCurrentPosition(DWORD position);
    HRESULT GetStatus(DWORD* status);
    HRESULT GetCaps(DSBCAPS* caps);
    ULONG AddRef();
    ULONG Release();

    DsBufferState* state_; // the layer's own
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

// The sound device. Reference counted; buffers hold a reference to it.
struct IDirectSound {
    // Any window value is accepted; buffers can be made only after this call.
    HRESULT SetCooperativeLevel(HWND window, DWORD level);
    // Validates the description and its wave format as the real service does: secondary
    // buffers only, DSBSIZE_MIN..DSBSIZE_MAX bytes, 8- or 16-bit PCM or the extensible PCM
    // format (one speaker bit per channel), a consistent block align and byte rate. Buffers
    // in sound-card memory (DSBCAPS_LOCHARDWARE) are refused with DSERR_UNSUPPORTED: every
    // buffer here is a software buffer. outer must be null.
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, void* outer);
    ULONG AddRef();
    ULONG Release();

    DsDeviceState* state_; // the layer's own
};
typedef IDirectSound* LPDIRECTSOUND;

// Creates the device on the sink chosen at start (environment variable QV_SOUND_SINK: "sdl",
// the default, "virtual" or "none"; a test hook overrides it). device must be null (the
// default device) and outer null. Fails with DSERR_NODRIVER when the sink has no device.
HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* out, void* outer);

// Not part of the published service: while cancel is set on a thread, that thread's
// CreateSoundBuffer gives up waiting for the sound library's start as soon as *cancel is
// non-zero (the creation then fails as on a busy device). Null: no flag. The flag must outlive
// the calls made while it is set.
void DirectSoundSetOpenCancel(const std::atomic<int32_t>* cancel);

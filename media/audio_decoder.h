// AudioDecoder: decodes the packets of one audio stream of a MediaSource into one block of
// interleaved signed 16-bit PCM per packet, at the stream's own rate and channel count (the
// engine adapts its AudioOutput to them instead).
//
// Threads: no lock. Decode and get_format run on the reader thread; open and close on the
// window thread while the player threads are parked (or on the reader thread for the first
// audio packet). One thread at a time.
//
// Ownership: the decoder owns its codec context (registered with the source while open, so it
// must be closed before the source), its converter, its frame and its PCM block.
#pragma once

#include <cstdint>

struct AVPacket;
struct MediaSource;
struct AudioDecoder;

// Bytes in each decoder's PCM block: the most one packet can yield.
constexpr int AUDIO_PCM_BLOCK_BYTES = 1960000;

// Null when the source or index is bad, the stream is not audio, no decoder opens or memory
// runs out; nothing stays allocated then.
AudioDecoder* audio_decoder_open(MediaSource* source, int stream_index);

// Returns 1, or 0 for a null decoder.
int audio_decoder_close(AudioDecoder* decoder);

// The sample rate and channel count of the PCM that the last decode produced (before the
// first frame: the stream's). They may change while decoding; the engine asks after every
// decode. Returns 1, or 0 for a null decoder.
int audio_decoder_get_format(AudioDecoder* decoder, int* sample_rate, int* channels);

// Decodes `packet` (read, not consumed) into the PCM block: every frame it yields, converted
// to packed 16-bit with each frame's own format and channel count, one after another from the
// start of the block. `pcm` gets the block and `bytes` the count; both stay valid until the next
// decode or the close. Returns 1 (also for an empty packet, with 0 bytes), or 0 with 0 bytes
// for a null decoder, a packet of another stream, or a decode error in any frame. Frames that
// would bring the total past AUDIO_PCM_BLOCK_BYTES are dropped. A frame whose conversion fails
// prints "av_audio_convert() failed" and counts as silence.
int audio_decoder_decode(AudioDecoder* decoder, const AVPacket* packet, uint8_t** pcm, int* bytes);

// The PCM bytes one decoded frame yields: channels x samples x 2 for packed 16-bit frames; for
// other formats at most AUDIO_PCM_BLOCK_BYTES / 2 / channels samples of the frame are kept,
// so one converted frame never exceeds the block. 0 for no channels or samples.
int audio_decoder_frame_bytes(int sample_format, int channels, int samples);

// Opening and closing the libavcodec context of one stream of a MediaSource, shared by the
// video, audio and subtitle decoders. The context is registered in the source's decoder table
// while open, so the source can name it and flush it on a seek. Same threads as the decoders.
#pragma once

struct AVCodecContext;
struct MediaSource;

// Opens a decoder context for container stream `stream_index`, which must be of `media_type`
// (an AVMediaType). `video_threads` asks for frame and slice threads, one per core up to 16:
// a frame-threaded decoder hands each picture back some packets after its own.
// Returns the context, or null with nothing allocated when the source, the index or the type
// is wrong, no decoder exists, or it does not open.
AVCodecContext* decoder_context_open(MediaSource* source, int stream_index, int media_type,
                                     int video_threads);

// Unregisters (when still registered by this context) and frees the context; accepts null.
void decoder_context_close(MediaSource* source, int stream_index, AVCodecContext* codec);

// The player's own "bluray" URL protocol: reads the longest relevant title of a Blu-ray disc
// folder as one transport stream. The media library cannot take new URL protocols, so the
// media source reaches these handlers through a custom I/O context.
//
// Threads: one protocol instance (and its I/O context) is used by one thread at a time: the
// thread that owns the demuxer context it feeds. Instances share nothing with each other.
#pragma once

#include <cstdint>

struct AVClass;
struct AVDictionary;
struct AVIOContext;
struct bluray;

// Private data of one protocol instance. Allocated zero-filled by bluray_protocol_alloc, which
// sets the option class and its defaults; options can then be set by name with av_opt_set.
struct BlurayProtocolContext {
    const AVClass* av_class; // the option class "bluray"; log lines carry its name
    struct bluray* disc;     // null until the disc is open
    int title;               // index of the chosen title among the relevant ones
    int playlist;            // option "playlist" (-1..99999, default -1); becomes the chosen playlist
    int angle;               // option "angle" (0..254, default 0)
    int chapter;             // option "chapter" (1..65534, default 1)
};

// The option class "bluray" with the options "playlist", "angle" and "chapter".
extern const AVClass bluray_protocol_class;

// Opens the disc named by a "bluray:" locator (with its "playlist", "angle" and "chapter"
// options at their defaults) and returns a custom I/O context that reads the chosen title, or
// null when the disc cannot be opened or has no title to play. The caller frees it with
// bluray_io_free, also after a failed avformat_open_input (which does not free a custom pb).
// The read callback returns AVERROR_EOF at the end of the title.
AVIOContext* bluray_io_create(const char* locator);

// As bluray_io_create, with protocol options given by name (for example "angle" = "1").
// Entries the protocol knows are taken out of *options; the rest stay. A value out of range
// or not a number fails the open. options may be null.
AVIOContext* bluray_io_create_with_options(const char* locator, AVDictionary** options);

// The protocol instance behind an I/O context made by bluray_io_create, or null.
BlurayProtocolContext* bluray_io_protocol(AVIOContext* io);

// Closes the disc and frees the I/O context, its buffer and its protocol instance. Accepts null.
void bluray_io_free(AVIOContext* io);

// The protocol's own record and handlers, with the media library's conventions: byte counts,
// positions, 0 for success and negative AVERROR codes. A null context is refused with
// AVERROR(EFAULT) by read and seek.
BlurayProtocolContext* bluray_protocol_alloc();
void bluray_protocol_free(BlurayProtocolContext** context); // closes the disc; accepts null

// Opens the disc folder after "bluray:" (the whole url without that prefix), chooses the first
// relevant title of the greatest duration, selects it with the angle, seeks to the chapter.
// Returns 0 or AVERROR(EIO); after a failure the disc is closed again. A title with a clip
// whose clip information has no entry-point map is refused like a failed selection: libbluray
// would crash seeking into that clip.
int bluray_protocol_open(BlurayProtocolContext* context, const char* url, int flags);
// Returns the bytes read, 0 at the end of the title, or a negative value on failure.
int bluray_protocol_read(BlurayProtocolContext* context, unsigned char* buffer, int size);
// whence 0, 1, 2: absolute byte position in the title; AVSEEK_SIZE: the title's size;
// anything else: AVERROR(EINVAL).
int64_t bluray_protocol_seek(BlurayProtocolContext* context, int64_t position, int whence);
// Closes the disc when open. Returns 0.
int bluray_protocol_close(BlurayProtocolContext* context);

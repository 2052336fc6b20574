#include "media/media_library.h"

#include <cstdio>
#include <dlfcn.h>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
}

// Written only by media_libraries_init on the window thread before any source is opened.
static int libraries_registered = 0;
static int allow_yuyv422_output = 0;
static int allow_yuv420p_output = 0;

// The devices' library brings some sixty libraries of its own (sound servers, cameras, screen
// capture, filters), whose loading took a tenth of a second of every start before the window
// showed. It is loaded on a thread of its own and its devices registered from there; it stays
// loaded, since the demuxing library then points into it. No file or URL is opened as a device
// (a device is used only when named as the format), so nothing waits for it.
static void register_devices(void)
{
    void* library = dlopen("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    void (*register_all)(void) = reinterpret_cast<void (*)(void)>(dlsym(library, "avdevice_register_all"));
    if (register_all != nullptr)
        register_all();
}

int media_libraries_init(int allow_yuyv422, int allow_yuv420p)
{
    // Formats, codecs and protocols register themselves now; devices and the network do not.
    if (!libraries_registered) {
        // Diagnostics come from several threads one printf line at a time; line buffering
        // keeps each line whole when standard output is a pipe or a file.
        setvbuf(stdout, nullptr, _IOLBF, 0);
        try {
            std::thread(register_devices).detach();
        } catch (const std::system_error&) {
            register_devices();
        }
        avformat_network_init();
    }
    allow_yuyv422_output = allow_yuyv422 != 0;
    allow_yuv420p_output = allow_yuv420p != 0;
    libraries_registered = 1;
    return 1;
}

OutputPixelKind choose_output_pixel_kind(int32_t pixel_format)
{
    AVPixelFormat allowed[3];
    int n = 0;
    if (allow_yuyv422_output)
        allowed[n++] = AV_PIX_FMT_YUYV422;
    if (allow_yuv420p_output)
        allowed[n++] = AV_PIX_FMT_YUV420P;
    allowed[n] = AV_PIX_FMT_NONE;

    // An empty list gives AV_PIX_FMT_NONE; the reported loss is not needed.
    int loss = 0;
    AVPixelFormat best =
        avcodec_find_best_pix_fmt_of_list(allowed, static_cast<AVPixelFormat>(pixel_format), 0, &loss);
    if (best == AV_PIX_FMT_YUYV422)
        return OUTPUT_YUYV422;
    if (best == AV_PIX_FMT_YUV420P)
        return OUTPUT_YUV420P;
    return OUTPUT_RGB32;
}

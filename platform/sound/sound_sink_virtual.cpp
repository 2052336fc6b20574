// The virtual sink: a device without hardware whose play cursor advances with the layer's
// clock at exactly the buffer's sample rate. What passes the play cursor can be captured with
// the time it played, so tests and benchmarks see exactly what a listener would have heard.
// Nothing runs on a thread of its own: the cursor is brought up to date whenever the buffer
// is used, always before any of its bytes can be overwritten.
#include "platform/system/monotonic_clock.h"
#include "platform/sound/sound_sink.h"
#include "platform/test_hooks.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace
{

struct VirtualBuffer {
    uint64_t anchor_ns;     // layer-clock time of the last (re)start
    uint64_t anchor_frames; // frames played before that start
    uint64_t frames;        // frames played so far (up to the last advance)
    uint64_t serial;
    uint64_t run_generation; // capture generation of the open run, 0: none
    size_t run_index;        // that run's index
};

// Live virtual buffers, for bringing them all up to date when the capture is taken.
// Lock order: registry_lock, then a buffer's lock, then capture_lock.
std::mutex registry_lock;
std::set<DsBufferState*> registry;

// A run's sound is kept in blocks of this size, each reserved when it is begun, and joined only
// when the capture is taken: one growing array would copy everything captured so far each time
// it outgrew itself, and it does that while the buffer's lock is held (the cursor advances under
// it), so a play of many seconds would stall everyone who reads the cursor for milliseconds.
const size_t CAPTURE_BLOCK_BYTES = 256 * 1024;

struct CaptureRun {
    QvSoundCaptureRun run; // everything but the sound
    std::vector<std::vector<uint8_t>> blocks;
};

std::mutex capture_lock;
bool capturing = false;
uint64_t capture_generation = 1;
std::vector<CaptureRun> runs;
uint64_t next_serial = 1; // under registry_lock

VirtualBuffer* virtual_of(DsBufferState* buffer)
{
    return static_cast<VirtualBuffer*>(buffer->sink_data);
}

uint64_t frames_due(const VirtualBuffer* v, int rate, uint64_t now)
{
    uint64_t elapsed = now > v->anchor_ns ? now - v->anchor_ns : 0;
    // 128-bit product: an hour of nanoseconds times 200 kHz overflows 64 bits.
    return v->anchor_frames + uint64_t((unsigned __int128)elapsed * unsigned(rate) / 1000000000u);
}

void capture(DsBufferState* b, VirtualBuffer* v, DWORD from, uint64_t frames)
{
    std::lock_guard<std::mutex> guard(capture_lock);
    if (!capturing || frames == 0)
        return;
    if (v->run_generation != capture_generation) {
        CaptureRun captured;
        QvSoundCaptureRun& run = captured.run;
        run.play_ns = v->anchor_ns + uint64_t((unsigned __int128)(v->frames - v->anchor_frames) *
                                              1000000000u / unsigned(b->sample_rate));
        run.sample_rate = b->sample_rate;
        run.block_align = b->block_align;
        run.buffer_serial = v->serial;
        runs.push_back(std::move(captured));
        v->run_generation = capture_generation;
        v->run_index = runs.size() - 1;
    }
    std::vector<std::vector<uint8_t>>& blocks = runs[v->run_index].blocks;
    uint64_t bytes = frames * uint64_t(b->block_align);
    DWORD at = from;
    while (bytes > 0) {
        if (blocks.empty() || blocks.back().size() == CAPTURE_BLOCK_BYTES) {
            blocks.emplace_back();
            blocks.back().reserve(CAPTURE_BLOCK_BYTES);
        }
        std::vector<uint8_t>& block = blocks.back();
        DWORD stretch = DWORD(std::min<uint64_t>(
            {bytes, uint64_t(b->size - at), uint64_t(CAPTURE_BLOCK_BYTES - block.size())}));
        block.insert(block.end(), b->data + at, b->data + at + stretch);
        bytes -= stretch;
        at = (at + stretch) % b->size;
    }
}

void close_run(VirtualBuffer* v)
{
    std::lock_guard<std::mutex> guard(capture_lock);
    v->run_generation = 0;
}

int virtual_device_open(void)
{
    return 1;
}

void virtual_device_close(void) {}

int virtual_buffer_open(DsBufferState* buffer)
{
    VirtualBuffer* v = new (std::nothrow) VirtualBuffer{};
    if (v == nullptr)
        return 0;
    buffer->sink_data = v;
    std::lock_guard<std::mutex> guard(registry_lock);
    v->serial = next_serial++;
    registry.insert(buffer);
    return 1;
}

void virtual_buffer_close(DsBufferState* buffer)
{
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        registry.erase(buffer);
    }
    // Whatever played until the release counts as heard.
    {
        std::lock_guard<std::mutex> guard(buffer->lock);
        if (buffer->playing)
            buffer->sink->advance(buffer);
    }
    delete virtual_of(buffer);
    buffer->sink_data = nullptr;
}

void virtual_advance(DsBufferState* b)
{
    VirtualBuffer* v = virtual_of(b);
    if (!b->playing)
        return;
    uint64_t target = frames_due(v, b->sample_rate, monotonic_clock_ns());
    if (target <= v->frames)
        return;
    uint64_t frames = target - v->frames;
    bool ended = false;
    if (!b->looping) {
        uint64_t left = (b->size - b->position) / DWORD(b->block_align);
        if (frames >= left) {
            frames = left;
            ended = true;
        }
    }
    capture(b, v, b->position, frames);
    v->frames += frames;
    b->position = DWORD((b->position + frames * uint64_t(b->block_align)) % b->size);
    if (ended) {
        b->playing = false;
        b->position = 0;
        close_run(v);
    }
}

DWORD virtual_write_cursor(DsBufferState* b)
{
    // A mixer ahead of the play cursor by about 10 ms, as the service's software buffers are.
    uint64_t lead = uint64_t(b->sample_rate / 100) * uint64_t(b->block_align);
    lead = std::min<uint64_t>(lead, b->size - DWORD(b->block_align));
    return DWORD((b->position + lead) % b->size);
}

void virtual_restart(DsBufferState* b)
{
    VirtualBuffer* v = virtual_of(b);
    v->anchor_ns = monotonic_clock_ns();
    v->anchor_frames = v->frames;
    close_run(v);
}

void virtual_stop(DsBufferState* b)
{
    close_run(virtual_of(b));
}

} // namespace

const SoundSinkOps SOUND_SINK_VIRTUAL = {
    "virtual",       virtual_device_open,  virtual_device_close, virtual_buffer_open, virtual_buffer_close,
    virtual_advance, virtual_write_cursor, virtual_restart,      virtual_stop,        nullptr,
};

void sound_capture_period(const DsBufferState* buffer, uint64_t play_ns, const uint8_t* pcm, size_t bytes)
{
    std::lock_guard<std::mutex> guard(capture_lock);
    if (!capturing || bytes == 0)
        return;
    CaptureRun captured;
    captured.run.play_ns = play_ns;
    captured.run.sample_rate = buffer->sample_rate;
    captured.run.block_align = buffer->block_align;
    captured.run.buffer_serial = 0;
    captured.blocks.emplace_back(pcm, pcm + bytes);
    runs.push_back(std::move(captured));
}

void qv_test_sound_capture_start(void)
{
    std::lock_guard<std::mutex> guard(capture_lock);
    runs.clear();
    capture_generation++;
    capturing = true;
}

std::vector<QvSoundCaptureRun> qv_test_sound_capture_take(void)
{
    {
        std::lock_guard<std::mutex> registry_guard(registry_lock);
        for (DsBufferState* b : registry) {
            std::lock_guard<std::mutex> guard(b->lock);
            virtual_advance(b);
        }
    }
    std::vector<CaptureRun> held;
    {
        std::lock_guard<std::mutex> guard(capture_lock);
        capturing = false;
        capture_generation++;
        held.swap(runs);
    }
    std::vector<QvSoundCaptureRun> taken;
    taken.reserve(held.size());
    for (CaptureRun& captured : held) {
        size_t total = 0;
        for (const std::vector<uint8_t>& block : captured.blocks)
            total += block.size();
        captured.run.pcm.reserve(total);
        for (const std::vector<uint8_t>& block : captured.blocks)
            captured.run.pcm.insert(captured.run.pcm.end(), block.begin(), block.end());
        captured.blocks.clear();
        taken.push_back(std::move(captured.run));
    }
    return taken;
}

double qv_test_sound_played_frames(IDirectSoundBuffer* buffer)
{
    if (buffer == nullptr || buffer->state_->sink != &SOUND_SINK_VIRTUAL)
        return -1;
    DsBufferState* b = buffer->state_;
    std::lock_guard<std::mutex> guard(b->lock);
    VirtualBuffer* v = virtual_of(b);
    if (!b->playing)
        return double(v->frames);
    uint64_t now = monotonic_clock_ns();
    uint64_t elapsed = now > v->anchor_ns ? now - v->anchor_ns : 0;
    return double(v->anchor_frames) + double(elapsed) * b->sample_rate / 1e9;
}

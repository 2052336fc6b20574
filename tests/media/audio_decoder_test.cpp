/*
 * Exercises the audio decoder: opening it on a source's stream, turning every decoded sample
 * format into interleaved signed 16-bit PCM, and the byte limit it puts on one packet's output.
 * Most tests open a fixture through Opened, read packets with media_source_read and pass each to
 * audio_decoder_decode, which reports a PCM pointer and a byte count; the caller then releases the
 * packet. Packets built by make_packet go to the same decoder to test rounding, several frames in
 * one packet, AUDIO_PCM_BLOCK_BYTES and garbage input. audio_decoder_frame_bytes is checked on its
 * own against worked sizes.
 */
#include "media/audio_decoder.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/samplefmt.h>
}

namespace
{

// Owns a source, the decoder on one of its streams and a reusable packet; the decoder stays null
// when the source fails to open, so tests assert on decoder.
struct Opened {
    MediaSource* source = nullptr;
    AudioDecoder* decoder = nullptr;
    AVPacket* packet = packet_alloc();
    explicit Opened(const std::string& name, int stream_index = 0)
    {
        source = media_source_open(qv_fixture(name).c_str());
        if (source != nullptr)
            decoder = audio_decoder_open(source, stream_index);
    }
    // The decoder is closed before the source it was opened from; closing a null decoder is
    // accepted, as the open test shows.
    ~Opened()
    {
        packet_free(packet);
        audio_decoder_close(decoder);
        media_source_close(source);
    }
};

// A packet of the decoder's stream holding `bytes` of data.
AVPacket* make_packet(const std::vector<uint8_t>& bytes)
{
    // Allocated with av_packet_alloc rather than packet_alloc, so callers free it with
    // av_packet_free; stream index 0 matches the stream Opened decodes by default.
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, (int)bytes.size());
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->stream_index = 0;
    return packet;
}

} // namespace

// Output is samples times channels times 2 bytes, e.g. S16 stereo 1152 gives 1152*2*2 = 4608.
// Float frames are capped at 1,960,000 bytes in whole sample instants: 7 channels fit 1,960,000/14
// = 140,000 samples, 3 channels fit 326,666 samples = 1,959,996 bytes; 16-bit frames are not
// capped.
TEST(AudioDecoder, FrameByteCounts)
{
    const struct {
        int format, channels, samples, bytes;
    } cases[] = {
        {AV_SAMPLE_FMT_S16, 2, 1152, 4608},      {AV_SAMPLE_FMT_S16, 6, 1536, 18432},
        {AV_SAMPLE_FMT_FLT, 2, 1024, 4096},      {AV_SAMPLE_FMT_FLTP, 6, 1536, 18432},
        {AV_SAMPLE_FMT_S16P, 2, 1152, 4608},     {AV_SAMPLE_FMT_FLTP, 0, 1024, 0}, // no channels: no division
        {AV_SAMPLE_FMT_S16, 0, 1024, 0},         {AV_SAMPLE_FMT_FLT, 2, 0, 0},
        {AV_SAMPLE_FMT_FLT, 2, 600000, 1960000}, // capped at 980,000 / 2 samples
        {AV_SAMPLE_FMT_FLT, 7, 200000, 1960000}, // 140,000 samples of 7 channels
        {AV_SAMPLE_FMT_FLT, 3, 400000, 1959996}, // 326,666 samples of 3 channels
        {AV_SAMPLE_FMT_S16, 2, 600000, 2400000}, // 16-bit frames are not capped (the block limit drops them)
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio_decoder_frame_bytes(c.format, c.channels, c.samples), c.bytes)
            << c.format << " " << c.channels << " " << c.samples;
}

// Null sources, out-of-range indices and every stream of a file with no openable audio stream are
// refused; null decoders make close and get_format return 0.
TEST(AudioDecoder, OpenRefusesWhatIsNotAnOpenableAudioStream)
{
    EXPECT_EQ(audio_decoder_open(nullptr, 0), nullptr);
    MediaSource* source = media_source_open(qv_fixture("dec_video_dvdsub.mkv").c_str());
    ASSERT_NE(source, nullptr);
    for (int index : {-1, 0, 1, 2, 99})
        EXPECT_EQ(audio_decoder_open(source, index), nullptr) << index;
    media_source_close(source);
    EXPECT_EQ(audio_decoder_close(nullptr), 0);
    // Preset to nonzero so only the return value is checked, not what is written on failure.
    int rate = 1, channels = 1;
    EXPECT_EQ(audio_decoder_get_format(nullptr, &rate, &channels), 0);
}

TEST(AudioDecoder, EachFormatBecomesInterleaved16Bit)
{
    // First packet's yield where the codec fixes it; 0 means "whatever the packet held".
    const struct {
        const char* file;
        int rate, channels, first_bytes;
    } cases[] = {
        {"dec_mp2.mka", 44100, 2, 4608},      // S16P
        {"dec_ac3_6ch.mka", 48000, 6, 18432}, // FLTP, six channels
        {"dec_aac.m4a", 48000, 2, 0},         // FLTP
        {"dec_f32.wav", 48000, 2, 0},         // FLT
        {"dec_s16.wav", 48000, 2, 0},         // S16
        {"dec_s16_6ch.wav", 48000, 6, 0},     // S16, six channels
        {"dec_flac.flac", 48000, 2, 0},       // S16
        {"dec_opus.ogg", 48000, 2, 0},        // FLT
    };
    // The format is read before any packet and again after the last, so a format that shifts while
    // decoding fails the test.
    for (const auto& c : cases) {
        Opened o(c.file);
        ASSERT_NE(o.decoder, nullptr) << c.file;
        int rate = 0, channels = 0;
        ASSERT_EQ(audio_decoder_get_format(o.decoder, &rate, &channels), 1);
        EXPECT_EQ(rate, c.rate) << c.file;
        EXPECT_EQ(channels, c.channels) << c.file;
        int64_t total = 0;
        int first = -1;
        int64_t peak = 0;
        bool channels_agree = true;
        while (media_source_read(o.source, o.packet)) {
            uint8_t* pcm = nullptr;
            int bytes = -1;
            EXPECT_EQ(audio_decoder_decode(o.decoder, o.packet, &pcm, &bytes), 1) << c.file;
            packet_release(o.packet);
            // Output must be whole sample instants of 16-bit samples, e.g. 6 channels need a
            // multiple of 12 bytes.
            ASSERT_EQ(bytes % (c.channels * 2), 0) << c.file;
            // Packets that yield nothing, such as a codec's priming, are skipped when recording
            // the first yield.
            if (first < 0 && bytes > 0)
                first = bytes;
            total += bytes;
            const int16_t* samples = (const int16_t*)pcm;
            for (int i = 0; i < bytes / 2; i++)
                peak = std::max<int64_t>(peak, std::abs((int)samples[i]));
            // Steps one sample instant at a time and compares its first two samples; only stereo
            // files are checked.
            for (int i = 0; i + 1 < bytes / 2; i += c.channels) {
                // The tone is the same on both channels (lossy codecs differ by a few levels); a
                // planar frame read as one run would put other instants where the right belongs.
                if (c.channels == 2 && std::abs(samples[i] - samples[i + 1]) > 32)
                    channels_agree = false;
            }
        }
        audio_decoder_get_format(o.decoder, &rate, &channels);
        EXPECT_EQ(rate, c.rate) << c.file;
        EXPECT_EQ(channels, c.channels) << c.file;
        if (c.first_bytes > 0) {
            EXPECT_EQ(first, c.first_bytes) << c.file;
        }
        // 0.5 s of sound, give or take the codecs' priming and padding.
        EXPECT_GT(total, (int64_t)(0.4 * c.rate) * c.channels * 2) << c.file;
        // For 48 kHz stereo the bounds are 0.4*48000*2*2 = 76,800 and 0.6*48000*2*2 = 115,200
        // bytes.
        EXPECT_LT(total, (int64_t)(0.6 * c.rate) * c.channels * 2) << c.file;
        EXPECT_GT(peak, 2000) << c.file; // a tone, not silence
        EXPECT_TRUE(channels_agree) << c.file;
    }
}

// Expected values are lrintf(x*32768) clamped to [-32768, 32767]: 1.0 gives 32768 and clips to
// 32767, 1.5 gives 49152 and clips, 0.5/32768 gives 0.5, which round-to-nearest-even makes 0, and
// -0.49/32768 rounds to 0.
TEST(AudioDecoder, FloatSamplesRoundLikeTheOlderConverter)
{
    Opened o("dec_f32.wav");
    ASSERT_NE(o.decoder, nullptr);
    // A real packet of the file supplies a buffer of the size this stream's packets have; its
    // floats are then overwritten at the start.
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    std::vector<float> in(o.packet->size / 4);
    std::memcpy(in.data(), o.packet->data, in.size() * 4);
    // Add the extremes, which must clip rather than wrap.
    in[0] = 1.0f, in[1] = -1.0f, in[2] = 1.5f, in[3] = -1.5f, in[4] = 0.5f / 32768, in[5] = -0.49f / 32768;
    std::vector<uint8_t> bytes(in.size() * 4);
    std::memcpy(bytes.data(), in.data(), bytes.size());
    AVPacket* packet = make_packet(bytes);
    uint8_t* pcm = nullptr;
    int count = 0;
    ASSERT_EQ(audio_decoder_decode(o.decoder, packet, &pcm, &count), 1);
    // Interleaved float input of n samples comes out as n 16-bit samples, 2*n bytes.
    ASSERT_EQ(count, (int)in.size() * 2);
    const int16_t* out = (const int16_t*)pcm;
    for (size_t i = 0; i < in.size(); i++) {
        const long want = std::clamp(std::lrintf(in[i] * 32768.0f), -32768L, 32767L);
        ASSERT_EQ(out[i], want) << i << " " << in[i];
    }
    av_packet_free(&packet);
}

TEST(AudioDecoder, SeveralFramesInOnePacketAndTheBlockLimit)
{
    // Single mp2 frames (1152 stereo samples, 4608 bytes of PCM each) from the raw file.
    Opened o("dec_long.mp2");
    ASSERT_NE(o.decoder, nullptr);
    std::vector<std::vector<uint8_t>> frames;
    // Each raw packet is kept as one frame of 4608 bytes of output.
    while (media_source_read(o.source, o.packet)) {
        frames.emplace_back(o.packet->data, o.packet->data + o.packet->size);
        packet_release(o.packet);
    }
    ASSERT_GE(frames.size(), 430u);
    // 425 frames make 1,958,400 bytes and fit; a 426th would reach 1,963,008, past 1,960,000, so
    // it and all later frames are dropped.
    const struct {
        size_t frames;
        int bytes;
    } cases[] = {
        {1, 4608},         {3, 3 * 4608},     {425, 425 * 4608}, // 1,958,400: fits
        {426, 425 * 4608}, {430, 425 * 4608}, // the 426th would pass 1,960,000: dropped with the rest
        {2, 2 * 4608},                        // and the decoder carries nothing over
    };
    // One decoder serves every case in order, so the two-frame case after the 430-frame one shows
    // nothing dropped was carried over.
    for (const auto& c : cases) {
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < c.frames; i++)
            joined.insert(joined.end(), frames[i + 10].begin(), frames[i + 10].end());
        AVPacket* packet = make_packet(joined);
        uint8_t* pcm = nullptr;
        int bytes = -1;
        EXPECT_EQ(audio_decoder_decode(o.decoder, packet, &pcm, &bytes), 1) << c.frames;
        EXPECT_EQ(bytes, c.bytes) << c.frames;
        av_packet_free(&packet);
    }
}

TEST(AudioDecoder, ExactlyTheBlockIsAllowed)
{
    Opened o("dec_s16.wav"); // 16-bit stereo: 4 bytes a sample instant
    ASSERT_NE(o.decoder, nullptr);
    const struct {
        size_t size;
        int bytes;
    } cases[] = {{AUDIO_PCM_BLOCK_BYTES, AUDIO_PCM_BLOCK_BYTES}, {AUDIO_PCM_BLOCK_BYTES + 4, 0}, {4, 4}};
    for (const auto& c : cases) {
        AVPacket* packet = make_packet(std::vector<uint8_t>(c.size, 0x11));
        uint8_t* pcm = nullptr;
        int bytes = -1;
        // Even the dropped packet counts as decoded: decode returns 1 with 0 bytes.
        EXPECT_EQ(audio_decoder_decode(o.decoder, packet, &pcm, &bytes), 1) << c.size;
        EXPECT_EQ(bytes, c.bytes) << c.size;
        av_packet_free(&packet);
    }
    // A float frame of 500,000 stereo samples keeps 490,000 of them: the whole block.
    Opened f("dec_f32.wav");
    // 500,000 stereo float instants take 8 bytes each; the 490,000 kept make 490,000*2*2 =
    // 1,960,000 bytes, so float frames are cut to the block instead of dropped.
    AVPacket* packet = make_packet(std::vector<uint8_t>(500000 * 8, 0));
    uint8_t* pcm = nullptr;
    int bytes = -1;
    EXPECT_EQ(audio_decoder_decode(f.decoder, packet, &pcm, &bytes), 1);
    EXPECT_EQ(bytes, AUDIO_PCM_BLOCK_BYTES);
    av_packet_free(&packet);
}

TEST(AudioDecoder, PacketsWithoutSoundAndBrokenPackets)
{
    Opened o("dec_mp2.mka");
    ASSERT_NE(o.decoder, nullptr);
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    uint8_t* pcm = nullptr;
    int bytes = -1;
    // A packet of another stream index is refused with 0 and reports no bytes.
    o.packet->stream_index = 3;
    EXPECT_EQ(audio_decoder_decode(o.decoder, o.packet, &pcm, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(audio_decoder_decode(nullptr, o.packet, &pcm, &bytes), 0);
    // A packet with no data is not a failure: decode returns 1 with 0 bytes.
    AVPacket* empty = packet_alloc();
    bytes = -1;
    EXPECT_EQ(audio_decoder_decode(o.decoder, empty, &pcm, &bytes), 1);
    EXPECT_EQ(bytes, 0);
    packet_free(empty);

    // Garbage: whatever the decoder says, nothing crashes and a failure yields no bytes; the
    // next good packet decodes again.
    std::vector<uint8_t> noise(2000);
    // A fixed seed gives the same noise on every run.
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
        b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    for (const char* file :
         {"dec_mp2.mka", "dec_ac3_6ch.mka", "dec_aac.m4a", "dec_opus.ogg", "dec_flac.flac"}) {
        Opened g(file);
        ASSERT_NE(g.decoder, nullptr) << file;
        AVPacket* packet = make_packet(noise);
        // A decoder may accept garbage or fail on it; only a failure is checked, and it must
        // report 0 bytes.
        for (int i = 0; i < 3; i++) {
            bytes = -1;
            if (audio_decoder_decode(g.decoder, packet, &pcm, &bytes) == 0) {
                EXPECT_EQ(bytes, 0) << file;
            }
        }
        av_packet_free(&packet);
        int good = 0;
        // At least one sound-yielding packet from the rest of the file shows the decoder recovered
        // after the garbage.
        while (media_source_read(g.source, g.packet)) {
            if (audio_decoder_decode(g.decoder, g.packet, &pcm, &bytes) == 1 && bytes > 0)
                good++;
            packet_release(g.packet);
        }
        EXPECT_GT(good, 0) << file;
    }
}

TEST(AudioDecoder, FormatChangesMidStreamFollowEachFrame)
{
    // Rate and channels are read after each packet that yields sound, so the reported format
    // follows the current frame.
    Opened o("dec_ac3_channels.ts"); // stereo AC-3, then six channels
    ASSERT_NE(o.decoder, nullptr);
    std::vector<int> channel_runs; // channel counts in the order they appear
    while (media_source_read(o.source, o.packet)) {
        uint8_t* pcm = nullptr;
        int bytes = -1;
        ASSERT_EQ(audio_decoder_decode(o.decoder, o.packet, &pcm, &bytes), 1);
        packet_release(o.packet);
        // Packets without output are skipped so that the format is only checked against frames
        // that produced sound.
        if (bytes == 0)
            continue;
        int rate = 0, channels = 0;
        audio_decoder_get_format(o.decoder, &rate, &channels);
        EXPECT_EQ(rate, 48000);
        // For stereo 1536*2*2 = 6144 bytes, for six channels 18,432.
        EXPECT_EQ(bytes, 1536 * channels * 2); // one AC-3 frame per packet
        // Repeated counts collapse into one run, so {2, 6} means exactly one switch.
        if (channel_runs.empty() || channel_runs.back() != channels)
            channel_runs.push_back(channels);
    }
    EXPECT_EQ(channel_runs, (std::vector<int>{2, 6}));
}

TEST(AudioDecoder, AFailingLaterFrameFailsThePacket)
{
    Opened o("dec_long.mp2");
    ASSERT_NE(o.decoder, nullptr);
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    std::vector<uint8_t> joined(o.packet->data, o.packet->data + o.packet->size);
    // One good frame followed by 600 zero bytes: the first frame decodes, the rest fails, and the
    // whole packet reports failure with 0 bytes instead of the good frame's 4608.
    joined.insert(joined.end(), 600, 0x00); // no frame header here
    AVPacket* packet = make_packet(joined);
    uint8_t* pcm = nullptr;
    int bytes = -1;
    EXPECT_EQ(audio_decoder_decode(o.decoder, packet, &pcm, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    av_packet_free(&packet);
    // The decoder goes on with the next packet.
    packet_release(o.packet);
    // The following packet still gives one full frame, so the failure left no state behind.
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    EXPECT_EQ(audio_decoder_decode(o.decoder, o.packet, &pcm, &bytes), 1);
    EXPECT_EQ(bytes, 4608);
}

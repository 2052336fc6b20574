// The audio packet path on a Player record built by hand: a source, its audio decoder and an
// AudioOutput on the virtual sound sink.
#include "engine/player_record.h"

#include <gtest/gtest.h>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/audio_decoder.h"
#include "media/media_library.h"
#include "media/packet.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"
#include "tests/common/test_support.h"

namespace
{

constexpr int32_t AUDIO_INDEX = 1; // engine_sync.mkv: video 0, 48 kHz stereo 16-bit PCM 1

struct AudioFixture {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    IDirectSound* device = nullptr;

    AudioFixture()
    {
        media_libraries_init(1, 1);
        qv_test_sound_set_sink("virtual");
        sound_device_create(nullptr, &device);
        g_engine.sound_device = device;
        player->source = media_source_open(qv_fixture("engine_sync.mkv").c_str());
        player->read_packet = packet_alloc();
        player->audio_decoder = audio_decoder_open(player->source, AUDIO_INDEX);
        player->audio_index = AUDIO_INDEX;
        player->audio_output = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
        player->audio_next_us = NO_TIME;
    }
    ~AudioFixture()
    {
        audio_output_destroy(player->audio_output);
        audio_decoder_close(player->audio_decoder);
        packet_free(player->read_packet);
        media_source_close(player->source);
        if (device != nullptr)
            device->Release();
        g_engine.sound_device = nullptr;
    }
    // Reads the next audio packet into read_packet; its time in *time.
    bool read_audio(TimeMs* time)
    {
        while (media_source_read(player->source, player->read_packet)) {
            int32_t index = -1, kind = 0, key = 0;
            packet_get_info(player->source, player->read_packet, &index, &kind, &key, time);
            if (kind == STREAM_AUDIO)
                return true;
            packet_release(player->read_packet);
        }
        return false;
    }
    TimeMs clock()
    {
        TimeMs value = 0;
        audio_clock_get(player->audio_output, &value);
        return value;
    }
};

} // namespace

TEST(AudioPath, APacketWithoutATimeContinuesWhereThePreviousChunkEnded)
{
    AudioFixture f;
    ASSERT_NE(f.device, nullptr);
    ASSERT_NE(f.player->audio_decoder, nullptr);
    TimeMs first = NO_TIME;
    ASSERT_TRUE(f.read_audio(&first));
    const int first_frames = f.player->read_packet->size / 4;
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    EXPECT_EQ(f.player->clock_started.load(), 1) << "the feed anchored the clock";
    EXPECT_EQ(f.player->audio_next_us, first * 1000 + (TimeUs)first_frames * 1000000 / 48000);

    TimeMs second = NO_TIME;
    ASSERT_TRUE(f.read_audio(&second));
    const int second_frames = f.player->read_packet->size / 4;
    f.player->read_packet->pts = AV_NOPTS_VALUE;
    f.player->read_packet->dts = AV_NOPTS_VALUE;
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    EXPECT_EQ(f.player->audio_next_us,
              first * 1000 + (TimeUs)(first_frames + second_frames) * 1000000 / 48000);
    // Fed at NO_TIME the chunk would have thrown the clock to the far past.
    EXPECT_GT(f.clock(), first - 100);
    EXPECT_LT(f.clock(), first + 1000);
}

TEST(AudioPath, AfterASeekStaleAudioIsDroppedWithTheClockFrozen)
{
    AudioFixture f;
    ASSERT_NE(f.player->audio_decoder, nullptr);
    // As a seek leaves it: the clock frozen at the new position, catching up.
    audio_clock_set_paused(f.player->audio_output, 1);
    audio_clock_set(f.player->audio_output, 2000);
    f.player->audio_catch_up = 1;
    TimeMs time = NO_TIME;
    // Packets more than 500 ms older than the clock are dropped and the clock stays frozen.
    while (f.read_audio(&time) && time < 1500) {
        player_handle_audio_packet(f.player.get(), f.player->read_packet);
        packet_release(f.player->read_packet);
        EXPECT_EQ(f.player->audio_catch_up.load(), 1) << time;
        EXPECT_EQ(f.player->clock_started.load(), 0) << time;
        EXPECT_EQ(f.clock(), 2000);
    }
    ASSERT_GE(time, 1500);
    // The first one at most 500 ms older than the clock is played and lets the clock run.
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    EXPECT_EQ(f.player->audio_catch_up.load(), 0);
    EXPECT_EQ(f.player->clock_started.load(), 1);
}

TEST(AudioPath, PacketsOfAnotherStreamAreDropped)
{
    AudioFixture f;
    ASSERT_NE(f.player->audio_decoder, nullptr);
    f.player->audio_index = 7;
    TimeMs time = NO_TIME;
    ASSERT_TRUE(f.read_audio(&time));
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    EXPECT_EQ(f.player->clock_started.load(), 0);
    int queued = -1;
    audio_output_get_queued_ms(f.player->audio_output, &queued);
    EXPECT_EQ(queued, 0);
}

TEST(AudioPath, WithoutADecoderTheFirstPacketOpensOneAndIsDropped)
{
    AudioFixture f;
    // As after a load whose first audio stream had no decoder: a clock-only output.
    audio_decoder_close(f.player->audio_decoder);
    f.player->audio_decoder = nullptr;
    f.player->audio_index = -1;
    f.player->audio_track = -1;
    audio_output_destroy(f.player->audio_output);
    f.player->audio_output = audio_output_create(nullptr, 0, 0, 0);
    TimeMs time = NO_TIME;
    ASSERT_TRUE(f.read_audio(&time));
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    ASSERT_NE(f.player->audio_decoder, nullptr);
    EXPECT_EQ(f.player->audio_index.load(), AUDIO_INDEX);
    EXPECT_EQ(f.player->audio_track.load(), -1) << "the track number does not change";
    EXPECT_EQ(f.player->clock_started.load(), 0) << "the opening packet is not played";
    ASSERT_NE(f.player->audio_output->sound_buffer, nullptr) << "the output gained its sound buffer";
    // From the next packet on the stream plays.
    ASSERT_TRUE(f.read_audio(&time));
    player_handle_audio_packet(f.player.get(), f.player->read_packet);
    packet_release(f.player->read_packet);
    EXPECT_EQ(f.player->clock_started.load(), 1);
    int queued = 0;
    audio_output_get_queued_ms(f.player->audio_output, &queued);
    EXPECT_GT(queued, 0);
}

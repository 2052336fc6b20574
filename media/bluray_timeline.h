// The arithmetic that puts a disc title's packets on the title's timeline and finds byte
// positions for times. Each clip of a title carries timestamps of its own; the clip that a
// packet belongs to is found from its byte position, assuming bytes are spread evenly over
// the title's duration. Byte products are computed in 128 bits: a 40 GB title times two
// hours of microseconds does not fit in 64.
#pragma once

#include "media/media_source.h"
#include "output/times.h"

#include <cstdint>

struct AVPacket;

// A 90 kHz disc value in microseconds: value x 100 / 9, truncated toward zero.
TimeUs bluray_ticks_to_us(uint64_t ticks);

// Maps a decoding time (stream ticks of time base num/den) of a packet at byte pos onto the
// title's timeline, using the source's clips, start_us, title_bytes and title_duration_us.
// Clip k's timestamps count from its own IN time, so its offset is its start on the title's
// timeline plus clip 0's IN time minus its own: the whole title then keeps clip 0's base.
// A packet without a byte position (pos < 0) takes the clip chosen last (last_clip), which
// every packet with a position updates.
// Writes the mapped time; returns 1, or 0 when the time base has a zero part (the time is then
// dts unchanged). NO_TIME stays NO_TIME; without clips (or duration) dts is kept.
int bluray_map_dts(MediaSource* source, int64_t dts, int64_t pos, int num, int den, int64_t* time);

// bluray_map_dts for a packet read from the source, with its stream's time base.
int bluray_remap_timestamp(MediaSource* source, const AVPacket* packet, int64_t* time);

// The byte at which the title holds position (us): title_bytes x (position - start_us) /
// title_duration_us. Returns 0 when the title has no duration (nothing to estimate).
int bluray_seek_target_byte(const MediaSource* source, TimeUs position, int64_t* byte);

// The correction after a probe landed at landed_us for a seek to position_us from byte
// target: when the landing is more than one second away, writes target - title_bytes x
// (landed - position) / title_duration_us and returns 1 when that byte lies inside the title
// (a second seek should go there); returns 0 when no second seek is due.
int bluray_seek_corrected_byte(const MediaSource* source, int64_t target, TimeUs landed_us,
                               TimeUs position_us, int64_t* corrected);

// The part of the song players shared by both formats (see au_song_player.h): attaching to a
// device or mixer, reset, the tick loop with its row and order counters, the locks, and the
// pattern, note and row-effect steps that both formats take alike.
// The tick loop gives up on an order list with nothing playable (every entry 254 or 255, or no
// entries) instead of spinning on the output thread: the player then stays silent until reset.
#include "au_song_player.h"

#include <algorithm>
#include <cstring>

// Drives a song from the mixer's callback. runTick turns mixed frames into ticks, ticks into rows
// and rows into orders, then calls processRow on a row's first tick and the format's
// processLaterTick on the others. Row effects don't move the position themselves: they leave a
// jump in m_jump that runTick takes when the row ends. Attaching, changing songs and resetting
// share this state with the output thread, so they run under lockAll, and each ends in reset,
// which restarts at order 0.
const uint8_t AuVibratoTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Entry i is round(8192 * (2^((i + 1) / 96) - 1)); the last entry is 0.
const uint16_t AuLinearSlideTable[256] = {
    59, 119, 179, 240, 301, 363, 425, 487, 550, 613, 677, 741, 806, 871, 937, 1003,
    1070, 1137, 1205, 1273, 1341, 1410, 1480, 1550, 1621, 1692, 1763, 1835, 1908, 1981, 2055, 2129,
    2204, 2279, 2355, 2432, 2509, 2586, 2664, 2743, 2822, 2902, 2982, 3063, 3145, 3227, 3310, 3393,
    3477, 3562, 3647, 3733, 3819, 3906, 3994, 4082, 4171, 4261, 4351, 4442, 4533, 4626, 4718, 4812,
    4906, 5001, 5097, 5193, 5290, 5388, 5486, 5585, 5685, 5786, 5887, 5989, 6092, 6195, 6299, 6404,
    6510, 6617, 6724, 6832, 6941, 7051, 7161, 7272, 7384, 7497, 7611, 7726, 7841, 7957, 8074, 8192,
    8311, 8430, 8551, 8672, 8794, 8917, 9041, 9166, 9292, 9419, 9546, 9675, 9804, 9935, 10066, 10198,
    10332, 10466, 10601, 10737, 10874, 11013, 11152, 11292, 11433, 11575, 11719, 11863, 12008, 12155, 12302, 12451,
    12600, 12751, 12903, 13055, 13209, 13364, 13521, 13678, 13836, 13996, 14157, 14319, 14482, 14646, 14812, 14978,
    15146, 15315, 15486, 15657, 15830, 16004, 16180, 16356, 16534, 16713, 16894, 17076, 17259, 17443, 17629, 17816,
    18004, 18194, 18385, 18578, 18772, 18967, 19164, 19362, 19562, 19763, 19966, 20170, 20375, 20582, 20791, 21001,
    21213, 21426, 21640, 21856, 22074, 22293, 22514, 22737, 22961, 23187, 23414, 23643, 23874, 24106, 24340, 24576,
    24813, 25053, 25294, 25536, 25781, 26027, 26275, 26524, 26776, 27029, 27285, 27542, 27801, 28062, 28324, 28589,
    28855, 29124, 29394, 29667, 29941, 30217, 30496, 30776, 31058, 31343, 31629, 31918, 32208, 32501, 32796, 33093,
    33392, 33694, 33997, 34303, 34611, 34921, 35233, 35548, 35865, 36184, 36506, 36830, 37156, 37485, 37816, 38149,
    38485, 38823, 39164, 39507, 39852, 40201, 40551, 40905, 41260, 41619, 41980, 42343, 42709, 43078, 43450, 0,
};

AuSongPlayer::AuSongPlayer() {
  std::memset(m_channels, 0, sizeof m_channels);
}

// The derived destructors have already detached, so m_mixer is null by now and this call returns
// at once.
AuSongPlayer::~AuSongPlayer() { detach(); }

void AuSongPlayer::detach() {
  if (m_mixer == nullptr) return;
  AuDeviceLock hold(m_device);
  // Removed only if the callback is still this player's; another player may have taken over the
  // mixer since.
  if (m_mixer->tickArgument() == this) m_mixer->setTickCallback(nullptr, nullptr);
  // The song's bytes may go right after the player: leave no voice reading them.
  for (int c = 0; c < m_songChannels; ++c)
    if (AuMixerChannel* mc = mixerChannel(c)) mc->stop();
  m_mixer = nullptr;
}

// attachMixer and setSong call reset while holding both locks, and reset locks again, so both must
// allow re-entry by the same thread.
void AuSongPlayer::lockAll() {
  if (m_device) m_device->lock();
  m_lock.enter();
}

void AuSongPlayer::unlockAll() {
  m_lock.leave();
  if (m_device) m_device->unlock();
}

AuMixerChannel* AuSongPlayer::mixerChannel(int c) {
  if (m_mixer == nullptr || c < 0 || c >= m_songChannels) return nullptr;
  // With the first music channel at 4, song channel 3 plays on mixer channel 7.
  const int i = m_firstMusicChannel + c;
  if (i < 0 || i >= m_mixer->channelCount()) return nullptr;
  return &m_mixer->channel(i);
}

const AuSongSample* AuSongPlayer::sampleFor(int number) const {
  if (m_song == nullptr || m_song->m_samples == nullptr) return nullptr;
  // The header's count can exceed the table, so the number is held to both limits.
  if (number < 1 || number > std::min<int>(m_song->m_sampleCount, AuSong::kMaxSamples)) return nullptr;
  const AuSongSample& s = m_song->m_samples[number - 1];
  return (s.length != 0 && s.data != nullptr) ? &s : nullptr;
}

// The floor of 32 keeps the divisor at 12 or more. At 22050 frames per second, tempo 125 gives 250
// / 5 = 50 ticks per second, or 441 frames each. Without a mixer the tick length is 0, so it has
// to be set again once one is attached.
void AuSongPlayer::setTempo(int tempo) {
  m_tempo = std::max(tempo, 32);
  const int mixRate = m_mixer ? m_mixer->mixRate() : 0;
  m_samplesPerTick = mixRate / ((2 * m_tempo) / 5);
}

int32_t AuSongPlayer::periodOf(int octave, int semitone) const {
  semitone = std::clamp(semitone, 0, 11);
  octave = std::clamp(octave, 0, 31);
  // Octave 4 gives the table value itself, and each octave above halves it. The clamp to 31 keeps
  // the shift defined.
  return (int32_t(m_periodTable[semitone]) * 16) >> octave;
}

int AuSongPlayer::attachDevice(AuAudioDevice* device) {
  if (device == nullptr || device->canControlChannels() == 0) return -18;
  auto* d = dynamic_cast<AuMultichannelAudioDevice*>(device);
  if (d == nullptr) return -18;
  // Stored before attachMixer runs, so that its lockAll also takes the device's lock.
  m_device = d;
  m_firstMusicChannel = int16_t(d->getEffectChannelCount());
  return attachMixer(d->getMixer());
}

int AuSongPlayer::attachMixer(AuMixer* mixer) {
  lockAll();
  if (m_mixer != nullptr && m_mixer != mixer && m_mixer->tickArgument() == this)
    m_mixer->setTickCallback(nullptr, nullptr);
  m_mixer = mixer;
  // A first channel past the mixer's last leaves no room, and the song then gets no channels.
  const int room = std::max(0, AuMixer::kChannels - m_firstMusicChannel);
  m_songChannels = int16_t(m_song ? std::min(m_song->countChannels(), room) : 0);
  if (m_mixer != nullptr) {
    m_mixer->setChannelCount(std::min(m_firstMusicChannel + m_songChannels, int(AuMixer::kChannels)));
    m_mixer->setTickCallback(tickCallback(), this);
  }
  // Comes after m_mixer is set, because the tick length is computed from its mix rate.
  reset();
  unlockAll();
  return 0;
}

void AuSongPlayer::setSong(AuSong* song) {
  lockAll();
  // Stops the voices before the switch, as they read the old song's bytes. The old song must
  // therefore stay alive until this call.
  if (m_mixer) m_mixer->stopAll();
  const int room = std::max(0, AuMixer::kChannels - m_firstMusicChannel);
  m_songChannels = int16_t(song ? std::min(song->countChannels(), room) : 0);
  if (m_mixer) m_mixer->setChannelCount(std::min(m_firstMusicChannel + m_songChannels, int(AuMixer::kChannels)));
  m_song = song;
  reset();
  unlockAll();
}

void AuSongPlayer::reset() {
  lockAll();
  if (m_mixer) m_mixer->stopAll();
  if (m_song != nullptr && m_song->m_loaded) {
    setTempo(m_song->m_initialTempo);
    m_speed = m_song->m_initialSpeed;
  }
  std::memset(m_channels, 0, sizeof m_channels);
  m_jump = {0, 0, 0};
  if (m_song != nullptr)
    for (int c = 0; c < m_songChannels; ++c) m_channels[c].pan = m_song->m_channels[c].pan;
  resetFormat();
  m_order = m_pattern = m_row = m_tick = m_sampleCounter = 0;
  // Makes the next runTick open the pattern at the current order before it counts frames.
  m_newPattern = 1;
  m_stalled = false;
  m_patternData = m_patternEnd = nullptr;
  m_rows = 64;
  m_vibratoTable = AuVibratoTable;
  m_periodTable = AuPeriodTable;
  m_linearTable = AuLinearSlideTable;
  if (m_mixer && m_mixer->tickArgument() == this) m_mixer->setTickCallback(tickCallback(), this);
  unlockAll();
}

void AuSongPlayer::setOrder(int order) {
  lockAll();
  m_order = std::max(order, 0);
  m_row = 0;
  m_tick = 0;
  m_newPattern = 1;
  // A jump left pending would override the new order when its first row ends.
  m_jump = {0, 0, 0};
  unlockAll();
}

void AuSongPlayer::setVolume(uint16_t volume) {
  lockAll();
  m_volume = volume;
  refreshAllVolumes();
  unlockAll();
}

// `mixed` is the number of frames produced since the last call. Without a loaded song it returns
// 8000 and changes nothing.
int32_t AuSongPlayer::runTick(int32_t mixed) {
  if (m_song == nullptr || !m_song->m_loaded) return 8000;
  m_lock.enter();
  m_inTick = 1;
  if (m_stalled) {
    m_inTick = 0;
    m_lock.leave();
    return std::max(m_samplesPerTick, 1);
  }
  // Frames are not counted while a pattern is waiting to start.
  if (!m_newPattern) m_sampleCounter += std::max(mixed, 0);
  // Each pass that leaves a new pattern pending has skipped one order entry; more passes than
  // entries means none of them plays.
  int skips = 0;
  for (;;) {
    // With 441 frames per tick, a call with 441 starts the next tick, while one with 200 leaves
    // the counter at 200 and returns 241.
    if (m_sampleCounter >= m_samplesPerTick) {
      m_sampleCounter = 0;
      ++m_tick;
    }
    // At speed 6 a row lasts ticks 0 to 5. A pending jump then replaces the step to the next row.
    if (m_tick >= m_speed) {
      m_tick = 0;
      if (m_jump.pending) {
        m_row = m_jump.row;
        m_order = m_jump.order;
        m_newPattern = 1;
        m_jump.pending = 0;
      } else {
        ++m_row;
      }
    }
    if (m_row >= m_rows) {
      m_row = 0;
      ++m_order;
      m_newPattern = 1;
    }
    // Past its last entry the song starts over. This also catches a jump or setOrder beyond the
    // list.
    if (m_order >= m_song->m_orderCount) m_order = 0;
    // Still inside a tick, so there is nothing to process yet.
    if (m_sampleCounter != 0) break;
    // With two entries that are both 254, the limit is passed on the fourth skip.
    if (m_song->m_orderCount == 0 || skips > int(m_song->m_orderCount) + 1) {
      m_stalled = true;
      for (int c = 0; c < m_songChannels; ++c)
        if (AuMixerChannel* mc = mixerChannel(c)) mc->stop();
      break;
    }
    if (m_tick == 0) processRow();
    else processLaterTick();
    // Loops again only when processRow skipped an entry, so skips take no playing time.
    if (!m_newPattern) break;
    ++skips;
  }
  m_inTick = 0;
  m_lock.leave();
  return m_samplesPerTick - m_sampleCounter;
}

// Entry 255 goes back to order 0 and 254 moves to the next. Both return with m_newPattern still
// set, which tells runTick to try again.
void AuSongPlayer::processRow() {
  if (m_newPattern) {
    const uint8_t entry = m_song->orderAt(m_order);
    if (entry == 255) {
      m_order = 0;
      return;
    }
    if (entry == 254) {
      ++m_order;
      return;
    }
    // Saved before m_row is cleared, and checked only after selectPattern, which sets the new
    // pattern's row count.
    int startRow = m_row;
    m_pattern = entry;
    m_row = m_tick = m_sampleCounter = 0;
    selectPattern(entry);
    if (startRow >= m_rows) startRow = 0;
    // Rows are packed, so a start row is reached by unpacking those before it: for row 16, 16 rows
    // are read and dropped, and the call below reads the one to play.
    for (int r = 0; r < startRow; ++r) unpackRow();
    m_row = startRow;
    m_newPattern = 0;
  }
  unpackRow();
  processRowCells();
}

const uint8_t* AuSongPlayer::openPattern(int pattern, uint32_t headerBytes) {
  m_rows = 64;
  m_patternData = m_patternEnd = nullptr;
  if (pattern < 0 || pattern >= AuSong::kMaxPatterns || m_song->m_patterns[pattern] == nullptr) return nullptr;
  const uint8_t* start = m_song->m_patterns[pattern];
  const uint32_t size = m_song->m_patternSizes[pattern];
  // A pattern with nothing after its header keeps null row pointers, though its start is still
  // returned.
  if (size > headerBytes) {
    m_patternData = start + headerBytes;
    m_patternEnd = start + size;
  }
  return start;
}

void AuSongPlayer::startNote(int c, AuMixerChannel* mc, const AuSongSample& s, int octave, int semitone) {
  mc->setSample(s.data, s.end, s.loopStart, s.rateFactor, int8_t(s.format));
  mc->setPan(m_channels[c].pan);
  mc->playNote(octave, semitone);
  // Read after playNote, so it is this note's period. vibratoStep doubles it again when it writes
  // to the mixer.
  m_channels[c].period = int16_t(mc->halfPeriod());
}

bool AuSongPlayer::songRowEffect(const AuCell& cell) {
  const uint8_t x = cell.parameter;
  switch (cell.command) {
    case A:
      if (x != 0) m_speed = x;  // speed 0 would run a row on every tick
      return true;
    case B: m_jump = {1, x, 0}; return true;
    // The order is capped to fit its byte. A row past the pattern's end becomes 0 in processRow.
    // Each jump replaces the whole record, so of two on one row the one handled last wins.
    case C: m_jump = {1, uint8_t(std::min(m_order + 1, 255)), x}; return true;
    case T: setTempo(x); return true;
    default: return false;
  }
}

bool AuSongPlayer::channelRowEffect(int c, const AuCell& cell) {
  AuPlayerChannel& ch = m_channels[c];
  const uint8_t x = cell.parameter;
  switch (cell.command) {
    case E:
    case F:
      // A zero parameter keeps the previous amount. At the default scale of 4, parameter 3 gives
      // 12.
      if (x > 0) ch.slideAmount = int16_t(m_slideScale * x);
      return true;
    case O:
      if (AuMixerChannel* mc = mixerChannel(c)) {
        const AuSongSample* s = sampleFor(ch.sample);
        const uint32_t width = (s != nullptr && s->format == 3) ? 2 : 1;
        // The position is in bytes: parameter 2 means 512 for 8-bit data and 1024 for 16-bit.
        mc->setPosition(uint32_t(x) * 256 * width);
      }
      return true;
    case S:
      // 0x8C sets pan 12. The value is only stored here, and startNote passes it to the mixer.
      // Other S effects count as handled but change nothing.
      if ((x >> 4) == 8) ch.pan = x & 15;
      return true;
    default: return false;
  }
}

// The table holds half a wave, and the sign of the position picks the half. With depth 4, position
// 8 gives (180 * 4) >> 7 = 5, and position -24 reads the same entry and gives -5. ch.period itself
// is left alone, so the pitch swings around the note.
void AuSongPlayer::vibratoStep(int c) {
  AuPlayerChannel& ch = m_channels[c];
  int delta = (int(m_vibratoTable[ch.vibratoPosition & 31]) * ch.vibratoDepth) >> 7;
  if (ch.vibratoPosition < 0) delta = -delta;
  ch.vibratoDelta = int16_t(delta);
  if (AuMixerChannel* mc = mixerChannel(c)) mc->setPeriod((ch.period + delta) * 2);
  int pos = ch.vibratoPosition + ch.vibratoSpeed;
  // Wraps into -32..31: position 30 with speed 4 becomes -30. This holds for speeds up to 64.
  if (pos >= 32) pos -= 64;
  ch.vibratoPosition = int8_t(pos);
}

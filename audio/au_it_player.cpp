// The IT player (see au_song_player.h): patterns of their own row count, packed with remembered
// masks and values per pattern channel, virtual channels in instrument mode, the volume envelope,
// volume slides on a doubled scale and linear period slides.
// Row unpacking never reads past the pattern's packed length; pattern channels without a player
// channel are dropped; slides of amount 0 do nothing.
#include <algorithm>
#include <cstring>

#include "au_it_format.h"
#include "au_song_player.h"
#include "byte_order.h"

namespace {
// Plays a module row by row and tick by tick, called back from the mixer. On a row tick the cells
// of unpackRow go through trigger, which sets notes, samples and volumes, and then through
// rowEffects; on later ticks the same cells go through tickEffects. Both paths end in
// updateChannels, which steps the envelopes and writes volume and pitch to the mixer channels. In
// instrument mode m_channelMap links a pattern channel to the player channel that sounds for it;
// otherwise the two share an index.
constexpr int kMaxPeriod = 27392;
// slidePeriod keeps its results between these two limits; portamento is bounded by its target
// instead.
constexpr int kMinPeriod = 56;

// 0 is not a note here, because a cleared cell holds 0 for no note; 254 and 255 are the note cut
// and the key off handled in trigger.
bool isItNote(uint8_t note) { return note >= 1 && note <= 119; }
// Stored volume-column values 194..203 are the tone portamento 193..202.
bool isVolumePortamento(uint8_t stored) { return stored >= 194 && stored <= 203; }
// Indexed by the volume-column value minus 193. Entry 0 leaves the channel's slide amount as it
// was.
const uint8_t kVolumePortamento[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 255};
}  // namespace

// The player pointer comes back as void*, so it must be the AuImpulseTrackerPlayer that was
// registered with this callback.
int32_t _ImpulseTrackerTickCallback(AuMixer*, void* player, int32_t mixed) {
  return static_cast<AuImpulseTrackerPlayer*>(player)->runTick(mixed);
}

AuImpulseTrackerPlayer::AuImpulseTrackerPlayer() { clearPatternMemory(); }

AuMixer::TickCallback AuImpulseTrackerPlayer::tickCallback() const { return _ImpulseTrackerTickCallback; }

// Zeroed memory makes a repeated note or instrument read as none until a real one was seen; 255 in
// the map means that no player channel is linked.
void AuImpulseTrackerPlayer::clearPatternMemory() {
  std::memset(m_cells, 0, sizeof m_cells);
  std::memset(m_lastMask, 0, sizeof m_lastMask);
  std::memset(m_lastNote, 0, sizeof m_lastNote);
  std::memset(m_lastInstrument, 0, sizeof m_lastInstrument);
  std::memset(m_lastVolume, 0, sizeof m_lastVolume);
  std::memset(m_lastCommand, 0, sizeof m_lastCommand);
  std::memset(m_lastParameter, 0, sizeof m_lastParameter);
  std::memset(m_channelMap, 255, sizeof m_channelMap);
}

// Marking the song's channels as finished lets allocateChannel hand them out from the first note
// on.
void AuImpulseTrackerPlayer::resetFormat() {
  clearPatternMemory();
  for (int c = 0; c < m_songChannels; ++c) {
    m_channels[c].keyOff = 1;
    m_channels[c].finished = 1;
    m_channels[c].envelopeValue = 64;
  }
  m_rows = 64;
}

void AuImpulseTrackerPlayer::selectPattern(int pattern) {
  // The loader made sure the header, with the row count in its second word, is there.
  if (const uint8_t* start = openPattern(pattern, AuItFormat::kPatternHeaderSize))
    m_rows = std::max<int>(wce::getLE16(start + AuItFormat::kPatternRows), 1);
}

// Decodes one row and leaves m_patternData at the start of the next, so it must run once per row
// and in order. A zero byte ends the row; without pattern data the cells stay empty.
void AuImpulseTrackerPlayer::unpackRow() {
  std::memset(m_cells, 0, sizeof m_cells);
  const uint8_t* p = m_patternData;
  const uint8_t* end = m_patternEnd;
  if (p == nullptr) return;
  while (p < end) {
    const uint8_t b = *p++;
    if (b == 0) break;
    // Byte 129 gives (129 - 1) & 63 = 0, the first channel, and its bit 7 says that a new mask
    // byte follows. Byte 1 names the same channel but reuses its last mask.
    const int ch = (b - 1) & 63;
    uint8_t mask = m_lastMask[ch];
    if (b & 128) {
      if (p >= end) break;
      mask = m_lastMask[ch] = *p++;
    }
    AuCell& cell = m_cells[ch];
    // Mask bits 1, 2, 4 and 8 read new values from the data and remember them; bits 16 to 128
    // below repeat the remembered ones without using any bytes.
    if (mask & 1) {
      if (p >= end) break;
      cell.note = m_lastNote[ch] = *p++;
    }
    if (mask & 2) {
      if (p >= end) break;
      cell.instrument = m_lastInstrument[ch] = *p++;
    }
    if (mask & 4) {
      if (p >= end) break;
      m_lastVolume[ch] = *p++;
      // Stored plus one, so that 0 can mean no volume: a volume of 0 in the file becomes 1 in the
      // cell.
      cell.volume = uint8_t(m_lastVolume[ch] + 1);
    }
    if (mask & 8) {
      if (end - p < 2) {
        // Skips a lone leftover byte, which the next call would otherwise take for a channel byte.
        p = end;
        break;
      }
      cell.command = m_lastCommand[ch] = p[0];
      cell.parameter = m_lastParameter[ch] = p[1];
      p += 2;
    }
    if (mask & 16) cell.note = m_lastNote[ch];
    if (mask & 32) cell.instrument = m_lastInstrument[ch];
    if (mask & 64) cell.volume = uint8_t(m_lastVolume[ch] + 1);
    if (mask & 128) {
      cell.command = m_lastCommand[ch];
      cell.parameter = m_lastParameter[ch];
    }
  }
  m_patternData = p;
}

int AuImpulseTrackerPlayer::currentChannel(int p) const {
  if (p < 0 || p >= kPatternChannels) return -1;
  if (itSong()->m_instrumentMode) {
    // The range test also turns the map's 255 into -1.
    const int c = m_channelMap[p];
    return c < m_songChannels ? c : -1;
  }
  return p < m_songChannels ? p : -1;
}

// Prefers the channel with the pattern channel's own index if it is finished, then any finished
// one, then any with its key off, and at last takes its own index even while it sounds.
int AuImpulseTrackerPlayer::allocateChannel(int p) {
  const int n = m_songChannels;
  int chosen = -1;
  if (p < n && m_channels[p].finished) chosen = p;
  for (int i = 0; i < n && chosen < 0; ++i)
    if (m_channels[i].finished) chosen = i;
  for (int i = 0; i < n && chosen < 0; ++i)
    if (m_channels[i].keyOff) chosen = i;
  if (chosen < 0 && p < n) chosen = p;
  if (chosen < 0) return -1;
  // Unlinks whichever pattern channel used this player channel, so that its later effects do not
  // act on the new note.
  for (uint8_t& m : m_channelMap)
    if (m == chosen) m = 255;
  m_channelMap[p] = uint8_t(chosen);
  return chosen;
}

void AuImpulseTrackerPlayer::applyVolume(int c) {
  AuMixerChannel* mc = mixerChannel(c);
  if (mc == nullptr) return;
  const AuPlayerChannel& ch = m_channels[c];
  int32_t v = 0;
  // Each division truncates, so the order matters. Global volume 128, channel volume 64, m_volume
  // 256 and envelope 32 give 64, then 64, then 32.
  if (ch.volume > 0)
    v = (((int32_t(m_song->m_globalVolume) * ch.volume) / 128 * m_volume) / 256 * ch.envelopeValue) / 64;
  mc->setVolume(int16_t(std::max(v, 0)));
}

void AuImpulseTrackerPlayer::applyPitch(int c) {
  // Vibrato is added here and not stored in the period, so the note returns to its pitch once the
  // delta is 0.
  if (AuMixerChannel* mc = mixerChannel(c)) mc->setPeriod((m_channels[c].period + m_channels[c].vibratoDelta) * 2);
}

void AuImpulseTrackerPlayer::refreshAllVolumes() {
  if (m_song == nullptr) return;
  for (int c = 0; c < m_songChannels; ++c) applyVolume(c);
}

// Moves the volume envelope on by one tick, so it must run once per tick and channel. envelopeNode
// is the index of the next node to reach.
void AuImpulseTrackerPlayer::envelopeStep(int c) {
  AuPlayerChannel& ch = m_channels[c];
  const AuImpulseTrackerSong* song = itSong();
  const bool hasInstrument = song->m_instrumentMode && ch.instrument >= 1 && ch.instrument <= song->m_instrumentCount;
  if (!hasInstrument) {
    ch.envelopeValue = 64;
    return;
  }
  const AuVolumeEnvelope& e = song->m_instruments[ch.instrument - 1].envelope;
  // Without an envelope the level stays full, and a key off frees the channel at once.
  if (!(e.flags & AuVolumeEnvelope::kOn) || e.nodeCount == 0) {
    ch.envelopeValue = 64;
    if (ch.keyOff) ch.finished = 1;
    return;
  }
  bool passed = false;
  while (ch.envelopeNode < e.nodeCount && ch.envelopeTick == e.nodes[ch.envelopeNode].tick) {
    ch.envelopeValue = e.nodes[ch.envelopeNode].value;
    ++ch.envelopeNode;
    passed = true;
  }
  if (ch.envelopeNode >= e.nodeCount) ch.finished = 1;
  // While the key is held, passing the sustain end jumps back to the sustain begin. If both are
  // the same node, its value is held. The loader guarantees that these nodes exist when the flag
  // is set.
  if ((e.flags & AuVolumeEnvelope::kSustain) && !ch.keyOff && ch.envelopeNode > e.sustainEnd) {
    ch.envelopeNode = uint8_t(e.sustainBegin + 1);
    ch.envelopeTick = e.nodes[e.sustainBegin].tick;
    ch.envelopeValue = e.nodes[e.sustainBegin].value;
    passed = true;
  }
  if (!passed) {
    const int n = ch.envelopeNode;
    if (n == 0) {
      ch.envelopeValue = e.nodes[0].value;  // before the first node: its value
    } else if (n >= e.nodeCount) {
      ch.envelopeValue = e.nodes[e.nodeCount - 1].value;
    } else {
      const AuEnvelopeNode& a = e.nodes[n - 1];
      const AuEnvelopeNode& b = e.nodes[n];
      int v = a.value;
      if (b.tick != a.tick)
        v = a.value + ((int(b.value) - int(a.value)) * (int(ch.envelopeTick) - int(a.tick))) / (int(b.tick) - int(a.tick));
      ch.envelopeValue = int16_t(std::clamp(v, 0, 64));
    }
  }
  // Stops at the top value rather than wrapping round to the early nodes.
  if (ch.envelopeTick < 0xFFFF) ++ch.envelopeTick;
}

void AuImpulseTrackerPlayer::trigger(int p, const AuCell& cell) {
  const AuImpulseTrackerSong* song = itSong();
  // With tone portamento a note is a target to slide to: it does not restart the sample or the
  // envelope.
  const bool porta = cell.command == G || isVolumePortamento(cell.volume);
  const bool startsNote = isItNote(cell.note) && !porta;
  int c = currentChannel(p);
  if (startsNote) {
    if (c >= 0) {
      // Gives up the old note first, so that allocateChannel may choose this channel again.
      m_channels[c].keyOff = 1;
      m_channels[c].finished = 1;
    }
    if (song->m_instrumentMode) c = allocateChannel(p);
  }
  if (c < 0) return;  // no player channel for this pattern channel: the cell is dropped
  AuPlayerChannel& ch = m_channels[c];
  AuMixerChannel* mc = mixerChannel(c);

  if (cell.instrument != 0) {
    int sample = 0;
    if (song->m_instrumentMode) {
      if (cell.instrument <= song->m_instrumentCount) {
        ch.instrument = cell.instrument;
        // The keyboard table is indexed by note. A cell without a note uses the channel's last
        // one: octave 5, semitone 3 gives 63.
        const int note = isItNote(cell.note) ? cell.note : std::min(ch.octave * 12 + ch.semitone, 119);
        sample = song->m_instruments[cell.instrument - 1].keyboard[note];
        if (!porta) {
          ch.envelopeTick = 0;
          ch.envelopeNode = 0;
        }
      }
    } else {
      sample = cell.instrument;
    }
    if (const AuSongSample* s = sampleFor(sample)) {
      ch.sample = uint8_t(sample);
      ch.volume = s->defaultVolume;
    }
  }

  if (startsNote) {
    const AuSongSample* s = sampleFor(ch.sample);
    const int octave = cell.note / 12, semitone = cell.note % 12;
    if (s != nullptr && mc != nullptr) {
      startNote(c, mc, *s, octave, semitone);
    } else if (mc != nullptr) {
      // A note without a usable sample silences the voice, which would otherwise go on with the
      // previous sound.
      mc->stop();
    }
    ch.semitone = uint8_t(semitone);
    ch.octave = uint8_t(octave);
    ch.keyOff = 0;
    ch.finished = 0;
  } else if (cell.note == 254) {
    ch.keyOff = 1;
    ch.finished = 1;
    if (mc) mc->stop();
  } else if (cell.note == 255) {
    // Key off alone lets the envelope run on past its sustain loop; the cut above also stops the
    // voice.
    ch.keyOff = 1;
  }

  // Comes after the instrument so that an explicit volume replaces the sample's default. A value
  // of 195 takes table entry 2 and sets the amount to 2 * m_slideScale; values in neither range
  // are ignored.
  if (cell.volume != 0) {
    const int v = cell.volume - 1;
    if (v <= 64) {
      ch.volume = int16_t(v);
    } else if (v >= 193 && v <= 202) {
      if (isItNote(cell.note)) ch.portamentoTarget = periodOf(cell.note / 12, cell.note % 12);
      const int x = kVolumePortamento[v - 193];
      if (x > 0) ch.slideAmount = int16_t(m_slideScale * x);
    }
  }
}

// Parameter 0 repeats the last slide. A zero high digit slides down and a zero low digit up, on
// every call; with 15 in one digit and a nonzero other digit, the slide acts on the row tick
// alone.
void AuImpulseTrackerPlayer::volumeSlide(int c, uint8_t x, bool rowTick) {
  AuPlayerChannel& ch = m_channels[c];
  if (x != 0) ch.lastVolumeSlide = x;
  else x = ch.lastVolumeSlide;
  const int hi = x >> 4, lo = x & 15;
  int d = 0;
  if (hi == 0) d = -lo;
  else if (lo == 0) d = hi;
  else if (hi == 15) d = rowTick ? -lo : 0;
  else if (lo == 15) d = rowTick ? hi : 0;
  if (d == 0) return;
  const int doubled = std::clamp(2 * ch.volume + d, 0, 128);
  // Odd results are rounded down on odd ticks and up on even ones. Volume 40 with d = -1 gives 79:
  // 39 on an odd tick, 40 on an even one.
  ch.volume = int16_t((m_tick & 1) ? doubled / 2 : (doubled + 1) / 2);
}

// Linear slides: up raises the period (pitch down), by table[amount / 4 - 1] / 8192.
void AuImpulseTrackerPlayer::slidePeriod(int c, bool up) {
  AuPlayerChannel& ch = m_channels[c];
  const int index = ch.slideAmount / 4 - 1;
  // Amounts below 4 have no table entry and do nothing.
  if (index < 0) return;
  const int64_t f = m_linearTable[std::min(index, 255)];
  // If the table entry were 512, a period of 1600 would rise by 100 to 1700, and the downward
  // formula would bring 1700 back to 1600.
  if (up) ch.period = int16_t(std::min<int64_t>(ch.period + (f * ch.period) / 8192, kMaxPeriod));
  else ch.period = int16_t(std::max<int64_t>((int64_t(ch.period) * 8192) / (f + 8192), kMinPeriod));
}

// Uses the same steps as slidePeriod but stops exactly at the target, from either side.
void AuImpulseTrackerPlayer::portamento(int c) {
  AuPlayerChannel& ch = m_channels[c];
  const int index = ch.slideAmount / 4 - 1;
  if (index < 0 || ch.period == 0) return;
  const int64_t f = m_linearTable[std::min(index, 255)];
  int64_t p = ch.period;
  if (p < ch.portamentoTarget) p = std::min<int64_t>(p + (f * p) / 8192, ch.portamentoTarget);
  else if (p > ch.portamentoTarget) p = std::max<int64_t>((p * 8192) / (f + 8192), ch.portamentoTarget);
  ch.period = int16_t(p);
}

void AuImpulseTrackerPlayer::rowEffects(int p, const AuCell& cell) {
  if (songRowEffect(cell)) return;
  const int c = currentChannel(p);
  if (c < 0 || channelRowEffect(c, cell)) return;
  AuPlayerChannel& ch = m_channels[c];
  const uint8_t x = cell.parameter;
  switch (cell.command) {
    case D: volumeSlide(c, x, true); break;
    case G:
      if (isItNote(cell.note)) ch.portamentoTarget = periodOf(cell.note / 12, cell.note % 12);
      if (x > 0) ch.slideAmount = int16_t(m_slideScale * x);
      portamento(c);
      break;
    case H: {
      const bool old = (m_song->m_flags & AuItFormat::kFlagOldEffects) != 0;
      if (x > 0) {
        // Without the old-effects flag the depth digit is quartered: 0x4C becomes 0x43, speed 4
        // and depth 3. Parameter 0 keeps the earlier speed and depth.
        const uint8_t y = old ? x : uint8_t((x & 0xF0) | ((x >> 2) & 3));
        ch.vibratoSpeed = y >> 4;
        ch.vibratoDepth = uint8_t(m_slideScale * (y & 15));
      }
      if (!old) vibratoStep(c);
      break;
    }
    case K:
      volumeSlide(c, x, true);
      vibratoStep(c);
      break;
    default: break;
  }
}

void AuImpulseTrackerPlayer::tickEffects(int p, const AuCell& cell) {
  const int c = currentChannel(p);
  if (c < 0) return;
  AuPlayerChannel& ch = m_channels[c];
  const uint8_t x = cell.parameter;
  switch (cell.command) {
    case D: volumeSlide(c, x, false); break;
    case E:
      // Amounts from 0xE0 upwards, after scaling, do not slide on these ticks.
      if (ch.slideAmount < m_slideScale * 0xE0) slidePeriod(c, true);
      break;
    case F:
      if (ch.slideAmount < m_slideScale * 0xE0) slidePeriod(c, false);
      break;
    case G: portamento(c); break;
    case H:
    case K:
      if (cell.command == K) volumeSlide(c, x, false);
      vibratoStep(c);
      break;
    case S:
      // The volume is refreshed after the effects, so the cut holds the channel's volume at 0.
      if ((x >> 4) == 12 && m_tick == (x & 15)) ch.volume = 0;
      break;
    default: break;
  }
}

// The envelope is stepped first because applyVolume uses its value.
void AuImpulseTrackerPlayer::updateChannels() {
  for (int c = 0; c < m_songChannels; ++c) {
    envelopeStep(c);
    applyVolume(c);
    applyPitch(c);
  }
}

void AuImpulseTrackerPlayer::processRowCells() {
  // Clears the last tick's vibrato; channels that still have the effect set it anew.
  for (int c = 0; c < kChannels; ++c) m_channels[c].vibratoDelta = 0;
  const int patternChannels = std::min<int>(m_songChannels, kPatternChannels);
  // All cells are triggered before any effect runs, since allocateChannel can change the channel
  // links of other pattern channels.
  for (int p = 0; p < patternChannels; ++p) trigger(p, m_cells[p]);
  for (int p = 0; p < patternChannels; ++p) {
    rowEffects(p, m_cells[p]);
    // The volume column's tone portamento moves on the row tick as G does.
    if (isVolumePortamento(m_cells[p].volume) && m_cells[p].command != G) {
      const int c = currentChannel(p);
      if (c >= 0) portamento(c);
    }
  }
  updateChannels();
}

void AuImpulseTrackerPlayer::processLaterTick() {
  for (int c = 0; c < kChannels; ++c) m_channels[c].vibratoDelta = 0;
  const int patternChannels = std::min<int>(m_songChannels, kPatternChannels);
  for (int p = 0; p < patternChannels; ++p) {
    if (!isVolumePortamento(m_cells[p].volume)) continue;
    const int c = currentChannel(p);
    if (c >= 0) portamento(c);
  }
  for (int p = 0; p < patternChannels; ++p) tickEffects(p, m_cells[p]);
  updateChannels();
}

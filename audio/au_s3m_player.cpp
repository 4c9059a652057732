// The S3M player (see au_song_player.h): 64-row patterns, notes as octave and semitone nibbles,
// volume slides on the 0..64 scale and period slides in plain period units.
// Row unpacking never reads past the pattern's packed length; the rest of such a pattern is empty.
#include <algorithm>
#include <cstring>

#include "au_s3m_format.h"
#include "au_song_player.h"

namespace {
// Equals 1712 * 16, the first table period before any octave shift, and still fits the int16_t
// that holds a channel's period.
constexpr int kMaxPeriod = 27392;
constexpr int kMinPeriod = 56;
}  // namespace

int32_t _ScreamTrackerTickCallback(AuMixer*, void* player, int32_t mixed) {
  return static_cast<AuScreamTrackerPlayer*>(player)->runTick(mixed);
}

AuScreamTrackerPlayer::AuScreamTrackerPlayer() { std::memset(m_cells, 0, sizeof m_cells); }

AuMixer::TickCallback AuScreamTrackerPlayer::tickCallback() const { return _ScreamTrackerTickCallback; }

void AuScreamTrackerPlayer::resetFormat() {
  std::memset(m_cells, 0, sizeof m_cells);
  m_globalVolume = m_song ? m_song->m_globalVolume : 64;
}

void AuScreamTrackerPlayer::selectPattern(int pattern) { openPattern(pattern, AuS3mFormat::kPatternHeaderSize); }

// Decodes one row per call and leaves m_patternData at the next one, so rows must be taken in
// order. A zero byte ends the row. Otherwise the low five bits pick the channel and bits 32, 64
// and 128 announce the fields that follow: 0x23 is channel 3 with a note and an instrument. Cells
// are cleared first, so a channel the row leaves out, or a null pattern, reads as empty.
void AuScreamTrackerPlayer::unpackRow() {
  std::memset(m_cells, 0, sizeof m_cells);
  const uint8_t* p = m_patternData;
  const uint8_t* end = m_patternEnd;
  if (p == nullptr) return;
  while (p < end) {
    const uint8_t b = *p++;
    if (b == 0) break;
    AuCell& cell = m_cells[b & 31];
    if (b & 32) {
      // Moving to the end makes later calls decode nothing, instead of taking the leftover byte
      // for a new cell.
      if (end - p < 2) { p = end; break; }
      cell.note = p[0];
      cell.instrument = p[1];
      p += 2;
    }
    if (b & 64) {
      if (end - p < 1) { p = end; break; }
      // Stored one higher so that 0 can mean no volume given; a byte of 255 wraps to that too.
      cell.volume = uint8_t(p[0] + 1);
      p += 1;
    }
    if (b & 128) {
      if (end - p < 2) { p = end; break; }
      cell.command = p[0];
      cell.parameter = p[1];
      p += 2;
    }
  }
  m_patternData = p;
}

void AuScreamTrackerPlayer::applyVolume(int c, int32_t global) {
  AuMixerChannel* mc = mixerChannel(c);
  if (mc == nullptr) return;
  // Multiplying before dividing keeps the precision: global 48, channel volume 32 and m_volume 256
  // give 1536 / 64 = 24.
  mc->setVolume(int16_t(((global * m_channels[c].volume) / 64 * m_volume) / 256));
}

void AuScreamTrackerPlayer::refreshAllVolumes() {
  const int32_t global = m_song ? m_song->m_globalVolume : 64;
  for (int c = 0; c < m_songChannels; ++c) applyVolume(c, global);
}

void AuScreamTrackerPlayer::processRowCells() {
  for (int c = 0; c < m_songChannels; ++c) {
    // The trigger comes first so that a slide on the same row starts from the volume just set.
    trigger(c, m_cells[c]);
    rowEffects(c, m_cells[c]);
  }
}

void AuScreamTrackerPlayer::processLaterTick() {
  for (int c = 0; c < m_songChannels; ++c) tickEffects(c, m_cells[c]);
}

// Zero is an empty cell though its low nibble would pass, and 254 is the stop that trigger handles
// itself.
static bool isS3mNote(uint8_t note) { return note >= 1 && note <= 253 && (note & 15) <= 11; }

void AuScreamTrackerPlayer::trigger(int c, const AuCell& cell) {
  AuPlayerChannel& ch = m_channels[c];
  AuMixerChannel* mc = mixerChannel(c);
  // An instrument without a note changes the sample and volume but does not restart the voice.
  if (cell.instrument != 0 && sampleFor(cell.instrument) != nullptr) {
    ch.sample = cell.instrument;
    ch.volume = sampleFor(cell.instrument)->defaultVolume;
    applyVolume(c, m_globalVolume);
  }
  // With G the note is only a slide target, set in rowEffects, so the sounding note goes on.
  if (isS3mNote(cell.note) && cell.command != G) {
    const AuSongSample* s = sampleFor(ch.sample);
    if (s != nullptr && mc != nullptr) {
      // 0x4B gives octave 5, semitone 11.
      const int octave = (cell.note >> 4) + 1;
      const int semitone = cell.note & 15;
      startNote(c, mc, *s, octave, semitone);
      ch.semitone = uint8_t(semitone);
      ch.octave = uint8_t(octave);
    }
  } else if (cell.note == 254) {
    if (mc) mc->stop();
  }
  // Follows the instrument's default volume so that the row's own volume wins.
  if (cell.volume != 0) {
    ch.volume = int16_t(std::min((cell.volume - 1) & 127, 64));
    applyVolume(c, m_globalVolume);
  }
  // setPeriod halves its argument, hence the doubling.
  if (mc) mc->setPeriod(ch.period * 2);
}

// A zero parameter repeats the channel's last slide. 0x03 lowers and 0x30 raises on later ticks,
// and on the row tick too when the song has fast slides; 0xF3 lowers and 0x3F raises once, on the
// row tick. The zero-nibble tests come first, so 0xF0 is a plain rise by 15.
void AuScreamTrackerPlayer::volumeSlide(int c, uint8_t x, bool rowTick) {
  AuPlayerChannel& ch = m_channels[c];
  if (x != 0) ch.lastVolumeSlide = x;
  else x = ch.lastVolumeSlide;
  const int hi = x >> 4, lo = x & 15;
  const bool everyTick = !rowTick || m_song->m_fastVolumeSlides;
  int v = ch.volume;
  if (hi == 0) {
    if (everyTick) v -= lo;
  } else if (lo == 0) {
    if (everyTick) v += hi;
  } else if (hi == 15) {
    if (rowTick) v -= lo;
  } else if (lo == 15) {
    if (rowTick) v += hi;
  }
  ch.volume = int16_t(std::clamp(v, 0, 64));
  applyVolume(c, m_song->m_globalVolume);
}

void AuScreamTrackerPlayer::portamento(int c) {
  AuPlayerChannel& ch = m_channels[c];
  int32_t p = ch.period;
  // The target bounds the step: from 1000 towards 1010 with a slide of 16 it stops at 1010.
  if (p < ch.portamentoTarget) p = std::min(p + ch.slideAmount, ch.portamentoTarget);
  else if (p > ch.portamentoTarget) p = std::max(p - ch.slideAmount, ch.portamentoTarget);
  ch.period = int16_t(p);
  if (AuMixerChannel* mc = mixerChannel(c)) mc->setPeriod(ch.period * 2);
}

void AuScreamTrackerPlayer::rowEffects(int c, const AuCell& cell) {
  if (songRowEffect(cell) || channelRowEffect(c, cell)) return;
  AuPlayerChannel& ch = m_channels[c];
  const uint8_t x = cell.parameter;
  switch (cell.command) {
    case D: volumeSlide(c, x, true); break;
    case G:
      // Without a note or with a zero parameter the earlier target or speed stays, so a slide can
      // span rows.
      if (isS3mNote(cell.note)) ch.portamentoTarget = periodOf((cell.note >> 4) + 1, cell.note & 15);
      if (x > 0) ch.slideAmount = int16_t(m_slideScale * x);
      break;
    case H:
      if (x > 0) {
        ch.vibratoSpeed = x >> 4;
        ch.vibratoDepth = uint8_t(m_slideScale * (x & 15));
      }
      break;
    case K:
      volumeSlide(c, x, true);
      vibratoStep(c);
      break;
    case V: m_globalVolume = std::min<int>(x, 64); break;
    default: break;
  }
}

void AuScreamTrackerPlayer::tickEffects(int c, const AuCell& cell) {
  AuPlayerChannel& ch = m_channels[c];
  const uint8_t x = cell.parameter;
  AuMixerChannel* mc = mixerChannel(c);
  switch (cell.command) {
    case D: volumeSlide(c, x, false); break;
    case E:
      // Amounts from the scaled 0xE0 upwards do not slide on later ticks.
      if (ch.slideAmount < m_slideScale * 0xE0) {
        ch.period = int16_t(std::min(ch.period + ch.slideAmount, kMaxPeriod));
        if (mc) mc->setPeriod(ch.period * 2);
      }
      break;
    case F:
      if (ch.slideAmount < m_slideScale * 0xE0) {
        ch.period = int16_t(std::max(ch.period - ch.slideAmount, kMinPeriod));
        if (mc) mc->setPeriod(ch.period * 2);
      }
      break;
    case G: portamento(c); break;
    case H: vibratoStep(c); break;
    case K:
      volumeSlide(c, x, false);
      vibratoStep(c);
      break;
    case S:
      // 0xC3 mutes on tick 3. The voice keeps running and ch.volume is untouched, so the next
      // applyVolume makes it audible again.
      if ((x >> 4) == 12 && m_tick == (x & 15) && mc) mc->setVolume(0);
      break;
    default: break;
  }
}

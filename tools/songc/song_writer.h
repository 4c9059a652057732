// A small writer of IT and S3M modules from a plain description of the song: samples, IT
// instruments with a volume envelope, patterns of cells and the order list. The song compiler and
// the tests use it; it writes only what our players read (uncompressed signed IT samples,
// unsigned 8-bit S3M samples, one volume envelope per instrument, no new-note actions).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace songw {

struct Sample {
  std::string name;
  std::vector<int16_t> pcm;  // written as signed 8-bit (pcm >> 8) unless sixteen
  bool sixteen = false;
  bool loop = false;
  uint32_t loopBegin = 0;  // in samples
  uint8_t volume = 64;
  uint8_t globalVolume = 64;
  uint16_t rate = 8363;  // C5Speed / C2Spd
};

struct Envelope {
  uint8_t flags = 0;  // 1 on, 2 loop, 4 sustain
  std::vector<std::pair<uint8_t, uint16_t>> nodes;  // value 0..64, tick
  uint8_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
};

struct Instrument {
  std::string name;
  uint8_t globalVolume = 128;
  uint8_t sample = 1;     // for every note, unless keyboard is given
  std::vector<uint8_t> keyboard;  // 120 sample numbers, optional
  Envelope envelope;
};

// note: -1 none, 0..119 (C-0 = 0, middle C = 60), 254 cut, 255 off. volume: -1 none.
struct Cell {
  int note = -1;
  int instrument = 0;
  int volume = -1;
  int command = 0;  // 1 = A
  int param = 0;
  bool empty() const { return note < 0 && instrument == 0 && volume < 0 && command == 0 && param == 0; }
};

struct Pattern {
  int rows = 64;
  std::vector<std::vector<Cell>> cells;  // [row][channel]
  Pattern(int rowCount = 64, int channels = 4) : rows(rowCount), cells(size_t(rowCount), std::vector<Cell>(size_t(channels))) {}
  Cell& at(int row, int channel) { return cells[size_t(row)][size_t(channel)]; }
};

struct Song {
  std::string title = "test";
  std::vector<uint8_t> orders;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t globalVolume = 128;  // IT 0..128; S3M takes half
  uint8_t mixVolume = 48;
  bool instrumentMode = false;
  bool oldEffects = false;
  uint16_t s3mFlags = 0;  // 64: fast volume slides
  int channels = 4;
  std::vector<uint8_t> pans;  // per channel 0..64 (IT); default 32
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
};

// Packs one IT pattern's rows, remembering each channel's mask and values as trackers do.
std::vector<uint8_t> packItPattern(const Pattern& p, int channels);
std::vector<uint8_t> writeIt(const Song& s);
// S3M: notes as octave and semitone with the IT note 60 as C-4, volumes 0..64, unsigned 8-bit
// samples, channels 0..7 on the left and 8..15 on the right by the song's pans (below 32 left).
std::vector<uint8_t> writeS3m(const Song& s);

}  // namespace songw

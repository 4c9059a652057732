// The IT and S3M writers (see song_writer.h): every field written at its offset, little-endian.
#include "song_writer.h"

#include <algorithm>

#include "byte_order.h"

namespace songw {

namespace {
void put8(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { wce::putLE16(&b[at], uint16_t(v)); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { wce::putLE32(&b[at], v); }
void putText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n && i < s.size(); ++i) b[at + i] = uint8_t(s[i]);
}
size_t grow(std::vector<uint8_t>& b, size_t n, size_t align = 1) {
  while (b.size() % align) b.push_back(0);
  size_t at = b.size();
  b.resize(at + n, 0);
  return at;
}
}  // namespace

std::vector<uint8_t> packItPattern(const Pattern& p, int channels) {
  std::vector<uint8_t> out;
  std::vector<int> lastMask(64, -1), lastNote(64, -1), lastIns(64, -1), lastVol(64, -1), lastCmd(64, -1), lastPar(64, -1);
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < channels && c < 64; ++c) {
      const Cell& cell = p.cells[size_t(r)][size_t(c)];
      if (cell.empty()) continue;
      int mask = 0;
      if (cell.note >= 0) mask |= cell.note == lastNote[size_t(c)] ? 16 : 1;
      if (cell.instrument > 0) mask |= cell.instrument == lastIns[size_t(c)] ? 32 : 2;
      if (cell.volume >= 0) mask |= cell.volume == lastVol[size_t(c)] ? 64 : 4;
      if (cell.command > 0 || cell.param > 0)
        mask |= (cell.command == lastCmd[size_t(c)] && cell.param == lastPar[size_t(c)]) ? 128 : 8;
      if (mask == lastMask[size_t(c)]) {
        out.push_back(uint8_t(c + 1));
      } else {
        out.push_back(uint8_t((c + 1) | 128));
        out.push_back(uint8_t(mask));
        lastMask[size_t(c)] = mask;
      }
      if (mask & 1) out.push_back(uint8_t(lastNote[size_t(c)] = cell.note));
      if (mask & 2) out.push_back(uint8_t(lastIns[size_t(c)] = cell.instrument));
      if (mask & 4) out.push_back(uint8_t(lastVol[size_t(c)] = cell.volume));
      if (mask & 8) {
        out.push_back(uint8_t(lastCmd[size_t(c)] = cell.command));
        out.push_back(uint8_t(lastPar[size_t(c)] = cell.param));
      }
    }
    out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> writeIt(const Song& s) {
    std::vector<uint8_t> b(192, 0);
  putText(b, 0, "IMPM", 4);
  putText(b, 4, s.title, 25);
  put16(b, 30, 0x1004);
  const size_t ins = s.instrumentMode ? s.instruments.size() : 0;
  put16(b, 32, uint32_t(s.orders.size()));
  put16(b, 34, uint32_t(ins));
  put16(b, 36, uint32_t(s.samples.size()));
  put16(b, 38, uint32_t(s.patterns.size()));
  put16(b, 40, 0x0214);
  put16(b, 42, 0x0214);
  put16(b, 44, 1 | 8 | (s.instrumentMode ? 4 : 0) | (s.oldEffects ? 16 : 0));
  put8(b, 48, s.globalVolume);
  put8(b, 49, s.mixVolume);
  put8(b, 50, s.speed);
  put8(b, 51, s.tempo);
  put8(b, 52, 128);
  for (int c = 0; c < 64; ++c) {
    const bool used = c < s.channels;
    put8(b, size_t(64 + c), used ? (size_t(c) < s.pans.size() ? s.pans[size_t(c)] : 32) : 160);
    put8(b, size_t(128 + c), 64);
  }
  b.insert(b.end(), s.orders.begin(), s.orders.end());
  const size_t insTable = grow(b, 4 * ins);
  const size_t smpTable = grow(b, 4 * s.samples.size());
  const size_t patTable = grow(b, 4 * s.patterns.size());
  for (size_t i = 0; i < ins; ++i) {
    const Instrument& in = s.instruments[i];
    const size_t at = grow(b, 554);
    put32(b, insTable + 4 * i, uint32_t(at));
    putText(b, at, "IMPI", 4);
    put8(b, at + 24, in.globalVolume);
    put8(b, at + 25, 128 | 32);  // bit 7: no pan of its own, the channel's pan holds as in our player
    putText(b, at + 32, in.name, 25);
    for (int n = 0; n < 120; ++n) {
      put8(b, at + 64 + 2 * size_t(n), uint32_t(n));
      put8(b, at + 65 + 2 * size_t(n), in.keyboard.empty() ? in.sample : in.keyboard[size_t(n)]);
    }
    const size_t env = at + 304;
    put8(b, env, in.envelope.flags);
    put8(b, env + 1, uint32_t(in.envelope.nodes.size()));
    put8(b, env + 2, in.envelope.loopBegin);
    put8(b, env + 3, in.envelope.loopEnd);
    put8(b, env + 4, in.envelope.sustainBegin);
    put8(b, env + 5, in.envelope.sustainEnd);
    for (size_t n = 0; n < in.envelope.nodes.size() && n < 25; ++n) {
      put8(b, env + 6 + 3 * n, in.envelope.nodes[n].first);
      put16(b, env + 7 + 3 * n, in.envelope.nodes[n].second);
    }
  }
  std::vector<size_t> headers;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const size_t at = grow(b, 80);
    headers.push_back(at);
    put32(b, smpTable + 4 * i, uint32_t(at));
  }
  for (size_t i = 0; i < s.patterns.size(); ++i) {
    const std::vector<uint8_t> packed = packItPattern(s.patterns[i], s.channels);
    const size_t at = grow(b, 8 + packed.size());
    put32(b, patTable + 4 * i, uint32_t(at));
    put16(b, at, uint32_t(packed.size()));
    put16(b, at + 2, uint32_t(s.patterns[i].rows));
    std::copy(packed.begin(), packed.end(), b.begin() + long(at + 8));
  }
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const Sample& sm = s.samples[i];
    const size_t h = headers[i];
    const size_t width = sm.sixteen ? 2 : 1;
    const size_t data = grow(b, sm.pcm.size() * width);
    for (size_t k = 0; k < sm.pcm.size(); ++k) {
      if (sm.sixteen) put16(b, data + 2 * k, uint16_t(sm.pcm[k]));
      else put8(b, data + k, uint8_t(int8_t(sm.pcm[k] >> 8)));
    }
    putText(b, h, "IMPS", 4);
    put8(b, h + 17, sm.globalVolume);
    put8(b, h + 18, uint32_t((sm.pcm.empty() ? 0 : 1) | (sm.sixteen ? 2 : 0) | (sm.loop ? 16 : 0)));
    put8(b, h + 19, sm.volume);
    putText(b, h + 20, sm.name, 25);
    put8(b, h + 46, 1);  // signed
    put8(b, h + 47, 32);
    put32(b, h + 48, uint32_t(sm.pcm.size()));
    put32(b, h + 52, sm.loopBegin);
    put32(b, h + 56, uint32_t(sm.pcm.size()));
    put32(b, h + 60, sm.rate);
    put32(b, h + 72, uint32_t(data));
  }
  return b;
}

std::vector<uint8_t> writeS3m(const Song& s) {
    std::vector<uint8_t> b(96, 0);
  putText(b, 0, s.title, 27);
  put8(b, 28, 0x1A);
  put8(b, 29, 16);
  put16(b, 32, uint32_t(s.orders.size()));
  put16(b, 34, uint32_t(s.samples.size()));
  put16(b, 36, uint32_t(s.patterns.size()));
  put16(b, 38, s.s3mFlags);
  put16(b, 40, 0x1320);
  put16(b, 42, 2);
  putText(b, 44, "SCRM", 4);
  put8(b, 48, std::min<int>(s.globalVolume / 2, 64));
  put8(b, 49, s.speed);
  put8(b, 50, s.tempo);
  put8(b, 51, 0x80 | 48);
  put8(b, 52, 16);
  int left = 0, right = 8;
  for (int c = 0; c < 32; ++c) {
    uint32_t v = 255;
    if (c < s.channels) {
      const int pan = size_t(c) < s.pans.size() ? s.pans[size_t(c)] : 32;
      v = pan < 32 ? uint32_t(left++) : uint32_t(right++);
    }
    put8(b, size_t(64 + c), v);
  }
  b.insert(b.end(), s.orders.begin(), s.orders.end());
  const size_t smpTable = grow(b, 2 * s.samples.size());
  const size_t patTable = grow(b, 2 * s.patterns.size());
  std::vector<size_t> headers;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const size_t at = grow(b, 80, 16);
    headers.push_back(at);
    put16(b, smpTable + 2 * i, uint32_t(at / 16));
  }
  for (size_t i = 0; i < s.patterns.size(); ++i) {
    std::vector<uint8_t> packed;
    const Pattern& p = s.patterns[i];
    for (int r = 0; r < 64; ++r) {
      if (r < p.rows) {
        for (int c = 0; c < s.channels && c < 32; ++c) {
          const Cell& cell = p.cells[size_t(r)][size_t(c)];
          if (cell.empty()) continue;
          const bool ni = cell.note >= 0 || cell.instrument > 0;
          const bool vol = cell.volume >= 0;
          const bool cmd = cell.command > 0 || cell.param > 0;
          packed.push_back(uint8_t(c | (ni ? 32 : 0) | (vol ? 64 : 0) | (cmd ? 128 : 0)));
          if (ni) {
            int n = 255;
            if (cell.note == 254) n = 254;
            else if (cell.note >= 12 && cell.note < 120) n = ((cell.note / 12 - 1) << 4) | (cell.note % 12);
            packed.push_back(uint8_t(n));
            packed.push_back(uint8_t(cell.instrument));
          }
          if (vol) packed.push_back(uint8_t(cell.volume));
          if (cmd) {
            packed.push_back(uint8_t(cell.command));
            packed.push_back(uint8_t(cell.param));
          }
        }
      }
      packed.push_back(0);
    }
    const size_t at = grow(b, 2 + packed.size(), 16);
    put16(b, patTable + 2 * i, uint32_t(at / 16));
    put16(b, at, uint32_t(2 + packed.size()));
    std::copy(packed.begin(), packed.end(), b.begin() + long(at + 2));
  }
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const Sample& sm = s.samples[i];
    const size_t h = headers[i];
    const size_t data = grow(b, sm.pcm.size(), 16);
    for (size_t k = 0; k < sm.pcm.size(); ++k) put8(b, data + k, uint8_t((sm.pcm[k] >> 8) + 128));
    put8(b, h, 1);
    putText(b, h + 1, sm.name, 12);
    put8(b, h + 13, uint32_t((data / 16) >> 16));
    put16(b, h + 14, uint32_t((data / 16) & 0xFFFF));
    put32(b, h + 16, uint32_t(sm.pcm.size()));
    put32(b, h + 20, sm.loopBegin);
    put32(b, h + 24, uint32_t(sm.pcm.size()));
    put8(b, h + 28, sm.volume);
    put8(b, h + 31, sm.loop ? 1 : 0);
    put32(b, h + 32, sm.rate);
    putText(b, h + 48, sm.name, 27);
    putText(b, h + 76, "SCRS", 4);
  }
  return b;
}

}  // namespace songw

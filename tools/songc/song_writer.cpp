// The IT and S3M writers (see song_writer.h): every field written at its offset, little-endian.
#include "song_writer.h"

#include <algorithm>

#include "au_it_format.h"
#include "au_s3m_format.h"
#include "byte_order.h"

namespace songw {

namespace {
// Turns a Song into the bytes of an IT or S3M module, held in one growing vector. Both writers lay
// down the header, the order list and zeroed offset tables first, then place each block with grow
// and patch its position into its table, so the put helpers write only where room was already
// made. Sample headers are reserved before the patterns and filled in last, once the PCM data has
// a place. Blocks are kept as offsets rather than pointers because growing the vector can move it.
void put8(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { wce::putLE16(&b[at], uint16_t(v)); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { wce::putLE32(&b[at], v); }
// Copies at most n bytes and adds no terminator. The room comes zeroed, so shorter text is
// zero-padded, and callers that need a closing zero pass the field size less one.
void putText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n && i < s.size(); ++i) b[at + i] = uint8_t(s[i]);
}
// Pads with zeros up to the alignment, appends n zero bytes and returns the offset where they
// start, which is past the padding. From size 35 with align 16 it returns 48.
size_t grow(std::vector<uint8_t>& b, size_t n, size_t align = 1) {
  while (b.size() % align) b.push_back(0);
  size_t at = b.size();
  b.resize(at + n, 0);
  return at;
}
}  // namespace

// Note 60 with instrument 1 on channel 0 in three successive rows packs as 129 3 60 1 0, then 129
// 48 0, then 1 0: first the values, then a mask that says to reuse them, then not even the mask.
std::vector<uint8_t> packItPattern(const Pattern& p, int channels) {
  std::vector<uint8_t> out;
  // The -1 start matches no mask, so a channel's first cell always writes its mask byte.
  std::vector<int> lastMask(64, -1), lastNote(64, -1), lastIns(64, -1), lastVol(64, -1), lastCmd(64, -1), lastPar(64, -1);
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < channels && c < 64; ++c) {
      const Cell& cell = p.cells[size_t(r)][size_t(c)];
      if (cell.empty()) continue;
      int mask = 0;
      // The low four mask bits say that a value follows in the stream; the same bits shifted up by
      // four say to take the channel's last one.
      if (cell.note >= 0) mask |= cell.note == lastNote[size_t(c)] ? 16 : 1;
      if (cell.instrument > 0) mask |= cell.instrument == lastIns[size_t(c)] ? 32 : 2;
      if (cell.volume >= 0) mask |= cell.volume == lastVol[size_t(c)] ? 64 : 4;
      // Command and parameter share one bit, so both must equal the last pair before it can be
      // reused.
      if (cell.command > 0 || cell.param > 0)
        mask |= (cell.command == lastCmd[size_t(c)] && cell.param == lastPar[size_t(c)]) ? 128 : 8;
      // Bit 128 on the channel byte announces a new mask; without it the reader applies the
      // channel's previous mask again. Channels count from 1 here because a zero byte ends the
      // row.
      if (mask == lastMask[size_t(c)]) {
        out.push_back(uint8_t(c + 1));
      } else {
        out.push_back(uint8_t((c + 1) | 128));
        out.push_back(uint8_t(mask));
        lastMask[size_t(c)] = mask;
      }
      // The values must follow in this order, and each is remembered as it is written, so lastNote
      // and the rest match what a reader holds at this point.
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
  namespace F = AuItFormat;
  std::vector<uint8_t> b(F::kHeaderSize, 0);
  putText(b, F::kMagic, "IMPM", F::kMagicSize);
  putText(b, F::kTitle, s.title, F::kTitleSize - 1);
  put16(b, F::kPatternHighlight, 0x1004);
  // Without instrument mode both the count and the table are empty, even if the song carries
  // instruments.
  const size_t ins = s.instrumentMode ? s.instruments.size() : 0;
  put16(b, F::kOrderCount, uint32_t(s.orders.size()));
  put16(b, F::kInstrumentCount, uint32_t(ins));
  put16(b, F::kSampleCount, uint32_t(s.samples.size()));
  put16(b, F::kPatternCount, uint32_t(s.patterns.size()));
  put16(b, F::kTrackerVersion, 0x0214);
  put16(b, F::kCompatibleVersion, 0x0214);
  put16(b, F::kFlags, F::kFlagStereo | F::kFlagLinearSlides | (s.instrumentMode ? F::kFlagInstruments : 0) |
                          (s.oldEffects ? F::kFlagOldEffects : 0));
  put8(b, F::kGlobalVolume, s.globalVolume);
  put8(b, F::kMixVolume, s.mixVolume);
  put8(b, F::kInitialSpeed, s.speed);
  put8(b, F::kInitialTempo, s.tempo);
  put8(b, F::kPanSeparation, 128);
  for (uint32_t c = 0; c < F::kChannelCount; ++c) {
    const bool used = int(c) < s.channels;
    // A used channel without a pan of its own sits at 32, the centre; channels past the song's
    // count are marked disabled.
    put8(b, F::kChannelPans + c, used ? (c < s.pans.size() ? s.pans[c] : 32) : F::kPanDisabled | 32);
    put8(b, F::kChannelVolumes + c, 64);
  }
  b.insert(b.end(), s.orders.begin(), s.orders.end());
  // The three tables follow the orders directly, in this sequence. Their sizes are fixed before
  // any block is placed, so later blocks do not shift them.
  const size_t insTable = grow(b, F::kOffsetSize * ins);
  const size_t smpTable = grow(b, F::kOffsetSize * s.samples.size());
  const size_t patTable = grow(b, F::kOffsetSize * s.patterns.size());
  for (size_t i = 0; i < ins; ++i) {
    const Instrument& in = s.instruments[i];
    const size_t at = grow(b, F::kInstrumentSize);
    put32(b, insTable + F::kOffsetSize * i, uint32_t(at));
    putText(b, at + F::kInstrumentMagic, "IMPI", F::kMagicSize);
    put8(b, at + F::kInstrumentGlobalVolume, in.globalVolume);
    // No pan of its own: the channel's pan holds, as in our player.
    put8(b, at + F::kInstrumentDefaultPan, F::kDefaultPanUnused | 32);
    putText(b, at + F::kInstrumentName, in.name, F::kInstrumentNameSize - 1);
    for (uint32_t n = 0; n < F::kKeyboardNotes; ++n) {
      // Each key is a pair of note and sample. The note maps to itself, so keys keep their pitch;
      // a keyboard that is given is read for each key and needs an entry for all of them.
      put8(b, at + F::kInstrumentKeyboard + 2 * n, n);
      put8(b, at + F::kInstrumentKeyboard + 2 * n + 1, in.keyboard.empty() ? in.sample : in.keyboard[n]);
    }
    const size_t env = at + F::kInstrumentEnvelope;
    put8(b, env + F::kEnvelopeFlags, in.envelope.flags);
    put8(b, env + F::kEnvelopeNodeCount, uint32_t(in.envelope.nodes.size()));
    put8(b, env + F::kEnvelopeLoopBegin, in.envelope.loopBegin);
    put8(b, env + F::kEnvelopeLoopEnd, in.envelope.loopEnd);
    put8(b, env + F::kEnvelopeSustainBegin, in.envelope.sustainBegin);
    put8(b, env + F::kEnvelopeSustainEnd, in.envelope.sustainEnd);
    for (size_t n = 0; n < in.envelope.nodes.size() && n < F::kEnvelopeMaxNodes; ++n) {
      const size_t node = env + F::kEnvelopeNodes + F::kEnvelopeNodeSize * n;
      put8(b, node, in.envelope.nodes[n].first);
      put16(b, node + F::kEnvelopeNodeTick, in.envelope.nodes[n].second);
    }
  }
  // Kept so that the last loop can fill in each header after its data is placed.
  std::vector<size_t> headers;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const size_t at = grow(b, F::kSampleSize);
    headers.push_back(at);
    put32(b, smpTable + F::kOffsetSize * i, uint32_t(at));
  }
  for (size_t i = 0; i < s.patterns.size(); ++i) {
    const std::vector<uint8_t> packed = packItPattern(s.patterns[i], s.channels);
    const size_t at = grow(b, F::kPatternHeaderSize + packed.size());
    put32(b, patTable + F::kOffsetSize * i, uint32_t(at));
    // The IT length counts the packed bytes alone, without the pattern header; writeS3m counts its
    // header in.
    put16(b, at + F::kPatternPackedLength, uint32_t(packed.size()));
    put16(b, at + F::kPatternRows, uint32_t(s.patterns[i].rows));
    std::copy(packed.begin(), packed.end(), b.begin() + long(at + F::kPatternHeaderSize));
  }
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const Sample& sm = s.samples[i];
    const size_t h = headers[i];
    const size_t width = sm.sixteen ? 2 : 1;
    const size_t data = grow(b, sm.pcm.size() * width);
    for (size_t k = 0; k < sm.pcm.size(); ++k) {
      // An 8-bit sample keeps the high byte with its sign: 0x1234 becomes 0x12 and -256 becomes
      // -1.
      if (sm.sixteen) put16(b, data + 2 * k, uint16_t(sm.pcm[k]));
      else put8(b, data + k, uint8_t(int8_t(sm.pcm[k] >> 8)));
    }
    putText(b, h + F::kSampleMagic, "IMPS", F::kMagicSize);
    put8(b, h + F::kSampleGlobalVolume, sm.globalVolume);
    // An empty sample keeps its header and number but is flagged as having no data, so cells that
    // name later samples still point to the right ones.
    put8(b, h + F::kSampleFlags,
         uint32_t((sm.pcm.empty() ? 0 : F::kSampleFlagData) | (sm.sixteen ? F::kSampleFlag16Bit : 0) |
                  (sm.loop ? F::kSampleFlagLoop : 0)));
    put8(b, h + F::kSampleDefaultVolume, sm.volume);
    putText(b, h + F::kSampleName, sm.name, F::kSampleNameSize - 1);
    put8(b, h + F::kSampleConvert, F::kSampleConvertSigned);
    put8(b, h + F::kSampleDefaultPan, 32);
    // Length and loop points count samples, not bytes, also for 16-bit data. The loop end is the
    // length, so a loop runs to the end of the PCM.
    put32(b, h + F::kSampleLength, uint32_t(sm.pcm.size()));
    put32(b, h + F::kSampleLoopBegin, sm.loopBegin);
    put32(b, h + F::kSampleLoopEnd, uint32_t(sm.pcm.size()));
    put32(b, h + F::kSampleC5Speed, sm.rate);
    put32(b, h + F::kSampleData, uint32_t(data));
  }
  return b;
}

std::vector<uint8_t> writeS3m(const Song& s) {
  namespace F = AuS3mFormat;
  std::vector<uint8_t> b(F::kHeaderSize, 0);
  putText(b, F::kTitle, s.title, F::kTitleSize - 1);
  put8(b, F::kEndOfText, F::kEndOfTextMark);
  put8(b, F::kFileType, F::kFileTypeModule);
  put16(b, F::kOrderCount, uint32_t(s.orders.size()));
  put16(b, F::kSampleCount, uint32_t(s.samples.size()));
  put16(b, F::kPatternCount, uint32_t(s.patterns.size()));
  put16(b, F::kFlags, s.s3mFlags);
  put16(b, F::kTrackerVersion, 0x1320);
  put16(b, F::kSampleFormat, F::kSampleFormatUnsigned);
  putText(b, F::kMagic, "SCRM", F::kMagicSize);
  // IT's 0..128 becomes 0..64: 128 gives 64 and 100 gives 50.
  put8(b, F::kGlobalVolume, std::min<int>(s.globalVolume / 2, 64));
  put8(b, F::kInitialSpeed, s.speed);
  put8(b, F::kInitialTempo, s.tempo);
  put8(b, F::kMasterVolume, F::kMasterVolumeStereo | 48);
  put8(b, F::kUltraClick, 16);
  // Each side hands out its channel numbers in turn. Pans 0, 64, 64, 0 give the first left, first
  // right, second right and second left channel; a pan of exactly 32 goes right.
  int left = 0, right = F::kChannelFirstRight;
  for (uint32_t c = 0; c < F::kChannelCount; ++c) {
    uint32_t v = F::kChannelUnused;
    if (int(c) < s.channels) {
      const int pan = c < s.pans.size() ? s.pans[c] : 32;
      v = pan < 32 ? uint32_t(left++) : uint32_t(right++);
    }
    put8(b, F::kChannelSettings + c, v);
  }
  b.insert(b.end(), s.orders.begin(), s.orders.end());
  const size_t smpTable = grow(b, F::kParapointerSize * s.samples.size());
  const size_t patTable = grow(b, F::kParapointerSize * s.patterns.size());
  std::vector<size_t> headers;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    // The table holds offsets in paragraphs, not bytes, so the block must start on a paragraph
    // boundary or the division would lose the remainder.
    const size_t at = grow(b, F::kSampleSize, F::kParagraph);
    headers.push_back(at);
    put16(b, smpTable + F::kParapointerSize * i, uint32_t(at / F::kParagraph));
  }
  for (size_t i = 0; i < s.patterns.size(); ++i) {
    std::vector<uint8_t> packed;
    const Pattern& p = s.patterns[i];
    // An S3M pattern has 64 rows. A shorter one is filled with empty rows, each a single zero
    // byte, and rows past 64 are not written.
    for (int r = 0; r < 64; ++r) {
      if (r < p.rows) {
        for (int c = 0; c < s.channels && c < 32; ++c) {
          const Cell& cell = p.cells[size_t(r)][size_t(c)];
          if (cell.empty()) continue;
          // Note and instrument share one flag bit, so a cell with either writes both bytes.
          // Nothing is remembered between cells, unlike the IT packing.
          const bool ni = cell.note >= 0 || cell.instrument > 0;
          const bool vol = cell.volume >= 0;
          const bool cmd = cell.command > 0 || cell.param > 0;
          packed.push_back(uint8_t(c | (ni ? 32 : 0) | (vol ? 64 : 0) | (cmd ? 128 : 0)));
          if (ni) {
            // 255 stands for no note. It is written for an instrument without a note, and also for
            // note-off and for notes outside 12..119.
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
    const size_t at = grow(b, F::kPatternHeaderSize + packed.size(), F::kParagraph);
    put16(b, patTable + F::kParapointerSize * i, uint32_t(at / F::kParagraph));
    // The stored length includes the pattern header.
    put16(b, at + F::kPatternPackedLength, uint32_t(F::kPatternHeaderSize + packed.size()));
    std::copy(packed.begin(), packed.end(), b.begin() + long(at + F::kPatternHeaderSize));
  }
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const Sample& sm = s.samples[i];
    const size_t h = headers[i];
    const size_t data = grow(b, sm.pcm.size(), F::kParagraph);
    // Signed 16-bit becomes unsigned 8-bit with silence at 128: -32768 gives 0, 0 gives 128 and
    // 32767 gives 255. The sixteen flag has no effect here.
    for (size_t k = 0; k < sm.pcm.size(); ++k) put8(b, data + k, uint8_t((sm.pcm[k] >> 8) + 128));
    put8(b, h + F::kSampleType, F::kSampleTypeSample);
    putText(b, h + F::kSampleFileName, sm.name, F::kSampleFileNameSize);
    const size_t parapointer = data / F::kParagraph;
    // The data position is split into a high byte and a low word, so it reaches further than the
    // 16-bit table entries. Placing the data after all headers and patterns keeps those within the
    // shorter reach.
    put8(b, h + F::kSampleDataHigh, uint32_t(parapointer >> 16));
    put16(b, h + F::kSampleData, uint32_t(parapointer & 0xFFFF));
    put32(b, h + F::kSampleLength, uint32_t(sm.pcm.size()));
    put32(b, h + F::kSampleLoopStart, sm.loopBegin);
    put32(b, h + F::kSampleLoopEnd, uint32_t(sm.pcm.size()));
    put8(b, h + F::kSampleVolume, sm.volume);
    put8(b, h + F::kSampleFlags, sm.loop ? F::kSampleFlagLoop : 0);
    put32(b, h + F::kSampleC2Speed, sm.rate);
    putText(b, h + F::kSampleName, sm.name, F::kSampleNameSize - 1);
    putText(b, h + F::kSampleMagic, "SCRS", F::kMagicSize);
  }
  return b;
}

}  // namespace songw

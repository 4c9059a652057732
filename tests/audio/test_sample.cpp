// The sample descriptor: the WAV chunk walk and the fields it finds, the first data chunk
// winning, truncated and lying WAV files refused or kept inside their bytes, the Ogg Vorbis and
// ADPCM kinds with the conversion to PCM, and ADPCM sequences decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "au_sample.h"
#include "sound_test_support.h"

namespace {

void chunk(std::vector<uint8_t>& b, const char* tag, const std::vector<uint8_t>& body, bool pad = true,
           uint32_t claimed = 0xFFFFFFFF) {
  b.insert(b.end(), tag, tag + 4);
  wce::appendLE32(b, claimed != 0xFFFFFFFF ? claimed : uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
}

struct WavFields {
  uint32_t fmtLength = 16;
  uint16_t tag = 1;
  uint32_t rate = 8000;
  uint16_t bits = 8;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> before;  // chunks before "data"
  std::vector<uint8_t> data = {1, 2, 3, 4};
  uint32_t claimedData = 0xFFFFFFFF;
};

std::vector<uint8_t> makeWav(const WavFields& s) {
  std::vector<uint8_t> fmt;
  wce::appendLE16(fmt, s.tag);
  wce::appendLE16(fmt, 1);
  wce::appendLE32(fmt, s.rate);
  wce::appendLE32(fmt, s.rate * (s.bits / 8));
  wce::appendLE16(fmt, s.bits / 8);
  wce::appendLE16(fmt, s.bits);
  if (s.fmtLength >= 18) wce::appendLE16(fmt, uint16_t(s.fmtLength - 18));
  if (s.fmtLength >= 40) {
    wce::appendLE16(fmt, s.bits);
    wce::appendLE32(fmt, 4);
    wce::appendLE16(fmt, 1);  // sub-format: PCM
  }
  fmt.resize(s.fmtLength, 0);
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  chunk(body, "fmt ", fmt);
  for (auto& c : s.before) chunk(body, c.first.c_str(), c.second);
  chunk(body, "data", s.data, true, s.claimedData);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  wce::appendLE32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A copy in a heap block of exactly its size, so that a read beyond it is caught.
struct Exact {
  std::unique_ptr<uint8_t[]> p;
  uint32_t n;
  explicit Exact(const std::vector<uint8_t>& v) : p(new uint8_t[v.size()]), n(uint32_t(v.size())) {
    if (!v.empty()) std::memcpy(p.get(), v.data(), v.size());
  }
};

}  // namespace

TEST(AuSample, WaveHeaderWalk) {
  struct Case {
    const char* name;
    WavFields fields;
    int result;
    uint32_t dataOffset;  // from the start of the file
    uint32_t length;
    uint16_t rate;
    uint16_t bits;
  };
  WavFields fmt18;
  fmt18.fmtLength = 18;
  WavFields fmt40;
  fmt40.fmtLength = 40;
  fmt40.tag = 0xFFFE;
  fmt40.bits = 16;
  WavFields list;
  list.before = {{"LIST", std::vector<uint8_t>(26, 'x')}, {"fact", {4, 0, 0, 0}}};
  WavFields odd;  // an odd chunk is padded to even, as RIFF requires
  odd.before = {{"junk", {1, 2, 3}}};
  WavFields wide;
  wide.bits = 16;
  wide.rate = 70000;  // only the low 16 bits are kept
  wide.data = {1, 0, 2, 0, 3};  // odd length: the half sample is dropped
  WavFields tooLong;
  tooLong.claimedData = 1000;  // more than the file holds: cut to what is there
  WavFields twelveBit;
  twelveBit.bits = 12;
  WavFields compressed;
  compressed.tag = 2;
  const std::vector<Case> cases = {
      {"fmt 16", WavFields{}, 0, 44, 4, 8000, 8},
      {"fmt 18 puts the next chunk at 38", fmt18, 0, 46, 4, 8000, 8},
      {"fmt 40 extensible PCM", fmt40, 0, 68, 4, 8000, 16},
      {"LIST and fact walked over", list, 0, 44 + 34 + 12, 4, 8000, 8},
      {"odd chunk padded", odd, 0, 44 + 12, 4, 8000, 8},
      {"16-bit, rate cut, odd length even", wide, 0, 44, 4, 70000 & 0xFFFF, 16},
      {"data longer than the file", tooLong, 0, 44, 4, 8000, 8},
      {"12 bits refused", twelveBit, -1, 0, 0, 0, 0},
      {"compressed refused", compressed, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Exact w(makeWav(c.fields));
    AuSampleDescriptor d;
    AuInitSampleDescriptor(&d);
    ASSERT_EQ(AuSetSampleData(&d, w.p.get(), w.n, 1), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(d.state, AU_SAMPLE_EMPTY) << c.name;
      EXPECT_EQ(d.format, AU_SAMPLE_NONE) << c.name;
      EXPECT_EQ(d.sourceData, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(d.format, AU_SAMPLE_PCM) << c.name;
    EXPECT_EQ(d.state, AU_SAMPLE_READY) << c.name;
    EXPECT_EQ(d.playData - w.p.get(), c.dataOffset) << c.name;
    EXPECT_EQ(d.playLength, c.length) << c.name;
    EXPECT_EQ(d.rate, c.rate) << c.name;
    EXPECT_EQ(d.bits, c.bits) << c.name;
  }
}

TEST(AuSample, FirstDataChunkWins) {
  WavFields s;
  s.before = {{"data", {9, 9}}};
  std::vector<uint8_t> w = makeWav(s);
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  ASSERT_EQ(AuSetSampleData(&d, w.data(), uint32_t(w.size()), 1), 0);
  EXPECT_EQ(d.playLength, 2u);
  EXPECT_EQ(d.playData[0], 9);
}

// Every prefix of a valid file, and every file with a chunk length that points far away, is
// either refused or yields play data inside the bytes given.
TEST(AuSample, TruncatedAndLyingWavesStayInside) {
  WavFields s;
  s.before = {{"LIST", std::vector<uint8_t>(10, 'x')}};
  const std::vector<uint8_t> whole = makeWav(s);
  for (size_t n = 0; n <= whole.size(); ++n) {
    Exact w(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
    AuSampleDescriptor d;
    AuInitSampleDescriptor(&d);
    if (AuSetSampleData(&d, n ? w.p.get() : nullptr, uint32_t(n), 1) == 0) {
      EXPECT_GE(d.playData, w.p.get());
      EXPECT_LE(d.playData + d.playLength, w.p.get() + n) << n;
    }
  }
  std::vector<uint8_t> lying = whole;
  ASSERT_GE(lying.size(), 44u);
  lying[40] = 0xF0;  // the LIST chunk's length, now about 4 GB
  lying[41] = 0xFF;
  lying[42] = 0xFF;
  lying[43] = 0xFF;
  Exact w(lying);
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  EXPECT_EQ(AuSetSampleData(&d, w.p.get(), w.n, 1), -1);
  EXPECT_EQ(AuSetSampleData(&d, nullptr, 100, 1), -1);
}

TEST(AuSample, OggAndAdpcmKinds) {
  std::vector<uint8_t> bytes(1000, 0x77);
  AuSampleDescriptor d;
  AuInitSampleDescriptor(&d);
  ASSERT_EQ(AuSetSampleData(&d, bytes.data(), 1000, 3), 0);
  EXPECT_EQ(d.format, AU_SAMPLE_OGG);
  EXPECT_EQ(d.playData, bytes.data());
  EXPECT_EQ(d.playLength, 1000u);
  EXPECT_EQ(d.rate, 0);
  EXPECT_EQ(AuConvertSample(&d, AU_SAMPLE_PCM), -18);

  ASSERT_EQ(AuSetSampleData(&d, bytes.data(), 1000, 2), 0);
  EXPECT_EQ(d.format, AU_SAMPLE_ADPCM);
  ASSERT_EQ(AuConvertSample(&d, AU_SAMPLE_PCM), 0);
  EXPECT_EQ(d.format, AU_SAMPLE_PCM);
  EXPECT_EQ(d.playLength, 2000u);
  EXPECT_EQ(d.sourceLength, 2000u);
  EXPECT_EQ(d.rate, 8000);
  EXPECT_EQ(d.bits, 8);
  EXPECT_NE(d.decodedBuffer, nullptr);
  EXPECT_EQ(d.playData, d.decodedBuffer.get());
  // Already PCM: nothing changes.
  const uint8_t* before = d.playData;
  EXPECT_EQ(AuConvertSample(&d, AU_SAMPLE_PCM), 0);
  EXPECT_EQ(d.playData, before);
  // Setting new data frees the decoded buffer (the leak checker sees it otherwise).
  ASSERT_EQ(AuSetSampleData(&d, bytes.data(), 1000, 2), 0);
  EXPECT_EQ(d.decodedBuffer, nullptr);
  ASSERT_EQ(AuConvertSample(&d, AU_SAMPLE_PCM), 0);
  AuReleaseSampleDescriptor(&d);
  EXPECT_EQ(d.decodedBuffer, nullptr);
  EXPECT_EQ(d.state, AU_SAMPLE_EMPTY);
  EXPECT_EQ(d.format, AU_SAMPLE_NONE);
}

TEST(AuSample, AdpcmSequences) {
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  const std::vector<Case> cases = {
      {{0x77, 0x77, 0x77}, {128, 131, 136, 149, 179, 253}},
      {{0xFF, 0xFF, 0xFF}, {127, 124, 119, 106, 76, 2}},
      {{0x00, 0x88}, {128, 128, 128, 128}},
      // Low nibble first: +7 (238), then +0 with the grown step (276); high first gives 128, 128.
      {{0x07}, {128, 129}},
      // Held at the top: the predictor stops at 32767 and the output at 255.
      {std::vector<uint8_t>(12, 0x77), {128, 131, 136, 149, 179, 253, 255, 255, 255, 255, 255, 255,
                                         255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.in.size() * 2);
    _DecodeAdpcm(nullptr, c.in.data(), uint32_t(c.in.size()), out.data());
    EXPECT_EQ(out, c.out);
  }
}

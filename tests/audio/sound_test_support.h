// What the tests of the sound module and the audio manager share: a resource source of sample
// resources held in memory (each handed-out copy freed when it comes back, so that the address
// sanitizer sees any read after a sample is gone), sample files to put in it, and a rig with the
// headless device, a fresh settings record and the library's resource manager.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "au_waveout_device.h"
#include "byte_order.h"
#include "headless/headless.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "kz_settings.h"
#include "kz_sound.h"
#include "wce_device.h"

namespace sound_test {

using Bytes = std::vector<uint8_t>;

// A mono 16-bit WAV file of a sine.
inline Bytes wav16(size_t frames, uint32_t rate = 22050, double hz = 440, int amplitude = 12000) {
  Bytes b = {'R', 'I', 'F', 'F'};
  wce::appendLE32(b, uint32_t(36 + 2 * frames));
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  wce::appendLE32(b, 16);
  wce::appendLE16(b, 1);
  wce::appendLE16(b, 1);
  wce::appendLE32(b, rate);
  wce::appendLE32(b, rate * 2);
  wce::appendLE16(b, 2);
  wce::appendLE16(b, 16);
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  wce::appendLE32(b, uint32_t(2 * frames));
  for (size_t i = 0; i < frames; ++i) wce::appendLE16(b, uint16_t(int16_t(amplitude * std::sin(6.283185307 * hz * double(i) / rate))));
  return b;
}

inline Bytes fixture(const char* name) {
  std::ifstream in(std::filesystem::path(GLINTFALL_SOURCE_DIR) / "tests/audio/fixtures" / name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MemorySource : public CKZResourceSource {
 public:
  std::map<std::pair<KZTypeCode, uint16_t>, Bytes> items;
  int handedOut = 0;

  void put(KZTypeCode type, uint16_t id, Bytes bytes) { items[{type, id}] = std::move(bytes); }

  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) override {
    const auto it = items.find({type, id});
    if (it == items.end()) return nullptr;
    auto r = std::make_unique<KZResource>();
    r->owner = this;
    r->type = type;
    r->id = id;
    r->size = uint32_t(it->second.size());
    r->data = new uint8_t[it->second.size() + 1];
    std::memcpy(r->data, it->second.data(), it->second.size());
    ++handedOut;
    return handOut(std::move(r));
  }
  int32_t releaseResource(KZResource* r) override {
    delete[] r->data;
    r->data = nullptr;
    r->size = 0;
    --handedOut;
    takeBack();
    return 0;
  }
  int32_t preload(const KZResourceRequest*) override { return 0; }
  int32_t loadAll() override { return 0; }
  int32_t unloadAll() override { return 0; }
};

// The headless device, fresh settings (loudness 3, tracker volumes not yet set), the master volume
// of a new run, and a resource manager with one memory source. The sound module is unloaded and
// the manager destroyed at the end.
struct SoundRig : ::testing::Test {
  MemorySource* source = nullptr;

  void SetUp() override {
    wce::headless::reset();
    std::memset(KZGetSPrefs(), 0, sizeof(kzSPrefs));
    KZGetSPrefs()->loudness = KZ_DEFAULT_LOUDNESS;
    KZMasterVolume = 64;
    CKZResourceManager* manager = KZCreateResourceManager();
    ASSERT_NE(manager, nullptr);
    source = new MemorySource();
    manager->addSource(std::unique_ptr<CKZResourceSource>(source));
  }
  void TearDown() override {
    _UnloadSampleResources();
    KZDestroyResourceManager();
    wce::resetDeviceIdentity();
  }
  void setIdentity(void (*change)(wce::DeviceIdentity&)) {
    wce::DeviceIdentity id = wce::deviceIdentity();
    change(id);
    wce::setDeviceIdentity(id);
  }
  AuWin32AudioDevice* device() { return static_cast<AuWin32AudioDevice*>(KZGetSoundDevice()); }
};

}  // namespace sound_test

// Helpers for the form tests: 'aFRM' bytes built field by field, resources served from memory
// through the core's resource manager, a graphics port of a fixed screen, a layout table, and an
// application whose UI is the real one.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "kz_resource_manager.h"
#include "kz_resource_sources.h"
#include "kzf_application.h"
#include "kzf_form.h"
#include "kzf_form_handler.h"
#include "kzf_ui.h"

namespace form_test {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, uint8_t v) { b.push_back(v); }

// The fields of an 'aFRM' header; build() lays them out in the resource's order.
struct FormHeader {
  uint16_t frame[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  uint8_t frameAlpha = 200;
  uint16_t titleBar[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  uint8_t titleBarAlpha = 190;
  uint16_t titleFont = 0xFFFF;
  uint8_t titleAlpha = 180;
  uint16_t titleId = 0xFFFF;
  uint8_t backgroundAlpha = 255;
  uint8_t background[3] = {255, 0, 0};
  uint8_t gadgetAlpha = 170;
  uint8_t gadget[3] = {0, 255, 0};
  uint16_t widthEntry = 10;
  uint16_t heightEntry = 11;
  uint16_t menuId = 0xFFFF;
  uint16_t flags = 0;
  Bytes extension;  // written with its length when flags bit 0 is set
  uint16_t fontEntry = 12;
  uint16_t focusId = 0xFFFF;
  uint16_t gadgetCount = 0;

  Bytes build() const {
    Bytes b;
    for (uint16_t v : frame) wce::appendBE16(b, v);
    put8(b, frameAlpha);
    for (uint16_t v : titleBar) wce::appendBE16(b, v);
    put8(b, titleBarAlpha);
    wce::appendBE16(b, titleFont);
    put8(b, titleAlpha);
    wce::appendBE16(b, titleId);
    put8(b, backgroundAlpha);
    for (uint8_t v : background) put8(b, v);
    put8(b, gadgetAlpha);
    for (uint8_t v : gadget) put8(b, v);
    wce::appendBE16(b, widthEntry);
    wce::appendBE16(b, heightEntry);
    wce::appendBE16(b, menuId);
    wce::appendBE16(b, flags);
    if (flags & 1) {
      wce::appendBE16(b, uint16_t(extension.size()));
      b.insert(b.end(), extension.begin(), extension.end());
    }
    wce::appendBE16(b, fontEntry);
    wce::appendBE16(b, focusId);
    wce::appendBE16(b, gadgetCount);
    return b;
  }
};

// A full-screen form with the 45-byte extension its chrome reads, as the in-game screen's form is.
inline Bytes fullScreenForm() {
  FormHeader fields;
  fields.flags = 7;
  fields.extension.assign(45, 0);
  fields.extension[3] = fields.extension[4] = 0xFF;
  return fields.build();
}

// Resources by (type, id) from memory.
class MemorySource : public CKZResourceSource {
 public:
  std::map<std::pair<KZTypeCode, uint16_t>, Bytes> items;

  std::unique_ptr<KZResource> getResource(KZTypeCode type, uint16_t id) override {
    auto it = items.find({type, id});
    if (it == items.end()) return nullptr;
    auto r = std::make_unique<KZResource>();
    r->owner = this;
    r->type = type;
    r->id = id;
    r->size = uint32_t(it->second.size());
    r->data = new uint8_t[r->size ? r->size : 1];
    std::copy(it->second.begin(), it->second.end(), r->data);
    return r;
  }
  int32_t releaseResource(KZResource* r) override {
    delete[] r->data;
    r->data = nullptr;
    return 0;
  }
  int32_t preload(const KZResourceRequest*) override { return 0; }
  int32_t loadAll() override { return 0; }
  int32_t unloadAll() override { return 0; }
};

struct Graphics : CKZFGraphicsPort {
  KZFResult init(int16_t, const KZGraphicsModeEntry*) override { return 0; }
  KZFResult shutdown() override { return 0; }
  uint16_t getScreenModeId() override { return 70; }
  uint16_t getScreenWidth() override { return width; }
  uint16_t getScreenHeight() override { return height; }
  KZFResult beginFrame() override { return 0; }
  void buildUpdateRects() override {}
  KZFResult flush() override { return 0; }
  void blitUpdateRects() override {}
  void clearDirty() override {}
  void setFullRedraw() override {}
  void invalidate(int16_t, int16_t, int16_t, int16_t) override { ++invalidations; }
  uint16_t width = 320;
  uint16_t height = 320;
  int invalidations = 0;
};

struct App : CKZFApplication {
  std::vector<std::pair<std::string, KZFResult>> errors;
  void reportError(const char* file, int, KZFResult code) override { errors.emplace_back(file, code); }
};

// A running application over memory resources: the layout table holds entry * 2 at every entry
// (entry 10: 20 ...), except the sizes the tests name.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < KZF_LAYOUT_ENTRIES; ++i) layout[i] = int16_t(i * 2);
    layout[10] = 100;  // width
    layout[11] = 60;   // height
    layout[12] = 291;  // font
    kzfLayout = layout;
    KZDestroyResourceManager();
    CKZResourceManager* rm = KZCreateResourceManager();
    source = new MemorySource();
    rm->addSource(std::unique_ptr<CKZResourceSource>(source));
    graphics = new Graphics();
    graphics->setParent(&app);
    app.m_pGraphics.reset(graphics);
    ui = new CKZFUI(&app);
    app.m_pUI.reset(ui);
    ASSERT_EQ(ui->init(), 0);
    app.m_closeKeepsRunning = 1;
  }
  void TearDown() override {
    app.m_pUI.reset();
    app.m_pGraphics.reset();
    KZDestroyResourceManager();
    kzfLayout = nullptr;
  }
  void addForm(uint16_t id, const Bytes& bytes) { source->items[{KZF_FORM_RESOURCE, id}] = bytes; }
  CKZFFormHandler& stack() { return *ui->getFormHandler(); }

  int16_t layout[KZF_LAYOUT_ENTRIES];
  App app;
  Graphics* graphics = nullptr;  // the application's
  CKZFUI* ui = nullptr;          // the application's
  MemorySource* source = nullptr;
};

}  // namespace form_test

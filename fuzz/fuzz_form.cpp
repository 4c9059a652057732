// Fuzz target for forms: hostile 'aFRM' resources through the form loader (header, chrome
// choice, extension data, layout entry numbers, widget records of every type and nested groups),
// and hostile saved form state through the state readers with their version retry, both for a
// form without widgets and for one whose widgets a resource of the input made first.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kzf_application.h"
#include "kzf_data_stream.h"
#include "kzf_form.h"
#include "kzf_gadget_handler.h"

namespace {

struct Graphics : CKZFGraphicsPort {
  KZFResult init(int16_t, const KZGraphicsModeEntry*) override { return 0; }
  KZFResult shutdown() override { return 0; }
  uint16_t getScreenModeId() override { return 91; }
  uint16_t getScreenWidth() override { return 800; }
  uint16_t getScreenHeight() override { return 480; }
  KZFResult beginFrame() override { return 0; }
  void buildUpdateRects() override {}
  KZFResult flush() override { return 0; }
  void blitUpdateRects() override {}
  void clearDirty() override {}
  void setFullRedraw() override {}
  void invalidate(int16_t, int16_t, int16_t, int16_t) override {}
};

struct Form : CKZFForm {
  uint32_t value = 0;
  explicit Form(CKZFObject* parent) {
    setParent(parent);
    m_pGadgets.reset(new CKZFGadgetHandler(this));
  }
  KZFResult serializeState(KZFDataStream& s) override {
    if (KZFTransferU32(s, &value, 1, 1) != 0) return KZF_ERR_FAILED;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int16_t layout[KZF_LAYOUT_ENTRIES];
  for (int i = 0; i < KZF_LAYOUT_ENTRIES; ++i) layout[i] = int16_t(i * 3 - 300);
  kzfLayout = layout;
  if (size < 1) return 0;
  CKZFApplication app;
  auto owned = std::make_unique<Graphics>();
  Graphics* graphics = owned.get();  // the application's, which outlives the form
  app.m_pGraphics = std::move(owned);
  // The first byte chooses the reader; the rest are its input.
  std::vector<uint8_t> bytes(data + 1, data + size);
  Form form(&app);
  form.m_pGraphics = graphics;
  // Every status is dropped: the target looks for reads out of bounds, not for refusals.
  switch (data[0] % 4) {
    case 0:
      (void)form.loadResource(bytes.data(), uint32_t(bytes.size()));
      break;
    case 1: {
      KZFDataStream s = KZFMemoryReader(bytes.data(), uint32_t(bytes.size()), 4);
      (void)form.readState(s);
      break;
    }
    case 2: {
      KZFDataStream s = KZFMemoryReader(bytes.data(), uint32_t(bytes.size()), 4);
      (void)form.readLegacyState(s);
      break;
    }
    default: {
      // A u16 length, that many bytes of resource, then the state of the form it made.
      if (bytes.size() < 2) break;
      const size_t n = std::min<size_t>(size_t(bytes[0]) << 8 | bytes[1], bytes.size() - 2);
      if (form.loadResource(bytes.data() + 2, uint32_t(n)) < 0) break;
      KZFDataStream s = KZFMemoryReader(bytes.data() + 2 + n, uint32_t(bytes.size() - 2 - n), 4);
      if (data[0] & 4)
        (void)form.readLegacyState(s);
      else
        (void)form.readState(s);
      break;
    }
  }
  kzfLayout = nullptr;
  return 0;
}

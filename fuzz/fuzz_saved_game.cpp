// Fuzz target for the saved game: hostile bytes read as the in-game screen's state (the slide-in
// and screen mode, the level, the move log, the puzzle data, the occupancy and every gem, the
// board's tail), then written back out when the read succeeded, so that whatever a bad record
// leaves behind is also safe to save.
#include <cstdint>
#include <memory>

#include "app_form_game.h"
#include "game_harness.h"
#include "kzf_data_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  const int16_t* previous = kzfLayout;
  kzfLayout = harnessLayoutTable();
  {
    CHarnessApp app;
    CAppGameForm* form = new CAppGameForm();
    form->setParent(&app);
    if (KZFLoadState(*form, data, uint32_t(size)) == KZF_OK) {
      std::unique_ptr<uint8_t[]> bytes;
      uint32_t stored = 0;
      KZFStoreState(*form, bytes, stored);
    }
    delete form;
  }
  kzfLayout = previous;
  return 0;
}

// UI input routing: window messages into key and text events for the top form.
#include "kzf_ui.h"

#include <new>

#include "kz_app_shell.h"
#include "kz_window.h"
#include "kzf_form_handler.h"
#include "kzf_keys.h"
#include "kzf_load_screen.h"
#include "wce_audio.h"
#include "wce_window.h"

namespace {

constexpr const char* kSource = "kzf_ui";

}  // namespace

CKZFUI::CKZFUI(CKZFObject* parent) : CKZFUIPort(parent), m_platformCode(KZFGetPlatformCode()) {
  setKind(KZF_KIND_UI, this);
}

// Inside a destructor the virtual call resolves to this class's own shutdown(). It returns at once
// when the handler is already gone, so an earlier explicit shutdown does no harm.
CKZFUI::~CKZFUI() { shutdown(); }

KZFResult CKZFUI::init() {
  if (m_pFormHandler) return KZF_OK;
  m_pFormHandler.reset(new (std::nothrow) CKZFFormHandler(this));
  if (!m_pFormHandler) {
    if (auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION))
      app->reportError(kSource, __LINE__, KZF_ERR_NO_MEMORY);
    return KZF_ERR_NO_MEMORY;
  }
  return KZF_OK;
}

void CKZFUI::shutdown() {
  if (!m_pFormHandler) return;
  // The forms close while m_pFormHandler is still set, so code they run on closing can still reach
  // the stack through getFormHandler().
  m_pFormHandler->closeAll();
  // Cleared before the handler goes, so that nothing its forms reach sees a dying stack.
  m_pFormHandler.reset();
}

void CKZFUI::update() {
  if (m_pFormHandler) m_pFormHandler->update();
}

void CKZFUI::draw() {
  if (m_pFormHandler) m_pFormHandler->draw();
}

void CKZFUI::setAppActive(uint32_t active) {
  if (m_pFormHandler) m_pFormHandler->setAppActive(active ? 1 : 0);
}

KZFResult CKZFUI::handlePen(uint32_t type, int16_t x, int16_t y, uint32_t flags) {
  return m_pFormHandler ? m_pFormHandler->handlePen(type, x, y, flags) : KZF_NOT_HANDLED;
}

KZFResult CKZFUI::handleKey(uint16_t key, uint16_t modifier, uint8_t navigation) {
  auto* app = getAncestorAs<CKZFApplication>(KZF_KIND_APPLICATION);
  // While a load screen is up, keys count as handled and reach no form. Characters and soft keys
  // are covered too, since they come through here; Escape and F4 are acted on in onKeyDown before
  // this test.
  if (app && app->m_pLoadScreen) return KZF_HANDLED;
  return m_pFormHandler ? m_pFormHandler->handleKey(key, modifier, navigation) : KZF_NOT_HANDLED;
}

KZFResult CKZFUI::onKeyDown(uint32_t key) {
  if (key == VK_ESCAPE) {
    KZFCloseMainWindow();
    return KZF_HANDLED;
  }
  if (key == VK_F4) {
    SetForegroundWindow(GetDesktopWindow());
    KZFCloseMainWindow();
    return KZF_HANDLED;
  }
  if (isPocketPC() && key == VK_ACTION) {
    m_enterPressed = 1;
  } else if (key == VK_RETURN) {
    // Enter acts on the key-down message. The flag lets onChar drop the character message that
    // follows; without it the form would get Enter twice.
    m_enterPressed = 1;
    return handleKey(VK_RETURN, 0, 1);
  } else if (KZFIsSoftKey(key)) {
    // A soft key is only noted here. Its event goes to the form from onKeyUp, and onChar uses the
    // flag to drop the character in between.
    m_softKeyPressed = 1;
  } else if (key >= VK_LEFT && key <= VK_DOWN) {
    // The four arrow keys have consecutive codes, so one range test covers them.
    return handleKey(uint16_t(key), 0, 1);
  }
  // The press is claimed here, but the volume changes in onKeyUp, so holding the key down gives
  // one step.
  if (key == VK_TVOLUMEUP || key == VK_TVOLUMEDOWN) return KZF_HANDLED;
  if (key == VK_DELETE) {
    handleKey(VK_DELETE, 0, 0);
    return KZF_NOT_HANDLED;
  }
  return KZF_NOT_HANDLED;
}

// One channel is read from the low word and stepped in signed 32-bit arithmetic, so the clamps see
// values outside 0 to 65535 instead of wrapped ones. With steps of 16384, full volume goes down as
// 65535, 49151, 32767, 16383, 0.
void CKZFUI::stepVolume(int32_t step) {
  KZImeOnKillFocus();
  DWORD volume = 0;
  waveOutGetVolume(nullptr, &volume);
  int32_t v = int32_t(volume & 0xFFFF) + step;
  if (v > 65535) v = 65535;
  if (v < 0) v = 0;
  // Both channels take the new volume (the high word is the right channel).
  waveOutSetVolume(nullptr, DWORD(v) | (DWORD(v) << 16));
  KZImeOnFocus();
}

KZFResult CKZFUI::onKeyUp(uint32_t key) {
  if (KZFIsSoftKey(key)) return handleKey(uint16_t(key), 0, 1);
  if (key == VK_RWIN) {
    // The top form gets the key as Escape first, and the program closes only when nothing handled
    // it. During a load screen handleKey answers handled, so the key does not end the program
    // then.
    if (handleKey(VK_ESCAPE, 0, 1) != KZF_HANDLED) KZFCloseMainWindow();
    return KZF_HANDLED;
  }
  if (key == VK_TVOLUMEUP) {
    stepVolume(16384);
    return KZF_HANDLED;
  }
  if (key == VK_TVOLUMEDOWN) {
    stepVolume(-16384);
    return KZF_HANDLED;
  }
  return KZF_NOT_HANDLED;
}

KZFResult CKZFUI::onChar(uint32_t character) {
  // A key's character message carries its key code: Enter's is VK_RETURN, a soft key's its own.
  if (m_enterPressed && character == VK_RETURN) {
    m_enterPressed = 0;
    return KZF_NOT_HANDLED;
  }
  if (isSmartphone() && m_enterPressed) {
    m_enterPressed = 0;
    return KZF_NOT_HANDLED;
  }
  if (m_softKeyPressed && KZFIsSoftKey(character)) {
    m_softKeyPressed = 0;
    return KZF_NOT_HANDLED;
  }
  // Removes the space that WM_IME_COMPOSITION put in when the composition began, before the
  // finished character goes in. For example, platform code 0x405 qualifies: the second byte gives
  // 4 and the low byte 5.
  if (isSmartphone() && (m_platformCode & 0xFF) >= 5 && m_textStarted) {
    handleKey(VK_BACK, 0, 0);
    m_textStarted = 0;
  }
  return handleKey(uint16_t(character), 0, 0);
}

KZFResult CKZFUI::onWindowMessage(KZFWindowMessage* message) {
  if (!message) return KZF_NOT_HANDLED;
  switch (message->message) {
    case WM_KEYDOWN:
      return onKeyDown(message->wParam);
    case WM_KEYUP:
      return onKeyUp(message->wParam);
    case WM_CHAR:
      return onChar(message->wParam);
    case WM_IME_COMPOSITION: {
      if (!(message->lParam & GCS_COMPSTR)) return KZF_NOT_HANDLED;
      WCHAR buffer[kTextCapacity] = {};
      HWND window = KZGetMainWindow();
      HIMC context = ImmGetContext(window);
      // The size is in bytes; one character stays free for the terminator.
      LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, (kTextCapacity - 1) * sizeof(WCHAR));
      ImmReleaseContext(window, context);
      // A negative result is an error code and counts as no text; 6 bytes give 3 characters.
      int n = bytes > 0 ? int(bytes / sizeof(WCHAR)) : 0;
      if (n > kTextCapacity - 1) n = kTextCapacity - 1;
      // The whole array is rewritten, so no tail of a longer earlier composition survives, and
      // with n at most 99 the last cell is a terminator.
      for (int i = 0; i < kTextCapacity; ++i) m_text[i] = i < n ? buffer[i] : 0;
      if (!m_textStarted) {
        handleKey(VK_SPACE, 0, 0);
        m_textStarted = 1;
      }
      if (m_pFormHandler) m_pFormHandler->handleText(m_text);
      return KZF_NOT_HANDLED;
    }
    case WM_IME_ENDCOMPOSITION: {
      int n = 0;
      while (n < kTextCapacity && m_text[n]) ++n;
      // With fewer than two characters left in m_text, nothing is sent again at the end of a
      // composition.
      if (n >= 2 && m_pFormHandler) {
        m_pFormHandler->handleText(nullptr);
        m_pFormHandler->handleText(m_text);
      }
      return KZF_NOT_HANDLED;
    }
    default:
      return KZF_NOT_HANDLED;
  }
}

// MessageBoxW over the backend's modal box: the type's buttons and icon, and the button chosen
// as IDOK, IDCANCEL, IDYES or IDNO. Not here: other button sets (the program asks for none), help
// buttons, default-button flags and owner windows (the box is modal over the one window).
#include "backend.h"
#include "gdi_internal.h"
#include "window_internal.h"

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  static const char* const kOk[] = {"OK"};
  static const char* const kOkCancel[] = {"OK", "Cancel"};
  static const char* const kYesNo[] = {"Yes", "No"};
  static const int kOkIds[] = {IDOK};
  static const int kOkCancelIds[] = {IDOK, IDCANCEL};
  static const int kYesNoIds[] = {IDYES, IDNO};
  const char* const* labels;
  const int* ids;
  int count;
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      labels = kOk, ids = kOkIds, count = 1;
      break;
    case MB_OKCANCEL:
      labels = kOkCancel, ids = kOkCancelIds, count = 2;
      break;
    case MB_YESNO:
      labels = kYesNo, ids = kYesNoIds, count = 2;
      break;
    default:
      return 0;  // a set of buttons the program never asks for: nothing is shown
  }
  wce::BoxIcon icon = wce::BoxIcon::None;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      icon = wce::BoxIcon::Error;
      break;
    case MB_ICONQUESTION:
      icon = wce::BoxIcon::Question;
      break;
    case MB_ICONEXCLAMATION:
      icon = wce::BoxIcon::Warning;
      break;
    case MB_ICONASTERISK:
      icon = wce::BoxIcon::Information;
      break;
    default:
      break;
  }
  std::u16string title = caption != nullptr ? std::u16string(caption) : std::u16string(u"Error");
  std::u16string body = text != nullptr ? std::u16string(text) : std::u16string();
  wce::gdi::presentScreen();  // the box stands over what was drawn before it
  int chosen = wce::backend().messageBox(title, body, count, labels, icon);
  if (chosen >= 0 && chosen < count) return ids[chosen];
  // Closed without a choice: as Escape would answer, where the box has an answer for it.
  if (count == 1) return IDOK;
  if (ids[1] == IDCANCEL) return IDCANCEL;
  return 0;
}

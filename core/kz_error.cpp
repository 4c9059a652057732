// Error reports, message boxes and the system facade (see kz_error.h), and the program file's
// string table as the library needs it. Shows nothing itself but through the message resource
// box; writes no log.
#include "kz_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kz_app_shell.h"
#include "kz_settings.h"
#include "kz_stored_file.h"
#include "kz_system.h"
#include "wce.h"
#include "wce_device.h"

namespace {

// The program file's strings as WinMain registers them before anything loads a string, in place
// of the table the content build registers when the program is loaded (but for the high-score
// defaults, kept from it below): the library's messages
// (type|title|text|buttons) and the program's names. The heap-memory message carries a title, so
// that it is shown rather than dropped for a missing field; the colour-depth message exists for
// the same reason.
const wce::ProgramString kProgramStrings[] = {
    {KZ_MSG_NO_STORAGE_MEMORY,
     u"ERROR|More memory required|This game requires more free storage memory than your handheld "
     u"has available. Please free some more memory (by deleting unwanted applications or data) and "
     u"restart the game.|Exit"},
    {KZ_MSG_NO_FREE_MEMORY,
     u"ERROR|More memory required|This game requires more free memory than your handheld currently "
     u"has available. Please free some more memory and restart the game.|Exit"},
    {KZ_MSG_INTERNAL_ERROR,
     u"ERROR|Application Error|This game suffered an internal error and must quit. If this problem "
     u"persists please contact the support team.|Exit"},
    {KZ_MSG_NO_HEAP_MEMORY,
     u"ERROR|More memory required|This game requires more free heap memory than your handheld has "
     u"available. If you have any hacks installed, or an open network connection, please disable "
     u"them.|Exit"},
    {KZ_MSG_NO_STORAGE,
     u"ERROR|More memory required|This game requires more free storage memory than your handheld "
     u"has available. Please free some more memory (by deleting unwanted applications or data) and "
     u"restart the game.|Exit"},
    {KZ_MSG_GRAPHICS_DATABASE,
     u"ERROR|Graphics database failed|This game failed to create or access the database it uses to "
     u"store its game graphics in. Please delete the application and re-install it.|Exit"},
    {KZ_MSG_DEPTH_UNSUPPORTED,
     u"ERROR|Display not supported|This game has no graphics for the colour depth of your "
     u"handheld's display and must quit.|Exit"},
    {KZ_MSG_BUTTON_ASSIGNED,
     u"CONFIRMATION|Button assigned|This button is assigned to another control. Do you wish to "
     u"re-assign this button to selected control?|YesNo"},
    {KZ_MSG_STORAGE_RESTORED,
     u"WARNING|Saved data restored|%1 was damaged, so the copy saved before it has been brought back: "
     u"what was played after that copy was made is lost. The damaged file is kept as %2.|OK"},
    {KZ_MSG_STORAGE_LOST,
     u"WARNING|Saved data lost|%1 could not be read and there was no earlier copy to go back to, so "
     u"it starts afresh. The file that could not be read is kept as %2.|OK"},
    {KZ_MSG_STORAGE_STUCK,
     u"ERROR|Saved data damaged|%1 is damaged and could not be moved aside. It is left as it is, and "
     u"nothing will be saved over it until the game is started again.|OK"},
    {KZ_MSG_STORAGE_UNREADABLE,
     u"ERROR|Saved data unreadable|%1 could not be read: the storage card or disk reported a read "
     u"error. The file is left as it is, and nothing will be saved over it until the game is started "
     u"again.|OK"},
    {KZ_MSG_STORAGE_NOT_SAVED,
     u"ERROR|Not saved|%1 could not be saved: %2. The copy saved before is kept, and the game will "
     u"try again when it next saves.|OK"},
    {KZ_TEXT_STORAGE_FULL, u"the storage is full"},
    {KZ_TEXT_STORAGE_READ_ONLY, u"the folder it is kept in cannot be written"},
    {KZ_TEXT_STORAGE_OTHER, u"the storage refused the file"},
    {KZ_MSG_POCKETPC_VERSION,
     u"ERROR|Pocket PC Version|This version of the game needs a Pocket PC 2002 or later device. "
     u"Please look on our web site for the version made for your handheld.|Exit"},
    {7420, u"Glintfall2"},
    {7421, u"Glintfall2"},
    {7422, u"Software\\Kestrine\\Glintfall2"},
    {7423, u"SOFTWARE\\Apps\\Kestrine Glintfall 2"},
};

}  // namespace

// The high-score tables' default texts are the content build's program strings, registered before
// WinMain runs; they stay beside the library's own table.
constexpr UINT kHighscoreDefaultsFirst = 900;
// Both ends belong to the range, so ids 900 to 908 are kept, nine in all.
constexpr UINT kHighscoreDefaultsLast = 908;

// Must run before the first string is loaded. It joins the library's strings with the high-score
// defaults already registered and puts the result in place of the former table.
void KZRegisterProgramStrings() {
  // Static, so that the array handed to setProgramStrings stays in place after this function
  // returns.
  static std::vector<wce::ProgramString> table;
  // Copied out before `table` is refilled: on a second call the registered strings may be those of
  // `table` itself, which assign overwrites.
  std::vector<wce::ProgramString> kept;
  size_t count = 0;
  const wce::ProgramString* registered = wce::getProgramStrings(&count);
  for (size_t i = 0; registered && i < count; ++i)
    if (registered[i].id >= kHighscoreDefaultsFirst && registered[i].id <= kHighscoreDefaultsLast)
      kept.push_back(registered[i]);
  table.assign(std::begin(kProgramStrings), std::end(kProgramStrings));
  table.insert(table.end(), kept.begin(), kept.end());
  wce::setProgramStrings(table.data(), table.size());
}

// --- error reports -----------------------------------------------------------------------------

int16_t KZOnError(KZErrorCode code) {
  // The application is asked first, and a code it handles shows no message here. The result is 2
  // only for a code without a case of its own, reported as an internal error; otherwise it is 1.
  KZTrace(0, "KZOnError %hd", code);
  if (KZGetAppCallbacks().appOnError(code) != KZ_APP_NOT_HANDLED) return 1;
  // Each case that breaks out of the switch sets this, so the 0 does not reach KZShowMessage.
  uint16_t message = 0;
  switch (code) {
    case KZ_ERR_DEPTH_UNSUPPORTED: message = KZ_MSG_DEPTH_UNSUPPORTED; break;
    case KZ_ERR_OTHER_INSTANCE:  // the running copy came to the front: nothing to say
    case KZ_ERR_SILENT_STOP: return 1;
    case KZ_ERR_NO_STORAGE: message = KZ_MSG_NO_STORAGE; break;
    // Running out of memory shows the heap message, while a full table shows the general
    // free-memory message below.
    case KZ_ERR_NO_MEMORY: message = KZ_MSG_NO_HEAP_MEMORY; break;
    case KZ_ERR_GRAPHICS_DB: message = KZ_MSG_GRAPHICS_DATABASE; break;
    case KZ_ERR_TABLE_FULL: message = KZ_MSG_NO_FREE_MEMORY; break;
    default:
      KZShowMessage(KZ_MSG_INTERNAL_ERROR);
      return 2;
  }
  KZShowMessage(message);
  return 1;
}

uint16_t KZShowMessage(uint16_t resourceId) { return _ShowMessageResource(resourceId); }

// Discards its arguments and prints nothing. They are still evaluated at the call, so they should
// have no side effects that matter.
int KZTrace(int, const char*, ...) { return 0; }

namespace {

// What was shown once: (message, first text).
std::set<std::pair<uint16_t, std::u16string>> g_toldOnce;

// The search goes on behind the inserted value, so a value that contains the token is not expanded
// again: putting "a%1" for "%1" would otherwise never end. A null value leaves the token standing.
// The token must not be empty.
void replaceToken(std::u16string& text, std::u16string_view token, const WCHAR* value) {
  if (value == nullptr) return;
  const std::u16string v(value);
  for (size_t at = text.find(token); at != std::u16string::npos; at = text.find(token, at + v.size()))
    text.replace(at, token.size(), v);
}

// The last part of a path.
std::u16string fileName(const std::u16string& path) {
  // Accepts both kinds of slash: "Card\Saves/Scores.pdb" gives "Scores.pdb". A path ending in a
  // slash gives an empty name.
  size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

std::u16string loadText(uint16_t id) {
  // Room for 1000 units and a terminator; LoadStringW cuts longer text to fit. An id without a
  // string returns 0 and becomes an empty string.
  WCHAR text[1001];
  int n = LoadStringW(KZGetInstance(), id, text, 1001);
  return n > 0 ? std::u16string(text, size_t(n)) : std::u16string();
}

}  // namespace

uint16_t KZShowMessageWith(uint16_t id, const WCHAR* first, const WCHAR* second) {
  std::u16string text = loadText(id);
  // Without a text there is no box to show. 0xFFFF tells this apart from the result of a box, and
  // KZTellPlayerOnce uses the same value for a repeated message.
  if (text.empty()) return 0xFFFF;
  // The second first, so that a first text holding "%2" is shown as it is.
  replaceToken(text, u"%2", second);
  replaceToken(text, u"%1", first);
  return _ShowMessageText(text);
}

// The pair is recorded before the box is shown, and insert reports whether it was new. `second` is
// not part of the key: the same message about the same file is shown once even if its reason
// differs. A null `first` counts as empty text.
uint16_t KZTellPlayerOnce(uint16_t id, const WCHAR* first, const WCHAR* second) {
  if (!g_toldOnce.insert({id, first != nullptr ? std::u16string(first) : std::u16string()}).second) return 0xFFFF;
  return KZShowMessageWith(id, first, second);
}

// Lets each message appear once more.
void KZForgetToldMessages() { g_toldOnce.clear(); }

// Takes events until none is left, turning each into a message. Repeats are still taken off the
// queue, though KZTellPlayerOnce shows nothing for them.
void KZTellStorageEvents() {
  KZStorageEvent e;
  while (KZTakeStorageEvent(e)) {
    // Only the file names are shown, without their folders. The named strings also keep the c_str
    // pointers below valid during the calls.
    const std::u16string name = fileName(e.path), aside = fileName(e.aside);
    switch (e.kind) {
      case KZ_STORAGE_RESTORED:
        KZTellPlayerOnce(KZ_MSG_STORAGE_RESTORED, name.c_str(), aside.c_str());
        break;
      case KZ_STORAGE_LOST:
        // An empty `aside` means that the damaged file could not be moved away, so the message
        // must not promise a kept copy.
        KZTellPlayerOnce(aside.empty() ? KZ_MSG_STORAGE_STUCK : KZ_MSG_STORAGE_LOST, name.c_str(), aside.c_str());
        break;
      case KZ_STORAGE_UNREADABLE:
        KZTellPlayerOnce(KZ_MSG_STORAGE_UNREADABLE, name.c_str(), nullptr);
        break;
      // The braces give the constants a scope of their own; without them a label placed after this
      // case could not legally jump past their initialisation.
      case KZ_STORAGE_NOT_SAVED: {
        // Full storage and a read-only folder have texts of their own; any other status gets the
        // general one.
        const uint16_t why = e.status == KZ_ERR_NO_STORAGE  ? KZ_TEXT_STORAGE_FULL
                             : e.status == KZ_ERR_READ_ONLY ? KZ_TEXT_STORAGE_READ_ONLY
                                                            : KZ_TEXT_STORAGE_OTHER;
        // The reason is itself a program string, which fills %2 of the message. If it is missing,
        // %2 becomes empty.
        const std::u16string reason = loadText(why);
        KZTellPlayerOnce(KZ_MSG_STORAGE_NOT_SAVED, name.c_str(), reason.c_str());
        break;
      }
    }
  }
}

// Prints one line, "<program>: <text>", and adds the newline itself, so the format should not end
// in one.
void KZReportOnStandardError(const char* format, ...) {
  WCHAR module[MAX_PATH];
  // Stands in when the module's file name cannot be had.
  std::string program = "glintfall2";
  if (GetModuleFileNameW(nullptr, module, MAX_PATH) > 0) {
    std::u16string name = fileName(module);
    if (!name.empty()) program = wce::toUtf8(name);
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 bytes is cut, and the result is still terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so that a percent sign in it is not taken for a format
  // again.
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text);
}

// --- facade ------------------------------------------------------------------------------------

uint16_t KZGetLanguage() { return KZGetSPrefs()->language; }
// Writes the preference field that KZGetLanguage reads, so the change is seen by the next call.
void KZSetLanguage(uint16_t language) { KZGetSPrefs()->language = language; }
// Replaces whatever language was set before with the system's, so a player's choice has to be
// applied after it.
void KZDetectLanguage() { KZSetLanguage(KZGetSystemLanguage()); }
int32_t KZGetDefaultLandscapeOrientation() { return KZGetSPrefs()->defaultLandscapeOrientation; }
void KZSetDefaultLandscapeOrientation(int32_t orientation) {
  KZGetSPrefs()->defaultLandscapeOrientation = orientation;
}

uint32_t KZGetCreatorCode() { return _GetCreatorCode(); }
uint32_t KZGetDeviceModel() { return _GetDeviceModel(); }
uint32_t KZGetPlatformExtra() { return _GetPlatformExtra(); }

// The minor number counts only when the major numbers are equal: 5.0 is at least 4.20, but 4.20 is
// not at least 4.21.
uint8_t KZIsOSVersionAtLeast(uint32_t major, uint32_t minor) {
  uint32_t m = KZGetOSMajorVersion();
  return m > major || (m == major && KZGetOSMinorVersion() >= minor);
}
uint8_t KZIsOSVersionAtLeast16(uint16_t major, uint16_t minor) { return KZIsOSVersionAtLeast(major, minor); }

uint32_t KZGetRandom(uint32_t n) { return KZRandom(n); }

int16_t KZStrNCompare(const WCHAR* a, const WCHAR* b, size_t count) {
  // wcsncmp promises only the sign of its result. Reducing it to -1, 0 or 1 avoids a plain
  // narrowing to 16 bits, which would turn 0x10000 into 0, that is, equal.
  int r = wcsncmp(a, b, count);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Replaces at most `limit` occurrences from left to right, and returns their number, 0 when
// nothing was replaced or an argument is unusable, or -1 when the result does not fit. With 0 or
// -1 the text is left unchanged.
int16_t KZReplaceText(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement,
                      size_t limit) {
  if (text == nullptr || needle == nullptr || replacement == nullptr || capacity == 0) return 0;
  std::u16string_view n(needle), r(replacement);
  // An empty needle is found at every position without moving `from`, so the loop would not
  // advance.
  if (n.empty()) return 0;
  size_t length = 0;
  while (length < capacity && text[length] != 0) ++length;
  // The result is built apart from `text`, which is written only once the fit is known. This also
  // allows needle or replacement to point into `text`.
  std::u16string original(text, length), result;
  size_t from = 0, count = 0;
  while (count < limit) {
    size_t at = original.find(n, from);
    if (at == std::u16string::npos) break;
    // Copies the stretch between two occurrences. With "a%1b%1", needle "%1", replacement "xy" and
    // limit 1, the loop builds "axy" and the append after it adds "b%1".
    result.append(original, from, at - from);
    result.append(r);
    from = at + n.size();  // go on after the occurrence: a replacement is never searched again
    ++count;
  }
  if (count == 0) return 0;
  result.append(original, from, std::u16string::npos);
  // Counts the terminator: a capacity of 8 takes a result of at most 7 units.
  if (result.size() + 1 > capacity) return -1;
  std::memcpy(text, result.data(), result.size() * sizeof(WCHAR));
  text[result.size()] = 0;
  // The count is held at 32767, so that a large one does not turn negative and look like the -1 of
  // a failure.
  return count > INT16_MAX ? INT16_MAX : int16_t(count);
}

// SIZE_MAX serves as no limit, since a text cannot hold that many occurrences.
int16_t KZReplaceAll(WCHAR* text, size_t capacity, const WCHAR* needle, const WCHAR* replacement) {
  return KZReplaceText(text, capacity, needle, replacement, SIZE_MAX);
}

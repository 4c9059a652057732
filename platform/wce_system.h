// System services of the Windows CE interface as this program calls them: the C runtime's wide
// string and formatting functions on 16-bit characters, code pages, local memory, files and
// directory search on device paths, the registry, time and date formatting, system information,
// program-file resources, power notifications, starting the web browser, and the random generator.
// Each call does what the program relies on and no more; flags nobody passes are not implemented.
// The layer's own helpers (UTF-8, host paths, a checked path join) are in namespace wce at the end.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wce_types.h"

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// ---------------------------------------------------------------------------------------------
// Errors. The last error is kept per thread, as on the device.

#define ERROR_INVALID_FUNCTION 1L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_GEN_FAILURE 31L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DISK_FULL 112L
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_TIMEOUT 1460L

DWORD GetLastError();
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------------------------
// Wide strings. Overloads of the C runtime's functions for WCHAR (char16_t); the host's own
// versions take the host's 32-bit wide character and never match a WCHAR argument. Case rules cover Latin-1
// and Latin Extended-A (every language the program ships), independent of the host's locale.

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count);  // pads with 0; no terminator when src is long
WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count);  // always terminates
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
WCHAR* _wcsupr(WCHAR* s);
int _wtoi(const WCHAR* s);   // saturates on overflow
LONG _wtol(const WCHAR* s);
WCHAR* _itow(int value, WCHAR* buffer, int radix);    // buffer of at least 33 characters
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);

// Formatting with the device's rules: %s and %ls take a WCHAR string, %S and %hs a narrow
// (UTF-8) one, %c a WCHAR, %hc a narrow char; %d %i %u %x %X %o with h, l (32-bit, LONG and DWORD
// as on the device), ll and I64; %p; flags - 0 + space #; width and precision, also as *; %%.
// At most `count` characters are written, the last always the terminator. Returns the length
// written, or -1 when the text was cut (or count is 0 or the format is bad).
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
template <size_t N>
int swprintf(WCHAR (&buffer)[N], const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf(buffer, N, format, args);
  va_end(args);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Code pages. CP_ACP is fixed to Windows-1252 so that resources decode alike on every machine.

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, BOOL* usedDefaultChar);

// ---------------------------------------------------------------------------------------------
// Local memory.

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);  // null on success

// ---------------------------------------------------------------------------------------------
// Files. Device paths use '\' (or '/'); they reach the host as UTF-8 with '/', runs of
// separators folded into one. A path that starts with a separator is absolute on the host: the
// device's root is the host's root, which is what the module path and the registry's folders
// hold. Nothing else is rewritten, so ".." goes where the host takes it; paths built from
// outside input must go through wce::joinPath.

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// Modes "r", "w", "a", each with optional "+", "b" and "t"; a real FILE* for the stdio calls.
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
// Reads one line of UTF-8 (bytes that are not UTF-8 are taken as Windows-1252) into at most
// count - 1 characters and a terminator; "\r\n" is read as "\n". Null at end of file.
WCHAR* fgetws(WCHAR* buffer, int count, FILE* file);

BOOL DeleteFileW(LPCWSTR path);
// Fails with ERROR_ALREADY_EXISTS when the target exists (never replaces it).
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Fails with ERROR_ALREADY_EXISTS when the directory exists.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
DWORD GetFileAttributesW(LPCWSTR path);

// Wildcards * and ? in the last part of the pattern, matched without regard to case as on the
// device; "." and ".." are never reported. Matches come in name order.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// The program file's full path with '\' separators (module must be null: the program itself).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// ---------------------------------------------------------------------------------------------
// Registry: one store for the user (see wce_device.h for where it lives and how tests switch it).
// Every change is written through to the store at once, so RegFlushKey has nothing left to do.

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// Sizes are in bytes; a REG_SZ includes its terminator. A short buffer gives ERROR_MORE_DATA and
// the needed size.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataBytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegFlushKey(HKEY key);
LONG RegCloseKey(HKEY key);

// ---------------------------------------------------------------------------------------------
// Time.

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

// Milliseconds since start, cut to 32 bits as on the device (wce::tickCount64 has all of them).
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
// Only the user's default formats (format must be null): the locale's own short date and time,
// the time without seconds under TIME_NOSECONDS. With size 0 the needed length is returned;
// lengths count the terminator; a short buffer gives 0 and ERROR_INSUFFICIENT_BUFFER.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out,
                   int size);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                   int size);

// ---------------------------------------------------------------------------------------------
// System information, from the emulated device's identity (wce_device.h).

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
#define VER_PLATFORM_WIN32_CE 3

BOOL GetVersionExW(LPOSVERSIONINFOW info);

#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
// Text queries copy the text with its terminator into a buffer of `param` bytes.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);

LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;
void GlobalMemoryStatus(LPMEMORYSTATUS status);

#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_STRONGARM 2577
struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);

#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_UNKNOWN 0xFF
#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF
#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu

struct SYSTEM_POWER_STATUS_EX {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
};
typedef SYSTEM_POWER_STATUS_EX* PSYSTEM_POWER_STATUS_EX;
BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL update);

// ---------------------------------------------------------------------------------------------
// Program-file resources, from the table the build registers (wce::setProgramResources). Type
// and resource names are compared without regard to case; integer ids come as MAKEINTRESOURCE.

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL loaded);
// Copies at most size - 1 characters and a terminator; returns the characters copied, 0 when the
// string is missing (or size is 0).
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
// Null when the program has no such resource; the handle is only good for passing on.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);

// ---------------------------------------------------------------------------------------------
// Power notifications through a point-to-point message queue. The queue handle is waitable: it
// is signalled while a message is waiting. The emulated device reports power transitions when
// the layer calls wce::postPowerChange (the window going to and from the background).

struct MSGQUEUEOPTIONS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMaxMessages;  // 0: no limit
  DWORD cbMaxMessage;
  BOOL bReadAccess;
};
typedef MSGQUEUEOPTIONS* LPMSGQUEUEOPTIONS;

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001

#define PBT_TRANSITION 0x00000001
#define PBT_RESUME 0x00000002
#define PBT_POWERSTATUSCHANGE 0x00000004
#define PBT_POWERINFOCHANGE 0x00000008
#define POWER_NOTIFY_ALL 0xFFFFFFFFu

#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_OFF 0x00020000u
#define POWER_STATE_CRITICAL 0x00040000u
#define POWER_STATE_BOOT 0x00080000u
#define POWER_STATE_IDLE 0x00100000u
#define POWER_STATE_SUSPEND 0x00200000u

// The record a power transition arrives as: Message, Flags, Length (bytes of the state name),
// then the state's name in UTF-16.
struct POWER_BROADCAST {
  DWORD Message;
  DWORD Flags;
  DWORD Length;
  WCHAR SystemPowerState[1];
};

HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
// Waits up to `timeout` ms (INFINITE, or 0 for none) for a message; FALSE with ERROR_TIMEOUT when
// none came, ERROR_INSUFFICIENT_BUFFER (the message stays) when it does not fit.
BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes, LPDWORD bytesRead, DWORD timeout,
                  DWORD* flags);
BOOL CloseMsgQueue(HANDLE queue);
HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags);
// Ends the notifications; CloseHandle on the handle afterwards is allowed and frees it.
BOOL StopPowerNotifications(HANDLE notifications);

// ---------------------------------------------------------------------------------------------
// Processes: only the web browser. CreateProcessW("iexplore.exe", url, ...) opens an http:// or
// https:// address with the desktop's browser (xdg-open, given the address as its one argument,
// never through a shell); anything else fails with ERROR_ACCESS_DENIED and starts nothing. The
// returned handles are null, so nothing needs closing; dwProcessId is the helper's process id.

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                    LPPROCESS_INFORMATION info);

// ---------------------------------------------------------------------------------------------
// The random generator. The system's code calls wce::rand() and wce::srand(seed): the device's
// linear congruential generator (multiplier 214013, increment 2531011, bits 16-30 of the state),
// the same on every machine, with values 0 to WCE_RAND_MAX. The host's ::rand and ::srand are
// marked deprecated here, so that a call that forgets the namespace fails the warnings-as-errors
// build instead of quietly using another sequence.

#define WCE_RAND_MAX 0x7FFF
extern "C" [[deprecated("call wce::rand, the device's generator")]] int rand(void) noexcept;
extern "C" [[deprecated("call wce::srand, the device's generator")]] void srand(unsigned int seed) noexcept;

namespace wce {

int rand();
void srand(unsigned int seed);

// ---------------------------------------------------------------------------------------------
// The layer's own helpers.

// All 64 bits of the millisecond clock behind GetTickCount.
uint64_t tickCount64();

// The one UTF-8 decoder: the sequence at s[0..n), its length (0 when malformed) and its code
// point. Also takes the modified form save files use: C0 80 for NUL and surrogates encoded one by
// one.
size_t decodeUtf8(const unsigned char* s, size_t n, char32_t& cp);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// UTF-8 to UTF-16; each malformed sequence becomes U+FFFD.
std::u16string fromUtf8(std::string_view text);
// Text from the host (file names, locale output): UTF-8 where it is, other bytes as Windows-1252.
std::u16string fromHostText(std::string_view text);

// The host path a device path names (see Files above).
std::string hostPath(const WCHAR* devicePath);
std::string hostPath(std::u16string_view devicePath);

// True when `name` can stand as one file or folder name inside a folder: not empty, not "." or
// "..", and free of '\', '/', ':', NUL and control characters.
bool isSafeFileName(std::u16string_view name);
// Writes "folder\name" into out (capacity in characters, terminator included). False, with out
// left empty, when the name is not a safe file name or the result does not fit; so a name from
// outside (a player's) can never lead out of the folder.
bool joinPath(WCHAR* out, size_t capacity, const WCHAR* folder, std::u16string_view name);

}  // namespace wce

// Time: the tick count as the backend's clock cut to 32 bits, a local time fixed for tests, and
// the locale's date and time formats with their lengths and refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/system_test_support.h"
#include "wce_device.h"
#include "wce_system.h"

using systest::FakeClock;

namespace {
// Runs the time functions with a fake clock installed as the layer's backend, so that ticks and
// sleeps are exact. The fixture installs the backend before each test and takes it out afterwards,
// together with any fixed local time, since both settings would otherwise reach later tests. The
// clock's own values are static, so a test sets those it relies on.
class Time : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = FakeClock::make();
    wce::setBackend(&m_backend);
  }
  void TearDown() override {
    wce::setBackend(nullptr);
    wce::setFixedTime(std::nullopt);
  }
  // setBackend gets this object's address, so TearDown has to unset it before the fixture is
  // destroyed.
  wce::Backend m_backend;
};

// The day of the week and the milliseconds stay 0; a test that needs them sets them itself.
SYSTEMTIME at(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME t = {};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}
}  // namespace

TEST_F(Time, TickCountIsTheBackendClockCutTo32Bits) {
  // The low 32 bits of this value are 5, which is what a 32-bit count keeps.
  FakeClock::now = (1ull << 32) + 5;
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(wce::tickCount64(), (1ull << 32) + 5);
  FakeClock::slept = 0;
  Sleep(100);
  EXPECT_EQ(FakeClock::slept, 100u);
}

TEST_F(Time, LocalTimeCanBeFixedForTests) {
  SYSTEMTIME fixed = at(2007, 3, 14, 23, 59, 58);
  fixed.wDayOfWeek = 3;
  wce::setFixedTime(fixed);
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2007);
  EXPECT_EQ(t.wHour, 23);
  // Without a fixed time the real clock is read again, so only loose bounds can be checked.
  wce::setFixedTime(std::nullopt);
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2024);
  EXPECT_GE(t.wMonth, 1);
  EXPECT_LE(t.wMonth, 12);
}

TEST_F(Time, DateAndTimeFormatsGiveTheLocalesTextAndItsLength) {
  // 28, 47 and 59 each stand for one field only, so finding one in the text shows that its field
  // was printed.
  SYSTEMTIME t = at(2009, 11, 28, 13, 47, 59);
  WCHAR date[64], time[64];
  // A null buffer with size 0 asks for the length needed.
  int needed = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, nullptr, 0);
  ASSERT_GT(needed, 1);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, 64), needed);
  EXPECT_EQ(int(wcslen(date)) + 1, needed);  // lengths count the terminator
  EXPECT_NE(std::u16string(date).find(u"28"), std::u16string::npos);

  int withSeconds = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, 64);
  ASSERT_GT(withSeconds, 1);
  EXPECT_NE(std::u16string(time).find(u"59"), std::u16string::npos);
  int without = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, nullptr, time, 64);
  ASSERT_GT(without, 1);
  EXPECT_LT(without, withSeconds);
  EXPECT_EQ(std::u16string(time).find(u"59"), std::u16string::npos);
  EXPECT_NE(std::u16string(time).find(u"47"), std::u16string::npos);

  // Null date: now. A short buffer, a picture format or a date that does not exist: 0.
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, date, 64), 1);
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, date, 2), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"dd/MM/yyyy", date, 64), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SYSTEMTIME bad = at(2009, 2, 30, 0, 0, 0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, date, 64), 0);
}

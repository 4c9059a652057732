// Starting the web browser through a stand-in xdg-open: the address arrives as one unchanged
// argument and the child is reaped, and only web addresses start anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_test_support.h"
#include "wce_system.h"

namespace {

// Puts a stand-in xdg-open first on PATH that writes its arguments, NUL-separated, to a file.
class BrowserStub : public ::testing::Test {
 protected:
  void SetUp() override {
    m_record = m_dir.host() + "/argv";
    systest::writeHostFile(m_dir.host() + "/xdg-open",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$GLINTFALL_STUB_RECORD.part\"\n"
                           "mv \"$GLINTFALL_STUB_RECORD.part\" \"$GLINTFALL_STUB_RECORD\"\n");
    ::chmod((m_dir.host() + "/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    ::setenv("PATH", (m_dir.host() + ":" + m_oldPath).c_str(), 1);
    ::setenv("GLINTFALL_STUB_RECORD", m_record.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    ::unsetenv("GLINTFALL_STUB_RECORD");
  }

  // The stub's arguments once it has run (empty when it did not within the time).
  std::vector<std::string> recorded() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(m_record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string bytes = systest::readHostFile(m_record);
    std::vector<std::string> args;
    size_t at = 0;
    for (size_t end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) args.push_back(bytes.substr(at, end - at));
    return args;
  }

  BOOL open(const std::u16string& url, PROCESS_INFORMATION* info = nullptr) {
    std::u16string line = url;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION local;
    return CreateProcessW(u"iexplore.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          info ? info : &local);
  }

  systest::ScratchFolder m_dir;
  std::string m_record;
  std::string m_oldPath;
};

}  // namespace

TEST_F(BrowserStub, TheAddressArrivesAsOneUnchangedArgumentAndTheChildIsReaped) {
  std::string marker = m_dir.host() + "/ran";
  const std::u16string url =
      u"https://scores.example/enter?name=\"J\u00f6rg\" 'x';code=$(touch " + wce::fromUtf8(marker) + u")&`id` ; ls";
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(open(url, &info));
  EXPECT_EQ(info.hProcess, nullptr);  // nothing for the caller to close
  EXPECT_EQ(recorded(), std::vector<std::string>{wce::toUtf8(url)});
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the address went through a shell";

  // The stub has exited; its process must be gone, not left as a zombie.
  ASSERT_GT(info.dwProcessId, 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(pid_t(info.dwProcessId), 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(::kill(pid_t(info.dwProcessId), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(BrowserStub, OnlyWebAddressesStartAnything) {
  const std::u16string refused[] = {u"file:///etc/passwd", u"javascript:alert(1)", u"ftp://example.org/",
                                    u"-h", u"http://", u"https://", u"", u"http://a\nb", u"mailto:x@y"};
  for (const auto& url : refused) {
    SetLastError(0);
    EXPECT_FALSE(open(url)) << wce::toUtf8(url);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << wce::toUtf8(url);
  }
  WCHAR line[] = u"http://example.org/";
  EXPECT_FALSE(CreateProcessW(u"\\Windows\\cmd.exe", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(m_record));

  ASSERT_TRUE(open(u"HTTP://Example.org/Case"));  // the scheme has no case
  EXPECT_EQ(recorded(), std::vector<std::string>{"HTTP://Example.org/Case"});
}

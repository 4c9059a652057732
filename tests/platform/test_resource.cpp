// The program file's resources: found by type and name without case, by id or by name (never one
// for the other), strings cut to the buffer, and no icon or accelerators when none are there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wce_device.h"
#include "wce_system.h"

namespace {
const unsigned char kPuzzle[] = {1, 2, 3, 4, 5};
const unsigned char kPuzzleZero[] = {9};
const unsigned char kAware[] = {0};
const unsigned char kIcon[] = {0, 0, 1, 0};

const wce::ProgramResource kTable[] = {
    {u"ABIN", 0, nullptr, 2010, kPuzzle, sizeof kPuzzle},
    {u"ABIN", 0, u"0", 0, kPuzzleZero, sizeof kPuzzleZero},
    {u"CEUX", 0, u"HI_RES_AWARE", 0, kAware, sizeof kAware},
    {nullptr, 14, nullptr, 10, kIcon, sizeof kIcon},  // the icon group
};
const wce::ProgramString kStrings[] = {
    {7420, u"Glintfall 2"},
    {7422, u"Software\\Kestrine\\Glintfall2"},
};

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    wce::setProgramResources(kTable, sizeof kTable / sizeof kTable[0]);
    wce::setProgramStrings(kStrings, sizeof kStrings / sizeof kStrings[0]);
  }
  void TearDown() override {
    wce::setProgramResources(nullptr, 0);
    wce::setProgramStrings(nullptr, 0);
  }
};
}  // namespace

TEST_F(ProgramResources, FoundByTypeNameWithoutCaseAndByIdOrName) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCE(2010), u"abin");
  ASSERT_NE(r, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, r);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, r), sizeof kPuzzle);
  EXPECT_EQ(std::memcmp(LockResource(loaded), kPuzzle, sizeof kPuzzle), 0);
  EXPECT_FALSE(FreeResource(loaded));

  // Id 0 is stored under the name "0": the integer id misses, the name finds it.
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(0), u"ABIN"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  HRSRC zero = FindResourceW(nullptr, u"0", u"ABIN");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, zero), 1u);

  EXPECT_NE(FindResourceW(nullptr, u"hi_res_aware", u"ceux"), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(2011), u"ABIN"), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(2010), u"aBST"), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(100), RT_DIALOG), nullptr);
  // A name never matches an integer id of the same digits, nor the other way round.
  EXPECT_EQ(FindResourceW(nullptr, u"2010", u"ABIN"), nullptr);

  int local = 0;
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&local)), 0u);  // not one of ours
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST_F(ProgramResources, StringsAreCutToTheBuffer) {
  WCHAR title[128];
  EXPECT_EQ(LoadStringW(nullptr, 7420, title, 128), 11);
  EXPECT_EQ(std::u16string(title), u"Glintfall 2");
  WCHAR small[5];
  EXPECT_EQ(LoadStringW(nullptr, 7422, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Soft");
  title[0] = u'x';
  EXPECT_EQ(LoadStringW(nullptr, 9999, title, 128), 0);
  EXPECT_EQ(title[0], 0);
  EXPECT_EQ(LoadStringW(nullptr, 7420, title, 0), 0);
}

TEST_F(ProgramResources, IconAndAcceleratorsAreNullWhenAbsent) {
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCE(10)), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(11)), nullptr);
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCE(11)), nullptr);
  wce::setProgramResources(nullptr, 0);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(10)), nullptr);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(2010), u"ABIN"), nullptr);
}

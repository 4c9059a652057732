// The framework resource manager: strings by id, the default layout table, the reference counts
// of planes and blob sets (including loads that fail), and the one-resource handle.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_test_support.h"
#include "kz_resource_sources.h"
#include "kzf_resource.h"
#include "wce_device.h"

namespace {

// Tests CKZFResourceManager on top of the library's own resource manager, with small tables
// standing in for the program's resources and strings. The framework manager keeps a counted
// record for each type and id: loads raise the count, releases lower it, and the library's object
// goes with the last release. The tests look at both sides, the count through the fixture and the
// object through the library's lookups, because the two can disagree. The last test covers the
// separate handle, which gives direct access to single resources and strings.
const std::vector<uint8_t> kImage = gfxfw::planeImage(4, 3, 0x001F);
// Three 16-bit values, high byte first; 0xFFFE is -2 only when read as signed, otherwise it would
// be 65534.
const uint8_t kLayout[] = {0x00, 0x05, 0xFF, 0xFE, 0x01, 0x00};  // 5, -2, 256
const wce::ProgramResource kResources[] = {
    {u"aPLN", 0, nullptr, 5, kImage.data(), DWORD(kImage.size())},
    {u"aSCA", 0, nullptr, 1, kLayout, sizeof kLayout},
};
const wce::ProgramString kStrings[] = {{100, u"0123456789"}, {101, u"A"}};

class Resources : public gfxfw::BlobTablesTest {
 protected:
  void SetUp() override {
    gfxfw::BlobTablesTest::SetUp();
    KZAppConfiguration* c = KZGetConfiguration();
    c->planeTableLength = 35;
    ASSERT_EQ(KZStartGraphics(), 0);
    wce::setProgramResources(kResources, 2);
    wce::setProgramStrings(kStrings, 2);
    ASSERT_NE(KZCreateResourceManager(), nullptr);
    ASSERT_EQ(KZGetResourceManager()->addSource(std::make_unique<CKZResourceSourceEXE>()), 0);
    ASSERT_TRUE(gfxfw::loadSet(gfxfw::blobSet({{30, 2, 2, 0}}, {0x07E0}), 3));
    made = new CKZFResourceManager(nullptr);  // over the library's manager, which exists by now
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the framework manager goes first, while the library manager and the
    // graphics it was built over still exist.
    delete made;
    KZDestroyResourceManager();
    wce::setProgramResources(nullptr, 0);
    wce::setProgramStrings(nullptr, 0);
    KZStopGraphics();
    gfxfw::BlobTablesTest::TearDown();
  }
  uint16_t count(KZTypeCode type, uint16_t id) {
    const KZFResourceRecord* r = made->findRecord(type, id);
    // 0xFFFF means that there is no record, which is different from a record whose count has
    // dropped back to 0.
    return r ? r->count : 0xFFFF;
  }
  CKZFResourceManager* made = nullptr;
};

TEST_F(Resources, StringsAreMeasuredAndCopiedWithinTheirBuffer) {
  EXPECT_EQ(made->stringLength(100), 10);
  EXPECT_EQ(made->stringLength(999), 0);
  WCHAR buffer[12];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  made->loadString(100, buffer, 5);
  EXPECT_EQ(std::u16string(buffer), u"0123") << "capacity 5: four characters and the terminator";
  EXPECT_EQ(buffer[5], u'#');
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The buffer was filled again so that a stray write by either call, even a lone terminator,
  // would show in the first character.
  made->loadString(100, buffer, 0);
  made->loadString(999, buffer, 12);
  EXPECT_EQ(buffer[0], u'#') << "nothing copied for capacity 0 or a missing string";
}

TEST_F(Resources, TheDefaultLayoutTableIsReadSigned) {
  const int16_t* t = made->layoutTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 5);
  EXPECT_EQ(t[1], -2);
  EXPECT_EQ(t[2], 256);
}

TEST_F(Resources, ASharedBlobSetIsUnloadedByTheLastRelease) {
  EXPECT_EQ(made->duplicateBlobSet(3, 4, 40), 0);
  EXPECT_EQ(made->duplicateBlobSet(3, 4, 40), 0) << "the second screen finds it loaded";
  EXPECT_EQ(count(kKZFBlobSetType, 4), 2);
  made->releaseBlobSet(4);
  EXPECT_NE(KZFindBlobSet(4), nullptr);
  made->releaseBlobSet(4);
  EXPECT_EQ(KZFindBlobSet(4), nullptr);
  // One release more than there were loads: the count stays at 0 and does not wrap round.
  made->releaseBlobSet(4);
  EXPECT_EQ(count(kKZFBlobSetType, 4), 0) << "a set that is not loaded is left alone";
  EXPECT_NE(made->findRecord(kKZFBlobSetType, 4), nullptr) << "records outlive their unloads";
}

TEST_F(Resources, AFailedBlobSetLoadKeepsNoReference) {
  EXPECT_LT(made->loadBlobSet(9, 0, 0), 0) << "no such set among the resources";
  // The failed load leaves a record with a count of 0, while releasing 77, which was never asked
  // for, creates no record.
  EXPECT_EQ(count(kKZFBlobSetType, 9), 0);
  made->releaseBlobSet(9);
  made->releaseBlobSet(77);  // never loaded
  EXPECT_EQ(made->findRecord(kKZFBlobSetType, 77), nullptr);

  // If this failure kept a reference, the retry would bring the count to 2 and the single release
  // below would leave set 4 loaded.
  EXPECT_LT(made->duplicateBlobSet(8, 4, 40), 0) << "the source set is missing";
  EXPECT_EQ(made->duplicateBlobSet(3, 4, 40), 0) << "the retry";
  made->releaseBlobSet(4);
  EXPECT_EQ(KZFindBlobSet(4), nullptr) << "one release after the retry unloads it";
}

TEST_F(Resources, PlanesAreCountedAndReloadedWhenTheLibraryLostThem) {
  EXPECT_EQ(made->loadPlanes(5), 0);
  EXPECT_EQ(made->loadPlanes(5), 0);
  EXPECT_EQ(KZGetPlane(5, 0)->width, 4);
  made->releasePlanes(5);
  EXPECT_NE(KZGetPlane(5, 0), nullptr);
  made->releasePlanes(5);
  EXPECT_EQ(KZGetPlane(5, 0), nullptr);

  EXPECT_EQ(made->loadPlanes(5), 0);
  // Deletes the plane in the library directly, so the record still counts 1 with nothing loaded.
  // The next load has to ask the library as well as the record: it brings the plane back and
  // raises the count to 2.
  KZDeletePlane(5);
  EXPECT_EQ(made->loadPlanes(5), 0);
  EXPECT_NE(KZGetPlane(5, 0), nullptr) << "loaded again although the record said loaded";
  EXPECT_EQ(count(kKZFPlaneType, 5), 2);

  // Planes differ from blob sets here: a failed blob set load ends with a count of 0, a failed
  // plane load with 1, so the caller must release the plane even though it never loaded.
  EXPECT_LT(made->loadPlanes(6), 0);
  EXPECT_EQ(count(kKZFPlaneType, 6), 1) << "a failed plane load keeps its count for the release";
  made->releasePlanes(6);
  EXPECT_EQ(count(kKZFPlaneType, 6), 0);
}

TEST_F(Resources, AHandleHoldsOneResourceAtATime) {
  KZFResourceHandle handle;
  uint32_t size = 0;
  // The number is aSCA spelled as four ASCII bytes, 61 53 43 41, so this finds the layout resource
  // with id 1.
  const uint8_t* data = handle.get(0x61534341, 1, 0, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, sizeof kLayout);
  EXPECT_EQ(data[1], 5);
  // A new request gives up the resource held before, so data must not be used after this call. On
  // a miss the size is set to 0 as well.
  EXPECT_EQ(handle.get(0x61534341, 2, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(handle.getStringLength(100), 10);
  WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
  // The result counts the characters copied without the terminator; a missing string and a
  // capacity of 0 both give 0.
  EXPECT_EQ(handle.loadString(101, buffer, 4), 1);
  EXPECT_EQ(std::u16string(buffer), u"A");
  EXPECT_EQ(handle.loadString(999, buffer, 4), 0);
  EXPECT_EQ(handle.loadString(100, buffer, 0), 0);
  handle.release();
}

}  // namespace

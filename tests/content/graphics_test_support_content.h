// Blob tables of the game's sizes around each content test, as the runtime has them once its
// graphics started.
#pragma once

#include <gtest/gtest.h>

#include "kz_app_shell.h"
#include "kz_blob.h"
#include "kz_plane.h"

namespace content_test {

class BlobTables : public ::testing::Test {
 protected:
  void SetUp() override {
    _SetPixelDepth(16);
    KZAppConfiguration* c = KZGetConfiguration();
    c->planeTableLength = 35;
    c->blobTableLength = 2000;
    c->blobSetTableLength = 50;
    ASSERT_EQ(_AllocBlobTables(), 0);
    KZClipBlobsToPlane();
  }
  void TearDown() override {
    KZStopGraphicsBlob();
    _DrawToPlaneRecord(_GetBackBufferRecord());
    KZClipBlobsToPlane();
  }
};

}  // namespace content_test

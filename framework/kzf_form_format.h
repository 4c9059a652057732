// The byte layout of an 'aFRM' form resource, as the form reads it and the form compiler writes
// it: a fixed 45-byte header, the chrome core's extension data when the flags ask for it, then
// the font entry, the first focus, the widget count and the widget records. Every multi-byte
// field is big-endian; sizes are layout-table entry numbers. Only constants, so that a build tool
// can use the names.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of entries of a layout table; entry numbers at or above it are refused.
constexpr uint16_t KZF_LAYOUT_ENTRIES = 408;
// "None" for an id, a blob, a font or a layout entry in a record.
constexpr uint16_t KZF_NONE = 0xFFFF;

// KZFFormFlags.
constexpr uint16_t KZF_FORM_FLAGS_FULL_SCREEN = 7;  // all three low bits
constexpr uint16_t KZF_FORM_FLAG_EXTENSION = 1;
constexpr uint16_t KZF_FORM_FLAG_NO_DRAG = 2;

namespace KZFFormFormat {

// Header fields: byte offsets from the start of the resource.
constexpr size_t kFrameBlobs = 0;  // u16 each, clockwise from the top-left corner
constexpr size_t kFrameBlobCount = 8;
constexpr size_t kFrameAlpha = 16;
constexpr size_t kTitleBarBlobs = 17;
constexpr size_t kTitleBarBlobCount = 3;
constexpr size_t kTitleBarAlpha = 23;
constexpr size_t kTitleFont = 24;
constexpr size_t kTitleAlpha = 26;
constexpr size_t kTitleString = 27;  // string id, KZF_NONE for none
constexpr size_t kBackgroundAlpha = 29;
constexpr size_t kBackgroundColour = 30;  // red, green, blue
constexpr size_t kGadgetAlpha = 33;
constexpr size_t kGadgetColour = 34;  // red, green, blue
constexpr size_t kWidth = 37;         // layout entry
constexpr size_t kHeight = 39;        // layout entry, KZF_NONE for the widgets' height
constexpr size_t kMenu = 41;          // menu id, KZF_NONE for none
constexpr size_t kFlags = 43;
constexpr size_t kHeaderSize = 45;
static_assert(kFrameBlobs + 2 * kFrameBlobCount == kFrameAlpha);
static_assert(kTitleBarBlobs + 2 * kTitleBarBlobCount == kTitleBarAlpha);
static_assert(kFlags + 2 == kHeaderSize);
// After the header, with KZF_FORM_FLAG_EXTENSION: a u16 length n and n bytes of extension data.
// Then, in order, u16 each: the font's layout entry (KZF_NONE: keep the default), the id of the
// widget to focus first (KZF_NONE: the first that takes the focus), the number of widget records.

// The full-screen chrome's extension data: the title-bar blob and its alpha, the background
// blob, then the left and the right title button.
constexpr size_t kExtensionTitleBar = 0;
constexpr size_t kExtensionTitleBarAlpha = 2;
constexpr size_t kExtensionBackground = 3;
constexpr size_t kExtensionLeftButton = 5;
constexpr size_t kExtensionRightButton = 25;
constexpr size_t kFullScreenExtensionSize = 45;

// A title button: byte offsets from its start.
constexpr size_t kButtonVisible = 0;  // 1 shown
constexpr size_t kButtonId = 1;
constexpr size_t kButtonCaption = 3;  // string id
constexpr size_t kButtonFont = 5;
constexpr size_t kButtonAlpha = 7;
constexpr size_t kButtonBlobs = 8;
constexpr size_t kButtonBlobCount = 6;
constexpr size_t kButtonSize = 20;
static_assert(kButtonBlobs + 2 * kButtonBlobCount == kButtonSize);
static_assert(kExtensionLeftButton + kButtonSize == kExtensionRightButton &&
              kExtensionRightButton + kButtonSize == kFullScreenExtensionSize);

}  // namespace KZFFormFormat

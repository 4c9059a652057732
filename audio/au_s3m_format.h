// The byte layout of a Scream Tracker 3 (S3M) module, as the S3M loader reads it and the song
// writer writes it: the offsets of the fields of the file header and of the sample and pattern
// headers, their sizes and their flag bits. Every multi-byte field is little-endian; samples and
// patterns are found by parapointers, their offsets divided by 16. Only constants, and no include
// of the library, so that a build tool can use the same names.
#pragma once

#include <cstdint>

namespace AuS3mFormat {

constexpr uint32_t kParagraph = 16;  // a parapointer counts in these

// File header, at the start of the file; the order list follows it, then the u16 parapointers
// of the samples and of the patterns, then the default pans when the header asks for them.
constexpr uint32_t kTitle = 0;
constexpr uint32_t kTitleSize = 28;
constexpr uint32_t kEndOfText = 28;  // 0x1A
constexpr uint32_t kFileType = 29;   // 16: a module
constexpr uint32_t kOrderCount = 32;
constexpr uint32_t kSampleCount = 34;
constexpr uint32_t kPatternCount = 36;
constexpr uint32_t kFlags = 38;
constexpr uint32_t kTrackerVersion = 40;
constexpr uint32_t kSampleFormat = 42;  // 2: unsigned samples
constexpr uint32_t kMagic = 44;         // "SCRM"
constexpr uint32_t kMagicSize = 4;
constexpr uint32_t kGlobalVolume = 48;
constexpr uint32_t kInitialSpeed = 49;
constexpr uint32_t kInitialTempo = 50;
constexpr uint32_t kMasterVolume = 51;  // bits 0-6 the volume, bit 7 stereo
constexpr uint32_t kUltraClick = 52;
constexpr uint32_t kDefaultPanFlag = 53;  // kDefaultPansPresent: the default pans follow
constexpr uint32_t kChannelSettings = 64;
constexpr uint32_t kChannelCount = 32;
constexpr uint32_t kHeaderSize = 96;
constexpr uint32_t kOrderList = kHeaderSize;
constexpr uint32_t kParapointerSize = 2;
static_assert(kChannelSettings + kChannelCount == kHeaderSize);

constexpr uint8_t kEndOfTextMark = 0x1A;
constexpr uint8_t kFileTypeModule = 16;
constexpr uint16_t kSampleFormatUnsigned = 2;
constexpr uint8_t kMasterVolumeMask = 0x7F;
constexpr uint8_t kMasterVolumeStereo = 0x80;
constexpr uint8_t kDefaultPansPresent = 252;

// Bits of the flags word, and the tracker version that also asks for fast volume slides.
constexpr uint16_t kFlagFastVolumeSlides = 64;
constexpr uint16_t kFastVolumeSlidesVersion = 0x1300;

// A channel setting: below 8 a left channel, 8 to 15 a right one, 16 and above disabled
// (255 unused).
constexpr uint8_t kChannelFirstRight = 8;
constexpr uint8_t kChannelFirstDisabled = 16;
constexpr uint8_t kChannelUnused = 255;

// A default pan byte: bit 0x20 set gives the pan in its low four bits.
constexpr uint8_t kDefaultPanGiven = 0x20;
constexpr uint8_t kDefaultPanMask = 0x0F;

// Sample header, at its parapointer.
constexpr uint32_t kSampleType = 0;  // 1: a sample
constexpr uint32_t kSampleFileName = 1;
constexpr uint32_t kSampleFileNameSize = 12;
constexpr uint32_t kSampleDataHigh = 13;  // high byte of the data's parapointer (not read)
constexpr uint32_t kSampleData = 14;      // u16 parapointer of the data
constexpr uint32_t kSampleLength = 16;    // u32 in bytes; the loader takes its low 16 bits
constexpr uint32_t kSampleLoopStart = 20;
constexpr uint32_t kSampleLoopEnd = 24;
constexpr uint32_t kSampleVolume = 28;
constexpr uint32_t kSampleFlags = 31;
constexpr uint32_t kSampleC2Speed = 32;  // u32; the loader takes its low 16 bits
constexpr uint32_t kSampleName = 48;
constexpr uint32_t kSampleNameSize = 28;
constexpr uint32_t kSampleMagic = 76;  // "SCRS"
constexpr uint32_t kSampleSize = 80;
// The sample bytes the loader needs: up to the C2Spd's low 16 bits.
constexpr uint32_t kSampleReadSize = kSampleC2Speed + 2;

constexpr uint8_t kSampleTypeSample = 1;

// Bits of a sample's flags byte.
constexpr uint8_t kSampleFlagLoop = 1;
constexpr uint8_t kSampleFlagStereo = 2;
constexpr uint8_t kSampleFlag16Bit = 4;

// Pattern, at its parapointer: a u16 packed length, then the packed rows.
constexpr uint32_t kPatternPackedLength = 0;
constexpr uint32_t kPatternHeaderSize = 2;

}  // namespace AuS3mFormat

// The byte layout of an Impulse Tracker (IT) module, as the IT loader reads it and the song
// compiler writes it: the offsets of the fields of the file header and of the instrument, sample
// and pattern headers, their sizes and their flag bits. Every multi-byte field is little-endian.
// Only constants, and no include of the library, so that a build tool can use the same names.
#pragma once

#include <cstdint>

namespace AuItFormat {

// File header, at the start of the file; the order list follows it.
constexpr uint32_t kMagic = 0;  // "IMPM"
constexpr uint32_t kMagicSize = 4;
constexpr uint32_t kTitle = 4;
constexpr uint32_t kTitleSize = 26;
constexpr uint32_t kPatternHighlight = 30;
constexpr uint32_t kOrderCount = 32;
constexpr uint32_t kInstrumentCount = 34;
constexpr uint32_t kSampleCount = 36;
constexpr uint32_t kPatternCount = 38;
constexpr uint32_t kTrackerVersion = 40;
constexpr uint32_t kCompatibleVersion = 42;
constexpr uint32_t kFlags = 44;
constexpr uint32_t kSpecial = 46;
constexpr uint32_t kGlobalVolume = 48;
constexpr uint32_t kMixVolume = 49;
constexpr uint32_t kInitialSpeed = 50;
constexpr uint32_t kInitialTempo = 51;
constexpr uint32_t kPanSeparation = 52;  // stereo only when it is not 0
constexpr uint32_t kChannelPans = 64;
constexpr uint32_t kChannelVolumes = 128;
constexpr uint32_t kChannelCount = 64;  // entries of each channel table
constexpr uint32_t kHeaderSize = 192;
constexpr uint32_t kOrderList = kHeaderSize;
// After the order list: the file offsets (u32 each) of the instruments, then of the samples,
// then of the patterns.
constexpr uint32_t kOffsetSize = 4;
static_assert(kChannelPans + kChannelCount == kChannelVolumes && kChannelVolumes + kChannelCount == kHeaderSize);

// Bits of the flags word.
constexpr uint16_t kFlagStereo = 1;
constexpr uint16_t kFlagVolumeZeroMix = 2;
constexpr uint16_t kFlagInstruments = 4;
constexpr uint16_t kFlagLinearSlides = 8;
constexpr uint16_t kFlagOldEffects = 16;

// A channel pan byte: 0 to 64 a pan, 100 surround; bit 7 set disables the channel.
constexpr uint8_t kPanMax = 64;
constexpr uint8_t kPanSurround = 100;
constexpr uint8_t kPanDisabled = 128;

// Instrument header, at its offset.
constexpr uint32_t kInstrumentMagic = 0;  // "IMPI"
constexpr uint32_t kInstrumentGlobalVolume = 24;
constexpr uint32_t kInstrumentDefaultPan = 25;  // bit 7 set: the instrument has no pan of its own
constexpr uint32_t kInstrumentName = 32;
constexpr uint32_t kInstrumentNameSize = 26;
constexpr uint32_t kInstrumentKeyboard = 64;  // 120 pairs of note and sample
constexpr uint32_t kKeyboardNotes = 120;
constexpr uint32_t kInstrumentEnvelope = 304;  // the volume envelope
constexpr uint32_t kInstrumentSize = 554;
constexpr uint8_t kDefaultPanUnused = 128;
static_assert(kInstrumentKeyboard + 2 * kKeyboardNotes == kInstrumentEnvelope);

// Volume envelope, from its start: six bytes, then the nodes of a value byte and a u16 tick.
constexpr uint32_t kEnvelopeFlags = 0;
constexpr uint32_t kEnvelopeNodeCount = 1;
constexpr uint32_t kEnvelopeLoopBegin = 2;
constexpr uint32_t kEnvelopeLoopEnd = 3;
constexpr uint32_t kEnvelopeSustainBegin = 4;
constexpr uint32_t kEnvelopeSustainEnd = 5;
constexpr uint32_t kEnvelopeNodes = 6;
constexpr uint32_t kEnvelopeNodeSize = 3;
constexpr uint32_t kEnvelopeNodeTick = 1;  // within a node
constexpr uint32_t kEnvelopeMaxNodes = 25;
// The instrument bytes the loader needs: up to the end of the envelope's last node.
constexpr uint32_t kInstrumentReadSize = kInstrumentEnvelope + kEnvelopeNodes + kEnvelopeMaxNodes * kEnvelopeNodeSize;

// Sample header, at its offset.
constexpr uint32_t kSampleMagic = 0;  // "IMPS"
constexpr uint32_t kSampleGlobalVolume = 17;
constexpr uint32_t kSampleFlags = 18;
constexpr uint32_t kSampleDefaultVolume = 19;
constexpr uint32_t kSampleName = 20;
constexpr uint32_t kSampleNameSize = 26;
constexpr uint32_t kSampleConvert = 46;
constexpr uint32_t kSampleDefaultPan = 47;
constexpr uint32_t kSampleLength = 48;     // u32, in samples
constexpr uint32_t kSampleLoopBegin = 52;  // u32, in samples
constexpr uint32_t kSampleLoopEnd = 56;    // u32, in samples
constexpr uint32_t kSampleC5Speed = 60;    // u32; the loader takes its low 16 bits
constexpr uint32_t kSampleData = 72;       // u32 file offset of the sample data
constexpr uint32_t kSampleSize = 80;

// Bits of a sample's flags byte.
constexpr uint8_t kSampleFlagData = 1;
constexpr uint8_t kSampleFlag16Bit = 2;
constexpr uint8_t kSampleFlagStereo = 4;
constexpr uint8_t kSampleFlagCompressed = 8;
constexpr uint8_t kSampleFlagLoop = 16;
// Bit of the convert byte: signed samples.
constexpr uint8_t kSampleConvertSigned = 1;

// Pattern header, at its offset; the packed rows follow it. Offset 0 is an empty pattern of 64
// rows.
constexpr uint32_t kPatternPackedLength = 0;
constexpr uint32_t kPatternRows = 2;
constexpr uint32_t kPatternHeaderSize = 8;

}  // namespace AuItFormat

// CKZFResourceManager: the framework's thin layer over the runtime library's resource manager
// (object kind 4). Strings by id, the default layout table, and reference-counted loading and
// releasing of plane images and blob sets, so that screens share what they load and the last one
// to let go unloads it. KZFResourceHandle holds one raw resource at a time for forms and menus.
// It does not find, decode or cache resources itself; the library's manager and loaders do.
#pragma once

#include <cstdint>
#include <memory>

#include "kz_resource_manager.h"
#include "kz_types.h"
#include "kzf_application.h"
#include "kzf_list.h"
#include "kzf_object.h"

constexpr KZTypeCode kKZFPlaneType = 0x61504C4E;    // 'aPLN'
constexpr KZTypeCode kKZFBlobSetType = 0x61425354;  // 'aBST'

// One plane or blob set ever loaded through the manager; kept until the manager goes.
struct KZFResourceRecord {
  KZTypeCode type;
  uint16_t id;
  uint16_t loaded;
  uint16_t count;
};

// The application reaches it through its resources port.
class CKZFResourceManager : public CKZFResourcesPort {
 public:
  // Over the library's one manager, or over `core` when given.
  explicit CKZFResourceManager(CKZFObject* parent);
  CKZFResourceManager(CKZFObject* parent, CKZResourceManager* core);
  ~CKZFResourceManager() override;

  // The manager behind an application's resources port, or null when the port is another's.
  static CKZFResourceManager* of(CKZFResourcesPort* port) { return dynamic_cast<CKZFResourceManager*>(port); }

  // What the application calls around the manager's life.
  KZFResult init() override { return KZF_OK; }
  KZFResult shutdown() override { return KZF_OK; }
  // The values of resource 'aSCA' 1, or null.
  const int16_t* layoutTable() override;

  // Strings: a missing string has length 0 and copies nothing; at most capacity - 1 characters
  // and a terminator are copied (nothing at all for capacity 0).
  uint16_t stringLength(uint16_t stringId);
  void loadString(uint16_t stringId, WCHAR* buffer, uint16_t capacity);

  // Reference-counted loads: 0, a negative result of the library, or -9 when no record can be
  // made. A failed plane load keeps its count, which the caller's matching release takes back;
  // a failed blob-set load gives its count back at once, since releasing a set that is not
  // loaded changes nothing.
  KZFResult loadPlanes(uint16_t planeId);
  void releasePlanes(uint16_t planeId);
  KZFResult loadBlobSet(uint16_t setId, uint16_t graphicsMode, uint8_t exactOnly);
  KZFResult duplicateBlobSet(uint16_t sourceSetId, uint16_t newSetId, uint16_t newBlobBase);
  void releaseBlobSet(uint16_t setId);

  // The record of (type, id), or null when none was ever made.
  const KZFResourceRecord* findRecord(KZTypeCode type, uint16_t id) const;
  const CKZFList<KZFResourceRecord>& records() const { return m_records; }
  CKZResourceManager* getCore() const { return m_pCore; }

 private:
  KZFResourceRecord* find(KZTypeCode type, uint16_t id) const;
  KZFResourceRecord* findOrCreate(KZTypeCode type, uint16_t id);

  CKZResourceManager* m_pCore;  // the library's, freed at its stop
  CKZFList<KZFResourceRecord> m_records;
};

// One resource held at a time: each fetch first releases the one held before.
class KZFResourceHandle {
 public:
  explicit KZFResourceHandle(CKZResourceManager* core = KZGetResourceManager()) : m_pCore(core) {}
  ~KZFResourceHandle() { release(); }
  KZFResourceHandle(const KZFResourceHandle&) = delete;
  KZFResourceHandle& operator=(const KZFResourceHandle&) = delete;

  // The resource's data, or null; `size` (optional) receives its length in bytes.
  const uint8_t* get(KZTypeCode type, uint16_t id, uint8_t flags, uint32_t* size = nullptr);
  uint16_t getStringLength(uint16_t stringId);
  // 1 when at least one character was copied, else 0.
  uint8_t loadString(uint16_t stringId, WCHAR* buffer, uint16_t capacity);
  void release();

 private:
  CKZResourceManager* m_pCore;  // the library's, freed at its stop
  std::unique_ptr<KZResource> m_pCurrent;
};

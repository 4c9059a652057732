// The framework's object model: CKZFObject (kind, parent, self, class tag) from which every
// framework and game object derives, the class registry that re-creates objects from their tags,
// and the save-file fallback that stores an object's binary state in a save-file node.
// Objects never hold global pointers to managers; they walk up their parents by kind. This module
// neither owns children nor deletes parents: owners delete what they create.
#pragma once

#include <cstdint>
#include <memory>

#include "kzf_list.h"
#include "kzf_types.h"

class KZSaveSection;
struct KZFDataStream;

// The 16-bit type number that every framework object records at construction.
typedef uint16_t KZFObjectKind;

enum : KZFObjectKind {
  KZF_KIND_APPLICATION = 1,
  KZF_KIND_GRAPHICS = 2,
  KZF_KIND_METRICS = 3,
  KZF_KIND_RESOURCES = 4,
  KZF_KIND_FONTS = 5,
  KZF_KIND_UI = 6,
  KZF_KIND_FORM_HANDLER = 7,
  KZF_KIND_FORM = 8,
  KZF_KIND_GADGET = 9,
  KZF_KIND_MINIMISE = 10,
  KZF_KIND_MENU_HANDLER = 11,
  KZF_KIND_MENU = 12,
  KZF_KIND_PREFERENCES = 13,
  KZF_KIND_AUDIO = 14,
  KZF_KIND_CONTROLS = 15,
  KZF_KIND_HIGHSCORES = 16,
  KZF_KIND_GADGET_HANDLER = 19,
  KZF_KIND_NONE = 0xFFFF,
};

class CKZFObject {
 public:
  CKZFObject();
  explicit CKZFObject(CKZFObject* parent);
  virtual ~CKZFObject();
  CKZFObject(const CKZFObject&) = delete;
  CKZFObject& operator=(const CKZFObject&) = delete;

  // Store or load the object's fields as attributes of a save-file section, in the section's
  // mode. The base answers KZF_ERR_NOT_HERE, which makes serializeObjectXml store the binary
  // state instead.
  virtual KZFResult serializeXml(KZSaveSection* section);
  // Transfer the object's binary state in the stream's mode (measure, read or write). The base
  // has no state.
  virtual KZFResult serializeState(KZFDataStream& stream);

  // Every concrete constructor calls this right after its base constructor. `self` is the
  // complete object that an ancestor lookup hands out (null means this object).
  void setKind(KZFObjectKind kind, CKZFObject* self);
  KZFObjectKind getKind() const { return m_kind; }
  CKZFObject* getSelf() const { return m_pSelf; }

  void setParent(CKZFObject* parent) { m_pParent = parent; }
  CKZFObject* getParent() const { return m_pParent; }
  CKZFObject* getParentSelf() const;

  // The self pointer of the nearest object of that kind on the parent chain, starting with the
  // parent (never this object); null when none. Callers that need the concrete class
  // dynamic_cast the result (getAncestorAs does it), which also resolves an object made of two
  // CKZFObjects, such as a widget that is also a form.
  CKZFObject* getAncestor(KZFObjectKind kind) const;
  template <typename T>
  T* getAncestorAs(KZFObjectKind kind) const {
    return dynamic_cast<T*>(getAncestor(kind));
  }

  // Keeps at most 9 characters of the tag and terminates it.
  void setTag(const char* tag);
  const char* getTag() const { return m_tag; }

  // Stores or loads this object in the child "<tag><index>" of a save-file section (in the
  // section's mode) through serializeXml; when serializeXml answers KZF_ERR_NOT_HERE the binary
  // state goes into the child's "dataStream" block instead. An object without a tag cannot be
  // stored this way (its child would have no valid element name): KZF_ERR_FAILED.
  KZFResult serializeObjectXml(KZSaveSection* node, uint32_t index);

  static constexpr int kTagSize = 10;

 private:
  KZFObjectKind m_kind = KZF_KIND_NONE;
  CKZFObject* m_pParent = nullptr;  // the object it was created with; its owner deletes it
  CKZFObject* m_pSelf = nullptr;
  char m_tag[kTagSize] = {};
};

// A class tag with the factory that makes a new object of that class (null when out of memory).
struct KZFClassEntry {
  static constexpr int kTagSize = 12;
  static constexpr int kSignificant = 10;
  char tag[kTagSize];
  std::unique_ptr<CKZFObject> (*factory)();
};

// The application's list of (tag, factory) pairs, by which saved forms and objects are created
// again by name. The first registration of a tag wins.
class KZFClassRegistry {
 public:
  // Appends the entry; KZF_ERR_NO_MEMORY when no node can be allocated.
  KZFResult add(const KZFClassEntry& entry);
  // Builds the entry from a tag (at most 10 characters kept) and its factory.
  KZFResult add(const char* tag, std::unique_ptr<CKZFObject> (*factory)());
  // A new object from the first entry whose tag matches in up to 10 characters; null when no
  // entry matches or the factory is out of memory. `tag` need not be terminated after 10 bytes.
  std::unique_ptr<CKZFObject> create(const char* tag);

  uint32_t count() const { return m_entries.count(); }
  void clear() { m_entries.clear(); }

 private:
  CKZFList<KZFClassEntry> m_entries;
};

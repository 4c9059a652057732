// The object model: ancestor lookups by kind from the parent, an object with two identities
// found through either and cast to the whole, a new object's fields and its nine-character tag,
// the class registry's ten-character matching (also from an unterminated field), and the list's
// order and its first allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kzf_list.h"
#include "kzf_object.h"

namespace {

struct Node : CKZFObject {
  Node(CKZFObject* parent, KZFObjectKind kind) : CKZFObject(parent) { setKind(kind, this); }
};

// A class with two object identities, as the list widget is both a widget and a form: the row
// widgets inside it have the form part as their parent.
struct WidgetPart : CKZFObject {
  explicit WidgetPart(CKZFObject* parent) : CKZFObject(parent) {}
};
struct FormPart : CKZFObject {
  FormPart() = default;
};
struct DoubleIdentity : WidgetPart, FormPart {
  explicit DoubleIdentity(CKZFObject* parent) : WidgetPart(parent) {
    WidgetPart::setKind(KZF_KIND_FORM, static_cast<FormPart*>(this));
    FormPart::setKind(KZF_KIND_FORM, static_cast<FormPart*>(this));
    FormPart::setParent(parent);
  }
};

TEST(Object, AncestorLookupStartsAtTheParentAndTakesTheNearest) {
  Node app(nullptr, KZF_KIND_APPLICATION);
  Node handler(&app, KZF_KIND_FORM_HANDLER);
  Node outerForm(&handler, KZF_KIND_FORM);
  Node innerForm(&outerForm, KZF_KIND_FORM);
  Node gadget(&innerForm, KZF_KIND_GADGET);

  struct Case {
    const CKZFObject* from;
    KZFObjectKind kind;
    const CKZFObject* expected;
  } cases[] = {
      {&gadget, KZF_KIND_FORM, &innerForm},
      {&innerForm, KZF_KIND_FORM, &outerForm},  // never the object itself
      {&outerForm, KZF_KIND_FORM, nullptr},
      {&gadget, KZF_KIND_APPLICATION, &app},
      {&gadget, KZF_KIND_FORM_HANDLER, &handler},
      {&app, KZF_KIND_APPLICATION, nullptr},
      {&gadget, KZF_KIND_MENU, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.from->getAncestor(c.kind), c.expected) << c.kind;
  EXPECT_EQ(gadget.getParentSelf(), &innerForm);
  EXPECT_EQ(app.getParentSelf(), nullptr);
}

TEST(Object, AncestorThroughEitherIdentityCastsToTheWholeObject) {
  Node app(nullptr, KZF_KIND_APPLICATION);
  Node form(&app, KZF_KIND_FORM);
  DoubleIdentity list(&form);
  Node row(static_cast<FormPart*>(&list), KZF_KIND_GADGET);
  Node child(static_cast<WidgetPart*>(&list), KZF_KIND_GADGET);

  EXPECT_EQ(row.getAncestorAs<DoubleIdentity>(KZF_KIND_FORM), &list);
  EXPECT_EQ(child.getAncestorAs<DoubleIdentity>(KZF_KIND_FORM), &list);
  EXPECT_EQ(row.getAncestorAs<FormPart>(KZF_KIND_FORM), static_cast<FormPart*>(&list));
  // Through the list the lookup goes on to the outer form and the application.
  EXPECT_EQ(static_cast<FormPart&>(list).getAncestor(KZF_KIND_FORM), &form);
  EXPECT_EQ(row.getAncestorAs<Node>(KZF_KIND_APPLICATION), &app);
  // A cast to the wrong class is null rather than a reinterpreted pointer.
  EXPECT_EQ(row.getAncestorAs<Node>(KZF_KIND_FORM), nullptr);
}

TEST(Object, NewObjectIsUnsetAndTagKeepsNineCharacters) {
  CKZFObject o;
  EXPECT_EQ(o.getKind(), KZF_KIND_NONE);
  EXPECT_EQ(o.getSelf(), nullptr);
  EXPECT_EQ(o.getParent(), nullptr);
  EXPECT_EQ(std::string(o.getTag()), "");

  struct Case {
    const char* in;
    const char* kept;
  } cases[] = {{"frmgame", "frmgame"}, {"gdtSclTxt", "gdtSclTxt"}, {"abcdefghijkl", "abcdefghi"},
               {"", ""}, {nullptr, ""}};
  for (const Case& c : cases) {
    o.setTag(c.in);
    EXPECT_EQ(std::string(o.getTag()), c.kept);
    EXPECT_EQ(o.getTag()[CKZFObject::kTagSize - 1], 0);
  }
}

int g_made = 0;
std::unique_ptr<CKZFObject> makeA() {
  ++g_made;
  auto o = std::make_unique<CKZFObject>();
  o->setTag("A");
  return o;
}
std::unique_ptr<CKZFObject> makeB() {
  ++g_made;
  auto o = std::make_unique<CKZFObject>();
  o->setTag("B");
  return o;
}
std::unique_ptr<CKZFObject> outOfMemory() { return nullptr; }

std::string createdTag(KZFClassRegistry& r, const char* tag) {
  const std::unique_ptr<CKZFObject> o = r.create(tag);
  return o ? o->getTag() : "(null)";
}

TEST(ClassRegistry, TagsMatchInUpToTenCharactersAndTheFirstRegistrationWins) {
  KZFClassRegistry r;
  EXPECT_EQ(createdTag(r, "gdtButton"), "(null)");  // empty registry
  ASSERT_EQ(r.add("gdtButton", makeA), KZF_OK);
  r.add("gdtButton", makeB);
  r.add("abcdefghij", makeB);  // exactly ten characters
  r.add("gdtLs", makeB);
  r.add("frmgame", outOfMemory);
  EXPECT_EQ(r.count(), 5u);

  struct Case {
    const char* tag;
    const char* expected;
  } cases[] = {
      {"gdtButton", "A"},          // first of two registrations
      {"abcdefghij", "B"},
      {"abcdefghijXYZ", "B"},      // agrees in the ten compared characters
      {"abcdefghi", "(null)"},     // ends before the entry does
      {"gdtLs", "B"},
      {"gdtLst", "(null)"},        // the entry ends first
      {"gdtButto", "(null)"},
      {"frmgame", "(null)"},       // the factory is out of memory
      {"", "(null)"},
      {nullptr, "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(createdTag(r, c.tag), c.expected) << (c.tag ? c.tag : "null");
}

TEST(ClassRegistry, RequestFromAnUnterminatedTenByteField) {
  KZFClassRegistry r;
  r.add("gdtSclTxt", makeA);
  r.add("abcdefghij", makeB);
  // Saved records carry the tag in a fixed 10-byte field without a terminator after a
  // ten-character tag; the lookup must not read past it.
  const std::unique_ptr<char[]> field(new char[10]);
  std::memcpy(field.get(), "abcdefghij", 10);
  EXPECT_EQ(createdTag(r, field.get()), "B");
}

TEST(List, KeepsInsertionOrderAndAllocatesNothingUntilUsed) {
  CKZFList<int> list;
  EXPECT_FALSE(list.hasEnd());
  EXPECT_EQ(list.begin(), list.end());
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(list.pushBack(i * 10));
  EXPECT_TRUE(list.hasEnd());
  EXPECT_EQ(list.count(), 4u);
  std::vector<int> seen;
  for (int v : list) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40}));
  list.clear();
  EXPECT_FALSE(list.hasEnd());
  EXPECT_EQ(list.count(), 0u);
  list.pushBack(7);
  EXPECT_EQ(*list.begin(), 7);
}

}  // namespace

// The toolkit's hook over a mergeable document: what the window, the frame loop and the action host see of the
// document through it, and how the application finds its document behind a hook it was handed.

#include "platform/vesk_ui/store/mergeable_document.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/crdt/document.h"
#include "platform/vesk_ui/store/persist.h"
#include "support/test_support.h"
#include "tests/platform/vesk_actions/test_actions.h"

namespace vesk_ui::persist {
namespace {

using vesk_actions::ActionContext;
using vesk_actions::ActionError;
using vesk_actions::EncodedAction;
using vesk_actions::testing::TEST_KEY;
using vesk_actions::testing::TestAction;
using zuno::crdt::Document;
using zuno::crdt::ObjId;

const zuno::crdt::ActorId ACTOR(16, 0x5a);

EncodedAction encoded(const TestAction& action) { return EncodedAction(TEST_KEY, action.to_json().value()); }

TEST(MergeableDocumentHook, HeadsAndActorAreTheDocumentsOwn) {
  Document document(ACTOR);
  MergeableDocument hook(document);
  EXPECT_TRUE(hook.heads().empty());
  EXPECT_EQ(hook.actor(), ACTOR);

  // Changes made beside the hook, and two concurrent heads after a merge, show through it as they are.
  Document other = document.fork();
  ASSERT_TRUE(document.put(ObjId::root(), "here", true).has_value());
  document.commit("here");
  ASSERT_TRUE(other.put(ObjId::root(), "there", true).has_value());
  other.commit("there");
  ASSERT_TRUE(document.merge(other).has_value());
  ASSERT_EQ(document.heads().size(), 2u);
  EXPECT_EQ(hook.heads(), document.heads());
}

TEST(MergeableDocumentHook, DispatchCommitsOneChangeUnderTheRequestsMessage) {
  const ActionContext request{"org.example.Test", "Test", "Set flag", {}};
  struct Row {
    const char* name;
    std::optional<ActionContext> request;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"without a request: the payload key", std::nullopt, TEST_KEY},
      {"with a request: its change message", request, request.change_message()},
  };
  std::vector<std::vector<zuno::crdt::ChangeHash>> heads_of_rows;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TestAction action = TestAction::set_flag("liked", true);
    Document document(ACTOR);
    MergeableDocument hook(document);
    auto dispatched = hook.dispatch(encoded(action), action, row.request);
    ASSERT_TRUE(dispatched.has_value()) << dispatched.error().display();
    EXPECT_FALSE(document.has_pending());

    // The same write committed by hand as one change with the expected message names the same change.
    Document expected(ACTOR);
    ASSERT_TRUE(action.replay(expected).has_value());
    expected.commit(row.message);
    EXPECT_EQ(hook.heads(), expected.heads());
    heads_of_rows.push_back(hook.heads());
  }
  EXPECT_NE(heads_of_rows[0], heads_of_rows[1]) << "the message is part of the change";
}

TEST(MergeableDocumentHook, ARefusedDispatchIsReturnedAndChangesNothing) {
  Document document(ACTOR);
  MergeableDocument hook(document);
  const TestAction first = TestAction::set_flag("first", true);
  ASSERT_TRUE(hook.dispatch(encoded(first), first, std::nullopt).has_value());
  const auto heads_before = hook.heads();
  const auto saved_before = document.save();

  const TestAction refuse = TestAction::refuse();
  auto refused = hook.dispatch(encoded(refuse), refuse, ActionContext{"org.example.Test", "Test", "Refuse", {}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ActionError::refused("test action refused"));
  EXPECT_FALSE(document.has_pending());
  EXPECT_EQ(hook.heads(), heads_before);
  EXPECT_EQ(document.save(), saved_before);
}

// A hook over some other kind of document.
class ForeignHook final : public widget::DocumentHook {
 public:
  std::vector<widget::ChangeHash> heads() const override { return {}; }
  std::vector<std::uint8_t> actor() const override { return {}; }
  vesk_actions::ActionResult<void> dispatch(const EncodedAction&, const vesk_actions::ReplayableAction&,
                                            const std::optional<ActionContext>&) override {
    return vesk_actions::action_fail(ActionError::refused("foreign"));
  }
};

TEST(MergeableDocumentHook, TheDocumentIsFoundBehindItsOwnHooksOnly) {
  Document document;
  MergeableDocument hook(document);
  ForeignHook foreign;
  EXPECT_EQ(MergeableDocument::document_of(&hook), &document);
  EXPECT_EQ(MergeableDocument::document_of(&foreign), nullptr);
  EXPECT_EQ(MergeableDocument::document_of(nullptr), nullptr);
}

TEST(MergeableDocumentHook, TheStoresHookLendsTheDocumentItSaves) {
  zuno::testing::TempDir data;
  const std::filesystem::path file = data / "library.doc";
  {
    // A file to load, so that the hook must follow the loaded document, not the fresh one the store began with.
    Document seed;
    ASSERT_TRUE(seed.put(ObjId::root(), "seed", true).has_value());
    seed.commit();
    std::shared_ptr<Store> first = Store::open_file(file).value();
    first->document() = std::move(seed);
    ASSERT_TRUE(first->save().has_value());
  }
  std::shared_ptr<Store> store = Store::open_file(file).value();
  EXPECT_EQ(MergeableDocument::document_of(&store->document_hook()), &store->document());
  EXPECT_EQ(store->document_hook().heads(), store->document().heads());
  EXPECT_FALSE(store->has_unsaved_changes());

  const TestAction action = TestAction::set_flag("liked", true);
  ASSERT_TRUE(store->document_hook().dispatch(encoded(action), action, std::nullopt).has_value());
  EXPECT_TRUE(store->has_unsaved_changes()) << "a change made through the hook is the store's to save";
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(Store::open_file(file).value()->document().heads(), store->document().heads());
}

}  // namespace
}  // namespace vesk_ui::persist

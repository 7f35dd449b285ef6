/*
 * Tests the simple event server, where events are found by name regardless of case and hold
 * subscribers that have braced GUID ids, flags and optional handlers. A publication goes to the
 * event's other subscribers, newest first, and can also go back to the publisher, depending on its
 * flags. The tests also cover the buffer that queues deliveries for a session. The fixture's Add
 * attaches a handler that records each delivery as text. The tests compare these records to check
 * order, who was reached and who was skipped.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/SESBuffer.h"
#include "protocol/SimpleEventServer.h"

namespace merovix {
namespace {

// Records every handler call as "label<-publisher:name:payload".
class EventServerTest : public ::testing::Test {
 protected:
  // Tag is always 0 here. The handler copies the label and looks up the publisher's label only
  // when it runs, so a publisher not added through Add shows up with an empty label, because map
  // operator[] inserts an empty string.
  TSESSubscriber* Add(TSESEvent& event, const std::string& label, uint8_t flags) {
    TSESSubscriber* s = event.AddSubscriber(flags, 0);
    labels_[s->ID] = label;
    s->Handler = [this, label](TSESEvent&, std::string_view from, std::string_view name, std::string_view payload) {
      calls.push_back(label + "<-" + labels_[std::string(from)] + ":" + std::string(name) + ":" +
                      std::string(payload));
    };
    return s;
  }

  TSimpleEventServer server;
  std::vector<std::string> calls;

 private:
  std::map<std::string, std::string> labels_;
};

TEST_F(EventServerTest, FindEventIgnoresCaseAndKeepsTheFirstSpelling) {
  TSESEvent& first = server.FindEvent("abc");
  EXPECT_EQ(&server.FindEvent("ABC"), &first);
  EXPECT_EQ(&server.FindEvent("aBc"), &first);
  EXPECT_EQ(first.Name(), "abc");
  EXPECT_NE(&server.FindEvent("abd"), &first);
  // The three spellings of "abc" are one event and "abd" is a second, so the count is 2.
  EXPECT_EQ(server.EventCount(), 2u);

  // Relay names carry the first spelling whatever spelling the publisher used.
  TSESSubscriber* a = Add(server.FindEvent("Chat"), "A", 3);
  Add(server.FindEvent("CHAT"), "B", 3);
  // A has flags 3, without 4, so it does not hear its own publication. Only B is recorded, and the
  // name shown is "Chat", the spelling first used.
  server.FindEvent("chat").Publish(a->ID, "hi");
  EXPECT_EQ(calls, (std::vector<std::string>{"B<-A:Chat:hi"}));
}

TEST_F(EventServerTest, SubscriberIdsAreFreshBracedGuidsMatchedExactly) {
  TSESEvent& event = server.FindEvent("e");
  TSESSubscriber* a = event.AddSubscriber(3, 17);
  TSESSubscriber* b = event.AddSubscriber(7, 0);
  // 38 is 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(a->ID.size(), 38u);
  EXPECT_EQ(a->ID.front(), '{');
  EXPECT_EQ(a->ID.back(), '}');
  EXPECT_NE(a->ID, b->ID);
  EXPECT_EQ(a->Tag, 17);
  EXPECT_EQ(a->Flags, 3);
  EXPECT_EQ(event.Subscriber(a->ID), a);
  EXPECT_EQ(event.Subscriber(b->ID), b);
  std::string lower = a->ID;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Runs only if the id has uppercase hex letters; otherwise the lowercase copy equals the id and
  // would be found.
  if (lower != a->ID) {
    EXPECT_EQ(event.Subscriber(lower), nullptr);
  }
  EXPECT_EQ(event.Subscriber("{00000000-0000-0000-0000-000000000000}"), nullptr);
}

TEST_F(EventServerTest, PublicationReachesOthersNewestFirstAndThePublisherOnlyWithFlag4) {
  struct Case {
    uint8_t publisherFlags;
    std::vector<std::string> expected;
  };
  // Subscribers were added A, B, C, so newest first gives C, B, A. With flags 3, C is the
  // publisher and is skipped; with flags 7 it comes first.
  const std::vector<Case> cases = {
      {3, {"B<-C:ev:x", "A<-C:ev:x"}},
      {7, {"C<-C:ev:x", "B<-C:ev:x", "A<-C:ev:x"}},
  };
  for (const Case& c : cases) {
    TSimpleEventServer local;
    calls.clear();
    TSESEvent& event = local.FindEvent("ev");
    Add(event, "A", 3);
    Add(event, "B", 1);  // a pure listener still receives
    TSESSubscriber* publisher = Add(event, "C", c.publisherFlags);
    event.Publish(publisher->ID, "x");
    EXPECT_EQ(calls, c.expected) << "publisher flags " << int(c.publisherFlags);
  }
}

// Each publication below fails a different way: L lacks flag 2, F belongs to another event, G was
// removed, the empty id matches no one, and the last id was never issued.
TEST_F(EventServerTest, OnlyASubscriberWithFlag2OfThisEventPublishes) {
  TSESEvent& event = server.FindEvent("ev");
  TSESEvent& other = server.FindEvent("other");
  Add(event, "A", 3);
  TSESSubscriber* listener = Add(event, "L", 1);
  TSESSubscriber* foreign = Add(other, "F", 7);
  TSESSubscriber* gone = Add(event, "G", 3);
  const std::string goneId = gone->ID;
  event.UnSubscribe(goneId);

  event.Publish(listener->ID, "from listener");
  event.Publish(foreign->ID, "from another event");
  event.Publish(goneId, "from an unsubscribed id");
  event.Publish("", "from nobody");
  event.Publish("{ABCDEF00-0000-0000-0000-000000000000}", "from a stranger");
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventServerTest, SubscriberWithoutHandlerIsSkippedAndUnknownUnsubscribeChangesNothing) {
  TSESEvent& event = server.FindEvent("ev");
  Add(event, "A", 3);
  event.AddSubscriber(3, 0);  // no handler
  TSESSubscriber* c = Add(event, "C", 3);
  event.UnSubscribe("{11111111-2222-3333-4444-555555555555}");
  event.UnSubscribe("");
  // Unknown and empty ids leave all three subscribers in place.
  EXPECT_EQ(event.SubscriberCount(), 3u);
  event.Publish(c->ID, "p");
  // A is the only one recorded: the middle subscriber has no handler and C is the publisher.
  EXPECT_EQ(calls, (std::vector<std::string>{"A<-C:ev:p"}));

  const std::string cId = c->ID;
  event.UnSubscribe(cId);
  EXPECT_EQ(event.SubscriberCount(), 2u);
  EXPECT_EQ(event.Subscriber(cId), nullptr);
}

TEST_F(EventServerTest, EventOutlivesItsLastSubscriber) {
  TSESEvent& event = server.FindEvent("ev");
  TSESSubscriber* a = event.AddSubscriber(3, 0);
  event.UnSubscribe(a->ID);
  EXPECT_EQ(&server.FindEvent("EV"), &event);
  EXPECT_EQ(event.SubscriberCount(), 0u);
}

// A handler may publish again on the same event (the lock is re-entrant).
TEST_F(EventServerTest, HandlerMayPublishAgainOnTheSameEvent) {
  TSESEvent& event = server.FindEvent("ev");
  TSESSubscriber* a = Add(event, "A", 3);
  TSESSubscriber* b = event.AddSubscriber(3, 0);
  const std::string aId = a->ID;
  std::vector<std::string> seenByB;
  b->Handler = [&](TSESEvent& e, std::string_view, std::string_view, std::string_view payload) {
    seenByB.emplace_back(payload);
    // B republishes with its own id, so A, which published ping and was skipped then, hears pong.
    // B has flags 3, so it does not hear its own pong.
    if (payload == "ping") e.Publish(b->ID, "pong");
  };
  event.Publish(aId, "ping");
  EXPECT_EQ(seenByB, (std::vector<std::string>{"ping"}));
  EXPECT_EQ(calls.size(), 1u);
  // B has no label, so its record starts with "A<-:". The test compares only from the first colon.
  EXPECT_EQ(calls[0].substr(calls[0].find(':')), ":ev:pong");
}

// Sessions close (and so unsubscribe) from inside deliveries; the walk must
// survive it: removed subscribers get no further calls, added ones wait for
// the next publication.
TEST_F(EventServerTest, SubscribersChangedDuringAPublicationAreHandledSafely) {
  TSESEvent& event = server.FindEvent("ev");
  TSESSubscriber* a = Add(event, "A", 3);
  TSESSubscriber* b = Add(event, "B", 3);
  TSESSubscriber* c = event.AddSubscriber(3, 0);
  TSESSubscriber* d = Add(event, "D", 3);
  const std::string aId = a->ID, bId = b->ID, cId = c->ID, dId = d->ID;
  bool added = false;
  c->Handler = [&](TSESEvent& e, std::string_view, std::string_view, std::string_view) {
    calls.push_back("C");
    e.UnSubscribe(cId);  // itself, while its handler runs
    e.UnSubscribe(aId);  // one not reached yet
    if (!added) {
      added = true;
      Add(e, "E", 3);
    }
  };
  // Newest first: D publishes and is skipped. C runs, removes itself and A, and adds E. B is then
  // reached, while E waits for the next publication and A is never called.
  event.Publish(dId, "1");
  EXPECT_EQ(calls, (std::vector<std::string>{"C", "B<-D:ev:1"}));
  EXPECT_EQ(event.SubscriberCount(), 3u);  // B, D, E
  EXPECT_EQ(event.Subscriber(aId), nullptr);
  EXPECT_EQ(event.Subscriber(cId), nullptr);

  calls.clear();
  event.Publish(dId, "2");
  // E is now the newest of the listeners, so it is reached before B.
  EXPECT_EQ(calls, (std::vector<std::string>{"E<-D:ev:2", "B<-D:ev:2"}));
}

TEST_F(EventServerTest, HandlerExceptionPropagatesAndLeavesTheEventUsable) {
  TSESEvent& event = server.FindEvent("ev");
  TSESSubscriber* a = Add(event, "A", 3);
  TSESSubscriber* thrower = event.AddSubscriber(3, 0);
  const std::string throwerId = thrower->ID;
  thrower->Handler = [&](TSESEvent& e, std::string_view, std::string_view, std::string_view) {
    e.UnSubscribe(throwerId);
    throw std::runtime_error("boom");
  };
  TSESSubscriber* p = Add(event, "P", 3);
  // Newest first, P publishes and is skipped, and the thrower's exception leaves Publish before A
  // is reached. The removal the thrower made before throwing still holds, which leaves A and P.
  EXPECT_THROW(event.Publish(p->ID, "x"), std::runtime_error);
  EXPECT_EQ(event.SubscriberCount(), 2u);
  calls.clear();
  event.Publish(p->ID, "y");
  EXPECT_EQ(calls, (std::vector<std::string>{"A<-P:ev:y"}));
  (void)a;
}

TEST(SESBufferTest, QueuesInOrderAndHandsMessagesOut) {
  TSESBuffer buffer;
  TSimpleEventServer server;
  TSESEvent& event = server.FindEvent("Doc");
  EXPECT_FALSE(buffer.HasMessages());
  // An empty buffer hands out an empty optional rather than failing.
  EXPECT_FALSE(buffer.TakeFirst().has_value());

  // The buffer keeps publisher ids and payloads as given; they need not be GUIDs, and colons in
  // payloads are not split.
  buffer.Deliver(event, "{P}", "Doc", "one");
  buffer.Deliver(event, "{Q}", "Doc", "two:with:colons");
  EXPECT_TRUE(buffer.HasMessages());
  auto first = buffer.TakeFirst();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Payload, "one");
  EXPECT_EQ(first->EventName, "Doc");
  EXPECT_EQ(first->PublisherID, "{P}");
  auto second = buffer.TakeFirst();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Payload, "two:with:colons");
  EXPECT_FALSE(buffer.HasMessages());
  EXPECT_FALSE(buffer.TakeFirst().has_value());
}

// The way a server session uses it: every subscription delivers into the
// buffer, and OnMessage drains it into relay lines before Publish returns.
TEST(SESBufferTest, SubscriptionsDeliverAndOnMessageDrainsBeforePublishReturns) {
  TSimpleEventServer server;
  TSESBuffer buffer;
  std::string written;
  int notifications = 0;
  buffer.OnMessage = [&](TSESBuffer& b) {
    ++notifications;
    while (b.HasMessages()) {
      auto msg = b.TakeFirst();
      written += msg->EventName + ":" + msg->Payload + "\r\n";
    }
  };
  TSESEvent& group = server.FindEvent("{GROUP}");
  // Flags 7 let this subscriber receive its own publication. The other subscriber has no handler,
  // so the buffer gets both messages, one per Publish.
  TSESSubscriber* own = group.AddSubscriber(7, 0);
  own->Handler = buffer.Handler();
  TSESSubscriber* other = group.AddSubscriber(3, 0);

  group.Publish(own->ID, "CHAT:me:aGk=");
  group.Publish(other->ID, "CHATTYPING:eA==");
  // Each line takes the event's own name, "{GROUP}", followed by the payload unchanged.
  EXPECT_EQ(written, "{GROUP}:CHAT:me:aGk=\r\n{GROUP}:CHATTYPING:eA==\r\n");
  // OnMessage fires once per delivery, and each call empties the queue before Publish returns.
  EXPECT_EQ(notifications, 2);
}

}  // namespace
}  // namespace merovix
